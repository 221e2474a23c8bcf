/*
 * Draws a filled part or a sweeping segment clipped to a capsule, with one timer asking for
 * frames. Changes of value or mode and showing the widget go through updateFrames(), which runs
 * the timer only while there is movement to show. The fill is read from the clock when painted,
 * whereas the sweep advances a fixed step per tick.
 */
#include "ui/LinearProgressBar.h"

#include "ui/Palette.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr int frameMs = 16;
// How far the sweep moves in a frame, as a part of its run.
constexpr double sweepStep = 0.012;

} // namespace

LinearProgressBar::LinearProgressBar(QWidget *parent)
    : QWidget(parent)
    , frame_(this)
{
    setFixedHeight(barHeight);
    elapsed_.start();
    clock_ = [this] { return double(elapsed_.nsecsElapsed()) / 1e9; };
    frame_.setInterval(frameMs);
    connect(&frame_, &QTimer::timeout, this, &LinearProgressBar::tick);
}

void LinearProgressBar::setColor(const QColor &color)
{
    color_ = color;
    update();
}

void LinearProgressBar::setValue(double value)
{
    value = std::clamp(value, 0.0, 1.0);
    // Compared with the target, not the drawn value, so repeating a value during a move does not
    // restart it.
    if (value == motion_.target())
        return;
    motion_.setTarget(value, now());
    updateFrames();
    update();
}

double LinearProgressBar::drawnValue() const
{
    return std::clamp(motion_.valueAt(now()), 0.0, 1.0);
}

void LinearProgressBar::setIndeterminate(bool indeterminate)
{
    if (indeterminate == indeterminate_)
        return;
    indeterminate_ = indeterminate;
    updateFrames();
    update();
}

void LinearProgressBar::tick()
{
    // One sweep takes 1 / 0.012, about 83 ticks, or some 1.3 s at 16 ms each.
    if (indeterminate_)
        phase_ = std::fmod(phase_ + sweepStep, 1.0);
    // Asked for before the timer may stop, so the last tick still paints the final position.
    update();
    updateFrames();
}

bool LinearProgressBar::moves() const
{
    return indeterminate_ || motion_.isMovingAt(now());
}

void LinearProgressBar::updateFrames()
{
    // Starting an active timer restarts its interval, so values arriving faster than every 16 ms
    // would keep putting off the next tick.
    if (isVisible() && moves()) {
        if (!frame_.isActive())
            frame_.start();
    } else {
        frame_.stop();
    }
}

void LinearProgressBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateFrames();
}

void LinearProgressBar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    frame_.stop();
}

void LinearProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = rect();
    const double radius = track.height() / 2;
    QPainterPath clip;
    clip.addRoundedRect(track, radius, radius);
    painter.setClipPath(clip);
    painter.fillRect(track, Palette::grey33);
    if (indeterminate_) {
        const double segment = track.width() * 0.3;
        // On a track 200 wide the segment is 60, and x runs from -60 towards 200: it enters and
        // leaves out of sight, which hides the wrap.
        const double x = -segment + phase_ * (track.width() + segment);
        painter.fillRect(QRectF(x, 0, segment, track.height()), color_);
    } else {
        painter.fillRect(QRectF(0, 0, track.width() * drawnValue(), track.height()), color_);
    }
}
