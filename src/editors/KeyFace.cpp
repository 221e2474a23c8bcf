/*
 * Paints one key or button face in layers: grey fill, accent tint, title, then outline. A Look
 * becomes a Blend of zeros and ones, so settled faces and faces in motion go through the same
 * paintBlend.
 */
#include "editors/KeyFace.h"

#include "ui/Motion.h"
#include "ui/Palette.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace KeyFace {

Blend blendOf(Look look)
{
    return {look.highlighted ? 1.0 : 0.0, look.outlined ? 1.0 : 0.0};
}

QColor textColor(Look look, const QColor &idleTextColor, const QColor &themeColor)
{
    return look.highlighted ? themeColor : idleTextColor;
}

QColor textColor(Blend blend, const QColor &idleTextColor, const QColor &themeColor)
{
    return Motion::mixColors(idleTextColor, themeColor, blend.highlight);
}

void paint(QPainter &painter, const QRectF &rect, const QString &title, const QFont &font, Look look,
           const QColor &idleTextColor, const QColor &themeColor)
{
    paintBlend(painter, rect, title, font, blendOf(look), idleTextColor, themeColor);
}

void paintBlend(QPainter &painter, const QRectF &rect, const QString &title, const QFont &font, Blend blend,
                const QColor &idleTextColor, const QColor &themeColor)
{
    if (rect.isEmpty())
        return;
    // The hint, font, pen and brush set below are undone by restore, so the caller's painter comes
    // back unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath face;
    face.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter.fillPath(face, Palette::grey33);
    if (blend.highlight > 0) {
        QColor tint = themeColor;
        // The cap holds the tint at its full strength when a blend goes past 1. At highlight 0.5
        // the alpha is 0.12 * 0.5 = 0.06.
        tint.setAlphaF(float(highlightOpacity * std::min(blend.highlight, 1.0)));
        painter.fillPath(face, tint);
    }
    painter.setFont(font);
    painter.setPen(textColor(blend, idleTextColor, themeColor));
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, title);
    if (blend.outline > 0) {
        // A stroke is centred on its path, so moving the path in by 0.6 keeps the whole 1.2 line
        // inside the face. The radius shrinks by the same 0.6, to 2.4, so the line follows the
        // corner.
        const double inset = outlineWidth / 2;
        const QRectF edge = rect.adjusted(inset, inset, -inset, -inset);
        QColor outline = themeColor;
        outline.setAlphaF(float(outline.alphaF() * std::min(blend.outline, 1.0)));
        painter.setPen(QPen(outline, outlineWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(edge, cornerRadius - inset, cornerRadius - inset);
    }
    painter.restore();
}

} // namespace KeyFace
