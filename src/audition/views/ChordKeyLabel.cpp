/*
 * Name, padded width and drawing of the chord key all go through the same helpers, so measuring
 * and painting agree on one font and one padding.
 */
#include "audition/views/ChordKeyLabel.h"

#include "audition/ChordTriads.h"
#include "ui/AppFont.h"

#include <QFontMetricsF>
#include <QPainter>

namespace ChordKeyLabel {

QString text(int pitchClass, bool minor, bool shortForm)
{
    return ChordTriads::displayName(pitchClass, minor, shortForm);
}

double width(const QString &text)
{
    return QFontMetricsF(AppFont::regular10()).horizontalAdvance(text) + leadingPadding + trailingPadding;
}

QString fitting(int pitchClass, bool minor, double availableWidth)
{
    const QString full = text(pitchClass, minor, false);
    // The short form comes back unmeasured, so it may still be wider than the space given.
    return width(full) <= availableWidth ? full : text(pitchClass, minor, true);
}

void paint(QPainter &painter, const QRectF &rect, int pitchClass, bool minor, const QColor &color)
{
    const QString label = fitting(pitchClass, minor, rect.width());
    const double labelWidth = width(label);
    QRectF box(rect.center().x() - labelWidth / 2, rect.top(), labelWidth, rect.height());
    // With 2 px before and 6 after, the text itself sits 2 px left of the rectangle's centre.
    box.adjust(leadingPadding, 0, -trailingPadding, 0);
    painter.setFont(AppFont::regular10());
    painter.setPen(color);
    painter.drawText(box, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextDontClip, label);
}

} // namespace ChordKeyLabel
