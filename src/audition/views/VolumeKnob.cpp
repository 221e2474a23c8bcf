#include "audition/views/VolumeKnob.h"

#include "ui/ColorHex.h"
#include "audition/PlaybackModels.h"

#include <QCursor>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <utility>

VolumeKnob::VolumeKnob(VolumeControl &control, QColor themeColor, QWidget *parent)
    : QWidget(parent)
    , control_(control)
    , themeColor_(std::move(themeColor))
{
    setFixedSize(38, 38);
    setToolTip(tr("Output level"));
    connect(&control_, &VolumeControl::positionChanged, this, qOverload<>(&QWidget::update));
}

void VolumeKnob::setThemeColor(const QColor &color)
{
    themeColor_ = color;
    update();
}

float VolumeKnob::positionAfterDrag(float position, qreal dy)
{
    return std::clamp(position + float(dy / -pointsPerRange), 0.0f, 1.0f);
}

qreal VolumeKnob::pointerAngle(float position)
{
    return (qreal(position) - 0.5) * sweepDegrees;
}

void VolumeKnob::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    painter.setPen(Qt::NoPen);

    painter.setBrush(colorFromHex(QStringLiteral("3A3A3A")));
    for (int i = 0; i < tickCount; ++i) {
        painter.save();
        painter.rotate((qreal(i) / (tickCount - 1) - 0.5) * sweepDegrees);
        painter.drawRoundedRect(QRectF(-0.5, -14 - 1.5, 1, 3), 0.5, 0.5);
        painter.restore();
    }
    painter.setBrush(colorFromHex(QStringLiteral("555555")));
    painter.drawEllipse(QPointF(0, -17.5), 1.25, 1.25);

    const qreal r = bodyDiameter / 2;
    QRadialGradient body(QPointF(0, -r + 0.3 * bodyDiameter), bodyDiameter);
    body.setColorAt(0, colorFromHex(QStringLiteral("2E2E2E")));
    body.setColorAt(1, colorFromHex(QStringLiteral("0A0A0A")));
    painter.setBrush(QColor(0, 0, 0, 128)); // the shadow, a point below
    painter.drawEllipse(QPointF(0, 1), r + 0.5, r + 0.5);
    painter.setBrush(body);
    painter.setPen(QPen(QColor(255, 255, 255, int(0.08 * 255)), 0.5));
    painter.drawEllipse(QPointF(0, 0), r, r);

    painter.setPen(Qt::NoPen);
    painter.rotate(pointerAngle(control_.position()));
    painter.setBrush(themeColor_);
    painter.drawEllipse(QPointF(0, -7), 1.25, 1.25);
}

void VolumeKnob::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    isDragging_ = true;
    anchor_ = event->globalPosition().toPoint();
    setCursor(Qt::BlankCursor);
    grabMouse();
}

void VolumeKnob::mouseMoveEvent(QMouseEvent *event)
{
    if (!isDragging_)
        return;
    const QPoint now = event->globalPosition().toPoint();
    const int dy = now.y() - anchor_.y();
    if (dy == 0)
        return;
    control_.setPosition(positionAfterDrag(control_.position(), dy));
    // Hold the cursor where the drag began; where the platform refuses, follow it instead.
    QCursor::setPos(anchor_);
    if (QCursor::pos() != anchor_)
        anchor_ = now;
}

void VolumeKnob::mouseReleaseEvent(QMouseEvent *)
{
    endDrag();
}

void VolumeKnob::focusOutEvent(QFocusEvent *event)
{
    endDrag();
    QWidget::focusOutEvent(event);
}

void VolumeKnob::hideEvent(QHideEvent *event)
{
    endDrag();
    QWidget::hideEvent(event);
}

bool VolumeKnob::event(QEvent *event)
{
    if (event->type() == QEvent::UngrabMouse)
        endDrag();
    return QWidget::event(event);
}

void VolumeKnob::endDrag()
{
    if (!std::exchange(isDragging_, false))
        return;
    if (QWidget::mouseGrabber() == this)
        releaseMouse();
    unsetCursor();
}

void VolumeKnob::mouseDoubleClickEvent(QMouseEvent *)
{
    control_.setPosition(0.5f);
}
