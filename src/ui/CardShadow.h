#pragma once

#include <QColor>
#include <QImage>
#include <QMargins>
#include <QSize>

// The soft shadow under a rounded card: the card's shape in the shadow colour, blurred. The
// image is the card size plus margins() on every side; draw it at the card's top-left minus
// the left and top margins, shifted by the offset.
namespace CardShadow {

// How far a blur of the given radius reaches past the card.
int reach(double blurRadius);
QImage render(QSize cardSize, double cornerRadius, const QColor &color, double blurRadius, qreal devicePixelRatio);

} // namespace CardShadow
