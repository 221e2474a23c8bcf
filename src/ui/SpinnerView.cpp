/*
 * Draws an arc over three quarters of a circle; a timer that runs between the show and hide events
 * advances its angle by 12 degrees every 33 ms and requests a repaint.
 */
#include "ui/SpinnerView.h"

#include "ui/Palette.h"

#include <QPainter>

SpinnerView::SpinnerView(int side, double ringDiameter, QWidget *parent)
    : QWidget(parent)
    , ringDiameter_(ringDiameter)
{
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_.setInterval(33);
    connect(&timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 12) % 360;
        update();
    });
}

void SpinnerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF ring(0, 0, ringDiameter_, ringDiameter_);
    ring.moveCenter(QRectF(rect()).center());
    painter.setPen(QPen(Palette::grey66, 1.5, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts in sixteenths of a degree, counterclockwise when positive, so the negated
    // start turns the arc clockwise: angle 12 starts it at -192.
    painter.drawArc(ring, -angle_ * 16, 270 * 16);
}

void SpinnerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    timer_.start();
}

void SpinnerView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    timer_.stop();
}
