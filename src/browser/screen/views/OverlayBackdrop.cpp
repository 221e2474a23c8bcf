/*
 * Lays a black layer over the parent and fades it. setOpen switches open_ and the mouse handling
 * at once, then starts fade_, whose changes repaint the layer.
 */
#include "browser/screen/views/OverlayBackdrop.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

OverlayBackdrop::OverlayBackdrop(QWidget *parent)
    : QWidget(parent)
    , fade_(0.0, Motion::easeInOut(fadeMs), this)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
    connect(&fade_, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&fade_, &AnimatedValue::finished, this, [this] {
        // The state is read when the fade ends, so a backdrop opened again in the meantime stays
        // shown.
        if (!open_)
            hide();
    });
    // The parent must not be null. No layout manages the backdrop, so it follows the parent's size
    // through this filter.
    parent->installEventFilter(this);
    setGeometry(parent->rect());
}

void OverlayBackdrop::setOpen(bool open)
{
    if (open_ == open)
        return;
    open_ = open;
    // Hits follow the condition at once; only the dimming takes its time.
    setAttribute(Qt::WA_TransparentForMouseEvents, !open);
    if (open)
        show();
    fade_.animateTo(open ? openOpacity : 0.0);
}

bool OverlayBackdrop::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void OverlayBackdrop::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (open_)
        emit tapped();
}

void OverlayBackdrop::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), QColor::fromRgbF(0, 0, 0, float(fade_.toDouble())));
}
