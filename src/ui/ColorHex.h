#pragma once

#include <QColor>
#include <QString>

// Colours are stored as hex strings ("F07676", "#F07676", "F76"). Characters other than
// letters and digits at either end are ignored; six characters read as RRGGBB, three as RGB
// with each digit doubled, any other length gives white. Hex digits are read from the start
// as far as they go, so "ZZZZZZ" is black and "12G456" is 0x000012. Opacity is always 1.
QColor colorFromHex(const QString &hex);

// The colour as six upper-case hex digits, without a number sign.
QString hexFromColor(const QColor &color);
