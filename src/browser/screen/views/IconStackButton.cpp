/*
 * Paints a button as a stack of centred icons in one colour, later layers over earlier ones, and
 * dims the whole stack while it is held down; the setters repaint only on a real change.
 */
#include "browser/screen/views/IconStackButton.h"

#include "ui/Icon.h"

#include <QPainter>

IconStackButton::IconStackButton(QList<Layer> layers, QSize frame, const QColor &color, QWidget *parent)
    : QAbstractButton(parent)
    , layers_(std::move(layers))
    , frame_(frame)
    , color_(color)
{
    setFixedSize(frame);
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
}

void IconStackButton::setColor(const QColor &color)
{
    if (color_ == color)
        return;
    color_ = color;
    update();
}

void IconStackButton::setOpacity(int layer, double opacity)
{
    // An index outside the stack is ignored.
    if (layer < 0 || layer >= layers_.size() || layers_[layer].opacity == opacity)
        return;
    layers_[layer].opacity = opacity;
    update();
}

void IconStackButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const double pressed = isDown() ? 0.7 : 1.0;
    for (const Layer &layer : std::as_const(layers_)) {
        if (layer.opacity <= 0)
            continue;
        QRect frame(QPoint(0, 0), layer.size);
        frame.moveCenter(rect().center());
        // The two factors multiply: a layer at 0.5 is drawn at 0.35 while pressed.
        painter.setOpacity(layer.opacity * pressed);
        painter.drawPixmap(frame, Icon::pixmap(layer.name, layer.size, color_, devicePixelRatioF()));
    }
}
