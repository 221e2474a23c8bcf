#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QObject>
#include <QVariant>
#include <QVariantAnimation>

// The timings of the interface's animations, and a value that moves to its targets with one.
// Main thread only.
namespace Motion {

// How long an animation runs and along which curve.
struct Timing {
    int durationMs = 0;
    QEasingCurve curve;
};

// The standard curves: cubic Béziers through (0.42, 0, 0.58, 1) for ease-in-out and
// (0, 0, 0.58, 1) for ease-out.
QEasingCurve easeInOutCurve();
QEasingCurve easeOutCurve();
Timing easeInOut(int durationMs);
Timing easeOut(int durationMs);
// The motion of a change that names no timing of its own: ease-in-out over 0.35 s.
inline constexpr int standardDurationMs = 350;
inline Timing standard() { return easeInOut(standardDurationMs); }

// A spring's step response: the value follows a damped oscillator with the given response (the
// period of the undamped spring) and damping fraction (1 settles without overshoot, less
// overshoots a little). The run lasts until the swing has settled to within 0.1 % of the
// distance; the curve ends exactly at 1.
double springProgress(double seconds, double response, double damping);
int springSettleMs(double response, double damping);

template <int ResponseMs, int DampingPermille>
Timing spring()
{
    constexpr double response = ResponseMs / 1000.0;
    constexpr double damping = DampingPermille / 1000.0;
    static const int duration = springSettleMs(response, damping);
    QEasingCurve curve;
    // The curve takes a plain function; each spring gets its own.
    curve.setCustomType([](qreal progress) -> qreal {
        if (progress >= 1.0)
            return 1.0;
        return springProgress(progress * duration / 1000.0, response, damping);
    });
    return {duration, curve};
}

// The colour a share (0 to 1) of the way from one colour to another, alpha included: what a
// colour shows part of the way through its change when it is drawn from an animated share.
QColor mixColors(const QColor &from, const QColor &to, double share);

// The springs of dragging: the gap moving under a dragged pill, and the pill settling when it
// is dropped.
inline Timing dragSpring() { return spring<280, 820>(); }
inline Timing dropSpring() { return spring<300, 850>(); }

} // namespace Motion

// A value (a number, a colour, anything QVariantAnimation interpolates) that moves to each new
// target over its timing. A new target while it moves starts from where the value stands, so
// the motion turns instead of jumping. Owners read value() and listen to valueChanged.
class AnimatedValue : public QObject {
    Q_OBJECT
public:
    AnimatedValue(const QVariant &initial, Motion::Timing timing, QObject *parent = nullptr);

    QVariant value() const { return value_; }
    double toDouble() const { return value_.toDouble(); }
    QVariant target() const { return target_; }
    bool isRunning() const;
    Motion::Timing timing() const { return timing_; }

    // Moves from the current value to the target. The same target again changes nothing.
    void animateTo(const QVariant &target);
    // Takes the target at once, stopping any run.
    void jumpTo(const QVariant &target);
    // Ends a run at its target at once.
    void finish();
    // The timing of the runs from now on; a run under way along another timing starts again
    // from where the value stands, along this one.
    void setTiming(Motion::Timing timing);

    // The running animation, for driving it deterministically in tests (setCurrentTime).
    QVariantAnimation &animation() { return animation_; }

signals:
    void valueChanged(const QVariant &value);
    // A run reached its target.
    void finished();

private:
    void setValue(const QVariant &value);

    QVariant value_;
    QVariant target_;
    Motion::Timing timing_;
    QVariantAnimation animation_;
};
