#pragma once

#include <QFont>
#include <QString>

struct FittedWidth {
    double width = 0;
    // How far the wanted width runs past the maximum; 0 when it fits.
    double overflow = 0;

    bool operator==(const FittedWidth &) const = default;
};

// The width of an inline name field for the text: the measured text (rounded up to a whole
// pixel) plus Layout::textFieldPadding, at least minWidth, at most maxWidth.
FittedWidth fittedFieldWidth(const QString &text, const QFont &font, double minWidth, double maxWidth);
