#pragma once

#include "browser/screen/LightweightNode.h"
#include "browser/tree/DelayedSteps.h"

#include <QList>
#include <QObject>
#include <QUuid>

#include <optional>

class BrowserState;

// Brings a row that a reveal has just selected into view, working only through the state's
// scroll target (the shown list scrolls to each id set there) and the target's reported offset.
// When the row is not already near its place, the scroll target takes each folder on the way
// down from the root in turn, so that the rows on the way are laid out, then settles on the row
// until it reports its position (five tries at most), places it once more and ends the reveal.
// A guard refuses a second run while one is under way; a watchdog releases it (and the reveal)
// after 3 s whatever happens.
//
// Each run remembers the collection it began in, the reveal it serves and its own serial. A step
// of a run overtaken by a newer one does nothing; a step that finds another collection shown
// abandons its run (ending its reveal, never a newer one) and writes nothing. The reveal flag is
// only ever cleared for the reveal the run serves. Every step waits on this object's scheduler
// (by default timers owned by this object): none outlives it. Window-free; main thread.
class TreeScrollDriver : public QObject {
public:
    static constexpr double scrollSuccessThreshold = 100;
    static constexpr int checkDelayMs = 100;
    static constexpr int pathStepMs = 50;
    static constexpr int finishDelayMs = 50; // a target outside the loaded tree
    static constexpr int settleCheckMs = 150;
    static constexpr int settleRetryMs = 200;
    static constexpr int lastSettleAttempt = 4;
    static constexpr int endDelayMs = 200;
    static constexpr int watchdogMs = 3000;

    explicit TreeScrollDriver(BrowserState &state, QObject *parent = nullptr);

    void setScheduler(StepScheduler scheduler);

    // Starts a run to the row; while one is under way in the shown collection the request only
    // ends the reveal.
    void scrollToTarget(const QUuid &targetId);
    bool isScrolling() const { return isScrolling_; }

    // The ids from a root row down to the target, the target's own last; empty when the target
    // is not in the loaded tree.
    QList<QUuid> ancestorPath(const QUuid &targetId) const;

private:
    struct Run {
        quint64 serial = 0;
        quint64 reveal = 0;
        std::optional<QUuid> collection;
        QUuid target;
    };

    // Runs the step after the delay while its run is still the live one.
    void later(int delayMs, const Run &run, std::function<void()> step);
    bool isLive(const Run &run);
    void abandon(const Run &run);
    // True when it ended the reveal (the caller says the state changed).
    bool endRevealOf(const Run &run);
    std::optional<QUuid> shownCollection() const;

    void checkScrollTarget(const Run &run);
    std::optional<QList<QUuid>> pathToNode(const LightweightNode &node, const LightweightNode &target) const;
    void walkScrollPath(const Run &run, const QList<QUuid> &path, int index);
    void advanceScrollPath(const Run &run, const QList<QUuid> &path, int index);
    void settleScroll(const Run &run, int attempt);
    void settleCheck(const Run &run, int attempt);
    void scheduleFinishScroll(const Run &run);
    void finishScroll(const Run &run);
    void setScrollTarget(std::optional<QUuid> id);
    void endScroll(const Run &run);
    void scrollWatchdog(const Run &run);

    BrowserState &state_;
    StepScheduler scheduler_;
    bool isScrolling_ = false;
    quint64 serial_ = 0;
    Run current_;
};
