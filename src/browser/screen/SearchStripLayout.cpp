/*
 * Lays out the strip from left to right as padding, field, gap and chips, in document coordinates
 * that can run wider than the strip.
 */
#include "browser/screen/SearchStripLayout.h"

#include <algorithm>

std::optional<SearchStripLayout> SearchStripLayout::compute(QSizeF strip, double textWidth, QSizeF chipsSize,
                                                            double fieldHeight)
{
    const double w = strip.width();
    const double h = strip.height();
    if (w <= 0 || h <= 0)
        return std::nullopt;
    if (chipsSize.width() < 1)
        chipsSize = QSizeF(0, 0);
    SearchStripLayout layout;
    layout.gap = chipsSize.width() > 0 ? tagGap : 0;
    const double needed = textWidth > 0 ? textWidth + fieldLeadingPadding + caretSlack : 0;
    const double available = w - layout.gap - chipsSize.width();
    // With a strip of 300 and chips of 80, the gap of 4 leaves 216: text of 100 needs 110, so the
    // slot is 216, while text of 250 needs 260 and widens the document to 344.
    layout.slot = std::max({minFieldWidth, needed, available});
    const double content = layout.slot + layout.gap + chipsSize.width();
    layout.document = QRectF(0, 0, std::max(w, content), h);
    layout.field = QRectF(fieldLeadingPadding, (h - fieldHeight) / 2, layout.slot - fieldLeadingPadding, fieldHeight);
    layout.chips = QRectF(layout.slot + layout.gap, (h - chipsSize.height()) / 2, chipsSize.width(), chipsSize.height());
    return layout;
}

QRectF SearchStripLayout::caretRect(double caretX)
{
    return QRectF(caretX - caretMargin, 0, 2 * caretMargin, 1);
}
