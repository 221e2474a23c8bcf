/*
 * Paints a turning arc while the message is empty, and the message otherwise. The timer runs only
 * while the widget is shown with an empty message; setMessage and the show and hide events keep it
 * so.
 */
#include "audition/views/PreviewLoadingIndicator.h"

#include "ui/AppFont.h"
#include "ui/Palette.h"

#include <QPainter>

PreviewLoadingIndicator::PreviewLoadingIndicator(QWidget *parent)
    : QWidget(parent)
{
    // Presses go through to the view beneath, which handles clicks and drags.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    spin_.setInterval(50);
    connect(&spin_, &QTimer::timeout, this, [this] {
        // 30 degrees every 50 ms: twelve steps, a full turn in 0.6 s.
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void PreviewLoadingIndicator::setMessage(const QString &message)
{
    if (message_ == message)
        return;
    message_ = message;
    // While hidden the timer is left alone; showEvent starts it later.
    if (message_.isEmpty() && isVisible())
        spin_.start();
    else
        spin_.stop();
    update();
}

void PreviewLoadingIndicator::showEvent(QShowEvent *)
{
    if (message_.isEmpty())
        spin_.start();
}

void PreviewLoadingIndicator::hideEvent(QHideEvent *)
{
    spin_.stop();
}

void PreviewLoadingIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!message_.isEmpty()) {
        // In the grey of the spinner, small, in the middle of the strip.
        painter.setFont(AppFont::regular10());
        painter.setPen(Palette::greyA9);
        painter.drawText(rect(), Qt::AlignCenter, message_);
        return;
    }
    // A small indicator at 0.6 of its size, a little above the middle.
    const qreal side = 16 * 0.6;
    // The side is 9.6, its centre 8 above the middle: at height 40 the box spans 7.2 to 16.8.
    const QRectF box(width() / 2.0 - side / 2, height() / 2.0 - side / 2 - 8, side, side);
    painter.setPen(QPen(Palette::greyA9, 1.5, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counterclockwise, so the minus turns it clockwise.
    painter.drawArc(box, -angle_ * 16, 270 * 16);
}
