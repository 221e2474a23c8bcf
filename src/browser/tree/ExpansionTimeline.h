#pragma once

#include <QtGlobal>

// How far open a folder's rows stand while they open or close: a share from 0 (closed) to 1
// (open) that moves over 0.25 s along the ease-in-out curve. Turning a run around part-way goes
// back along the same curve from where it stands, so a second click retraces the motion instead of
// jumping, and takes as long as the first part took. Window-free; times are milliseconds of any
// steady clock; main thread.
class ExpansionTimeline {
public:
    static constexpr int durationMs = 250;

    // A run that starts now from closed (opening) or from open (closing).
    ExpansionTimeline(bool opening, qint64 nowMs);

    bool isOpening() const { return opening_; }
    // Turns the run toward the other end from where it stands now; the same direction again
    // changes nothing.
    void setOpening(bool opening, qint64 nowMs);

    // The eased share open at a time: 0 closed, 1 open.
    double share(qint64 nowMs) const;
    // The height of rows shown out of a full height at a time.
    double shownHeight(double fullHeight, qint64 nowMs) const { return share(nowMs) * fullHeight; }
    // The run has reached its end: fully open or fully closed.
    bool isFinished(qint64 nowMs) const;

private:
    // The share of the duration covered toward open, before easing.
    double progress(qint64 nowMs) const;

    bool opening_ = true;
    double startProgress_ = 0;
    qint64 startMs_ = 0;
};
