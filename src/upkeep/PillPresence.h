#pragma once

#include "ui/Motion.h"

#include <QObject>

// How a collection pill comes and goes: it fades while it grows from, or shrinks to, 85 % of its
// size about its centre. When it joins or leaves the bar's pills in an animated change (hide
// mode, hiding or unhiding, a selection leaving a hidden collection) it moves along the bar's
// ease-in-out of 0.2 s; a just-added collection's pill grows in along `revealTiming`, and a
// deleted one leaves along it, with the pill the delete brings in. A change
// of mind half-way turns it from where it stands. The painting reads opacity() and scale(); the
// owner drops a pill once it has gone. Main thread only.
class PillPresence : public QObject {
    Q_OBJECT
public:
    static constexpr int milliseconds = 200;
    static constexpr double absentScale = 0.85;

    // A just-added pill's growth: a spring without overshoot, which settles like an ease-out.
    static Motion::Timing revealTiming() { return {300, QEasingCurve(QEasingCurve::OutCubic)}; }
    // Joining or leaving the bar's pills in a change of hide mode, hiding or selection.
    static Motion::Timing changeTiming() { return Motion::easeInOut(milliseconds); }

    // A pill that is `present` stands at full size and opacity; one that is not starts invisible.
    explicit PillPresence(bool present, QObject *parent = nullptr);
    PillPresence(bool present, Motion::Timing timing, QObject *parent = nullptr);

    // The timing of the comings and goings from now on (a delete's are the add-and-remove
    // motion's, `revealTiming`); one under way goes on along it.
    void setTiming(Motion::Timing timing) { share_.setTiming(std::move(timing)); }
    // Grows and fades in to full presence.
    void enter();
    // Shrinks and fades out; `gone` follows once it has.
    void leave();
    // On its way out, or out.
    bool isLeaving() const { return leaving_; }
    bool isMoving() const { return share_.isRunning(); }

    // 0 when absent, 1 when present.
    double share() const { return share_.toDouble(); }
    double opacity() const { return share(); }
    double scale() const { return absentScale + (1.0 - absentScale) * share(); }

signals:
    void changed();
    // A pill that was leaving has faded out.
    void gone();

private:
    AnimatedValue share_;
    bool leaving_ = false;
};
