#include "browser/screen/views/OverlayBackdrop.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

OverlayBackdrop::OverlayBackdrop(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
    fade_.setDuration(fadeMs);
    fade_.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        opacity_ = value.toDouble();
        update();
    });
    connect(&fade_, &QVariantAnimation::finished, this, [this] {
        if (!open_)
            hide();
    });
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
    fade_.stop();
    fade_.setStartValue(opacity_);
    fade_.setEndValue(open ? openOpacity : 0.0);
    if (open)
        show();
    fade_.start();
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
    QPainter(this).fillRect(rect(), QColor(0, 0, 0, int(opacity_ * 255)));
}
