#pragma once

#include <QColor>
#include <QImage>
#include <QMargins>
#include <QSize>

class QPainter;

// The soft shadow under a rounded card: the card's shape in the shadow colour, blurred. The
// image is the card size plus margins() on every side; draw it at the card's top-left minus
// the left and top margins, shifted by the offset.
namespace CardShadow {

// How far a blur of the given radius reaches past the card.
int reach(double blurRadius);
QImage render(QSize cardSize, double cornerRadius, const QColor &color, double blurRadius, qreal devicePixelRatio);
// The room a card's shadow takes around the card: the blur's reach on every side, shifted down
// by the offset.
QMargins margins(double blurRadius, int offsetY);
// Draws the shadow rendered for the card, shifted down by the offset, then the card's rounded
// face over it.
void paintCard(QPainter &painter, const QRect &card, const QImage &shadow, double blurRadius, int offsetY,
               double cornerRadius, const QColor &face);

} // namespace CardShadow
