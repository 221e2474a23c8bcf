/*
 * Draws a small knob whose pointer shows the position held by the VolumeControl, and turns
 * vertical mouse travel into new positions. The knob keeps no position of its own: a drag or a
 * double-click writes to the control, whose positionChanged signal brings the repaint. A left
 * press sets isDragging_, hides the cursor and grabs the mouse, and endDrag undoes all three. A
 * release, a loss of focus, hiding and a lost grab lead to endDrag, which acts once per drag.
 */
#include "audition/views/VolumeKnob.h"

#include "ui/ColorHex.h"
#include "audition/PlaybackModels.h"

#include <QCursor>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <vector>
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
    // Upward movement has a negative dy and raises the position: from 0.5, a dy of -50 adds 50 /
    // 200 and gives 0.75. The clamp stops the value at either end.
    return std::clamp(position + float(dy / -pointsPerRange), 0.0f, 1.0f);
}

qreal VolumeKnob::pointerAngle(float position)
{
    // Position 0 gives -135 degrees, 0.5 gives 0 and 1 gives 135.
    return (qreal(position) - 0.5) * sweepDegrees;
}

QImage VolumeKnob::bodyShadow(qreal diameter, qreal radius, qreal scale)
{
    // A Gaussian blur whose spread (two standard deviations) is the radius.
    const double sigma = std::max(radius * scale / 2, 0.1);
    // Three standard deviations hold nearly all of a Gaussian. With diameter 22, radius 2 and
    // scale 2, sigma is 2, reach is 6 and the side is 44 + 12 = 56 pixels.
    const int reach = int(std::ceil(3 * sigma));
    const int side = int(std::ceil(diameter * scale)) + 2 * reach;
    QImage disc(side, side, QImage::Format_ARGB32_Premultiplied);
    disc.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixels are read below.
        QPainter painter(&disc);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 128));
        painter.drawEllipse(QRectF(reach, reach, diameter * scale, diameter * scale));
    }
    std::vector<double> kernel(size_t(2 * reach + 1));
    double sum = 0;
    for (int k = -reach; k <= reach; ++k)
        sum += kernel[size_t(k + reach)] = std::exp(-0.5 * k * k / (sigma * sigma));
    // Weights that add up to 1 spread the shadow without making it darker or lighter overall.
    for (double &weight : kernel)
        weight /= sum;
    // Black throughout: only the alpha channel needs blurring, across and then down.
    std::vector<double> alpha(size_t(side) * side), across(alpha.size(), 0.0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            alpha[size_t(y) * side + x] = qAlpha(disc.pixel(x, y));
    // One pass along the direction (dx, dy). Two passes cost 13 + 13 products a pixel at reach 6
    // instead of 169. Pixels beyond the edge count as transparent. The two buffers must differ, or
    // blurred values would be read as input.
    auto blur = [&](const std::vector<double> &from, std::vector<double> &to, int dx, int dy) {
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                double value = 0;
                for (int k = -reach; k <= reach; ++k) {
                    const int sx = x + k * dx, sy = y + k * dy;
                    if (sx >= 0 && sx < side && sy >= 0 && sy < side)
                        value += kernel[size_t(k + reach)] * from[size_t(sy) * side + sx];
                }
                to[size_t(y) * side + x] = value;
            }
        }
    };
    blur(alpha, across, 1, 0);
    blur(across, alpha, 0, 1);
    QImage shadow(side, side, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            shadow.setPixel(x, y, qRgba(0, 0, 0, std::clamp(int(std::lround(alpha[size_t(y) * side + x])), 0, 255)));
    // With the ratio set, 56 pixels at scale 2 are drawn as 28 points; paintEvent also compares it
    // to tell whether the cached shadow still fits.
    shadow.setDevicePixelRatio(scale);
    return shadow;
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
        // The 28 ticks leave 27 gaps, so they stand 10 degrees apart from -135 to 135.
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
    // The shadow, blurred, a point below.
    const qreal scale = devicePixelRatioF();
    if (shadow_.isNull() || shadow_.devicePixelRatio() != scale)
        shadow_ = bodyShadow(bodyDiameter, shadowRadius, scale);
    const qreal shadowSide = shadow_.width() / scale;
    painter.drawImage(QPointF(-shadowSide / 2, -shadowSide / 2 + 1), shadow_);
    painter.setBrush(body);
    painter.setPen(QPen(QColor(255, 255, 255, int(0.08 * 255)), 0.5));
    painter.drawEllipse(QPointF(0, 0), r, r);

    painter.setPen(Qt::NoPen);
    // The rotation stays on the painter, so the pointer has to be drawn after the shadow and the
    // body.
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
    // Only the movement since the last event is added, because the cursor goes back to the anchor
    // or the anchor moves to the cursor.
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
    // The flag is cleared first: an UngrabMouse event brought on by releaseMouse finds it false
    // and returns.
    if (!std::exchange(isDragging_, false))
        return;
    if (QWidget::mouseGrabber() == this)
        releaseMouse();
    unsetCursor();
}

void VolumeKnob::mouseDoubleClickEvent(QMouseEvent *)
{
    // QWidget would hand a double-click on to mousePressEvent; as the base is not called, the
    // second press starts no drag.
    control_.setPosition(0.5f);
}
