#include "editors/KeyFace.h"

#include "ui/Palette.h"

#include <QPainter>
#include <QPainterPath>

namespace KeyFace {

QColor textColor(Look look, const QColor &idleTextColor, const QColor &themeColor)
{
    return look.highlighted ? themeColor : idleTextColor;
}

void paint(QPainter &painter, const QRectF &rect, const QString &title, const QFont &font, Look look,
           const QColor &idleTextColor, const QColor &themeColor)
{
    if (rect.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath face;
    face.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter.fillPath(face, Palette::grey33);
    if (look.highlighted) {
        QColor tint = themeColor;
        tint.setAlphaF(highlightOpacity);
        painter.fillPath(face, tint);
    }
    painter.setFont(font);
    painter.setPen(textColor(look, idleTextColor, themeColor));
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, title);
    if (look.outlined) {
        const double inset = outlineWidth / 2;
        const QRectF edge = rect.adjusted(inset, inset, -inset, -inset);
        painter.setPen(QPen(themeColor, outlineWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(edge, cornerRadius - inset, cornerRadius - inset);
    }
    painter.restore();
}

} // namespace KeyFace
