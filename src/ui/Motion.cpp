/*
 * Builds easing curves and spring timings, and moves a single value to its targets with one
 * QVariantAnimation. AnimatedValue keeps the current value, target and timing itself; the frames
 * of a run pass through setValue(), which drops repeats, and a completed run stores the exact
 * target before finished is emitted. For a spring, springSettleMs() gives the length of the run
 * and springProgress() the position within it.
 */
#include "ui/Motion.h"

#include <QPointF>

#include <cmath>
#include <numbers>
#include <utility>

namespace Motion {

QEasingCurve easeInOutCurve()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

QEasingCurve easeOutCurve()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

Timing easeInOut(int durationMs)
{
    return {durationMs, easeInOutCurve()};
}

Timing easeOut(int durationMs)
{
    return {durationMs, easeOutCurve()};
}

QColor mixColors(const QColor &from, const QColor &to, double share)
{
    // Shares outside 0 to 1 give the end colours, returned as they are without conversion to RGB.
    if (share <= 0)
        return from;
    if (share >= 1)
        return to;
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    auto between = [share](float x, float y) { return x + (y - x) * float(share); };
    return QColor::fromRgbF(between(a.redF(), b.redF()), between(a.greenF(), b.greenF()),
                            between(a.blueF(), b.blueF()), between(a.alphaF(), b.alphaF()));
}

double springProgress(double seconds, double response, double damping)
{
    if (seconds <= 0)
        return 0;
    const double omega = 2 * std::numbers::pi / response;
    const double decay = std::exp(-damping * omega * seconds);
    // Critical damping needs its own formula: the damped frequency below would be 0 and the sine
    // term would divide by it. Damping above 1 is treated as exactly 1.
    if (damping >= 1.0)
        return 1.0 - decay * (1.0 + omega * seconds);
    const double damped = omega * std::sqrt(1.0 - damping * damping);
    return 1.0 - decay * (std::cos(damped * seconds) + damping * omega / damped * std::sin(damped * seconds));
}

int springSettleMs(double response, double damping)
{
    const double omega = 2 * std::numbers::pi / response;
    const double tolerance = 0.001;
    if (damping >= 1.0) {
        // e^(-wt)(1 + wt) falls below the tolerance; step until it does.
        double t = 0;
        while ((1.0 + omega * t) * std::exp(-omega * t) > tolerance)
            t += 0.001;
        return int(std::ceil(t * 1000));
    }
    // The envelope of the swing, e^(-zwt) / sqrt(1 - z²), falls below the tolerance.
    const double envelope = 1.0 / std::sqrt(1.0 - damping * damping);
    // Solves the envelope for the time it meets the tolerance. With response 0.3 and damping 0.85
    // the envelope starts near 1.9 and decays at about 17.8 per second: ln(1900) / 17.8 is roughly
    // 0.42 s.
    return int(std::ceil(std::log(envelope / tolerance) / (damping * omega) * 1000));
}

} // namespace Motion

AnimatedValue::AnimatedValue(const QVariant &initial, Motion::Timing timing, QObject *parent)
    : QObject(parent)
    , value_(initial)
    , target_(initial)
    , timing_(std::move(timing))
    , animation_(this)
{
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // Setting the ends of a stopped animation reports values too; only a run moves this one.
        if (animation_.state() == QAbstractAnimation::Running)
            setValue(value);
    });
    connect(&animation_, &QVariantAnimation::finished, this, [this] {
        setValue(target_);
        emit finished();
    });
}

bool AnimatedValue::isRunning() const
{
    return animation_.state() == QAbstractAnimation::Running;
}

void AnimatedValue::animateTo(const QVariant &target)
{
    if (target == target_)
        return;
    target_ = target;
    // Qt reports finished only for a run that reached its end, so a redirected run emits it once,
    // at the last target.
    animation_.stop();
    // With no time to run or no distance to cover, finished is emitted before this call returns.
    if (timing_.durationMs <= 0 || value_ == target) {
        setValue(target);
        emit finished();
        return;
    }
    animation_.setDuration(timing_.durationMs);
    animation_.setEasingCurve(timing_.curve);
    animation_.setStartValue(value_);
    animation_.setEndValue(target);
    animation_.start();
}

void AnimatedValue::jumpTo(const QVariant &target)
{
    animation_.stop();
    target_ = target;
    // Emits valueChanged if the value differs, but not finished.
    setValue(target);
}

void AnimatedValue::finish()
{
    if (!isRunning())
        return;
    // Moving the clock to the end lets the animation complete by itself, so the target and
    // finished arrive by the usual path.
    animation_.setCurrentTime(animation_.duration());
}

void AnimatedValue::setTiming(Motion::Timing timing)
{
    if (timing.durationMs == timing_.durationMs && timing.curve == timing_.curve)
        return;
    timing_ = std::move(timing);
    if (!isRunning())
        return;
    // animateTo() ignores a target it already has, so the current value stands in as the target
    // first to make the restart go through.
    const QVariant target = std::exchange(target_, value_);
    animateTo(target);
}

void AnimatedValue::setValue(const QVariant &value)
{
    if (value == value_)
        return;
    value_ = value;
    emit valueChanged(value_);
}
