#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

// The one-line name of the chord key ("B♭ Minor", or "B♭ Min" where that does not fit), drawn
// at its natural size with 2 px before and 6 after it. The chord bank's key button and the
// floating label over it draw it alike, so the two cover each other exactly. Main thread.
namespace ChordKeyLabel {

inline constexpr double leadingPadding = 2;
inline constexpr double trailingPadding = 6;

QString text(int pitchClass, bool minor, bool shortForm);
// The label's width with its padding.
double width(const QString &text);
// The long form when it fits the width, else the short one.
QString fitting(int pitchClass, bool minor, double availableWidth);
// Draws the fitting label centred in the rectangle.
void paint(QPainter &painter, const QRectF &rect, int pitchClass, bool minor, const QColor &color);

} // namespace ChordKeyLabel
