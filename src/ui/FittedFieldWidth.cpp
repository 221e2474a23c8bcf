/*
 * Clamps the padded width of a text to a range and reports what was cut off.
 */
#include "ui/FittedFieldWidth.h"

#include "ui/Layout.h"

#include <QFontMetricsF>

#include <cmath>

FittedWidth fittedFieldWidth(const QString &text, const QFont &font, double minWidth, double maxWidth)
{
    const double measured = text.isEmpty() ? 0.0 : std::ceil(QFontMetricsF(font).horizontalAdvance(text));
    const double wanted = measured + Layout::textFieldPadding;
    const double lowerBounded = wanted <= minWidth ? minWidth : wanted;
    // The maximum wins: 130 wanted with a maximum of 100 gives {100, 30}.
    const double width = lowerBounded > maxWidth ? maxWidth : lowerBounded;
    return {width, lowerBounded - width};
}
