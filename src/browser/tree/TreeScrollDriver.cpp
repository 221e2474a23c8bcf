/*
 * Brings a tree row into view by setting and clearing the tree's scroll target in timed steps.
 * scrollToTarget() starts a run; unless the row is already close, the run visits each ancestor
 * from the root down, settles on the target, and then finishes and clears it. Steps pass through
 * later(), which drops them once their run's serial or collection is no longer current. One run
 * holds the guard at a time, and a watchdog releases it if the run takes too long.
 */
#include "browser/tree/TreeScrollDriver.h"

#include "browser/screen/BrowserState.h"
#include "library/index/IndexTokens.h"
#include "settings/UserSettings.h"

#include <cmath>

TreeScrollDriver::TreeScrollDriver(BrowserState &state, QObject *parent)
    : QObject(parent)
    , state_(state)
    , scheduler_(stepsOwnedBy(this))
{
}

void TreeScrollDriver::setScheduler(StepScheduler scheduler)
{
    scheduler_ = std::move(scheduler);
}

std::optional<QUuid> TreeScrollDriver::shownCollection() const
{
    return state_.services().settings.groupID(state_.currentGroupIndex());
}

void TreeScrollDriver::later(int delayMs, const Run &run, std::function<void()> step)
{
    // The run is captured by value, so a step is judged by the run that scheduled it even after
    // current_ has changed.
    scheduler_(delayMs, [this, run, step = std::move(step)] {
        if (isLive(run))
            step();
    });
}

bool TreeScrollDriver::isLive(const Run &run)
{
    // Must come before the collection test: an overtaken run that reached abandon() would raise
    // the serial and stop the newer run.
    if (run.serial != serial_)
        return false; // overtaken by a newer run
    if (run.collection != shownCollection()) {
        // The tree this run scrolled is no longer shown: nothing is written into the other one.
        abandon(run);
        return false;
    }
    return true;
}

void TreeScrollDriver::abandon(const Run &run)
{
    // Raising the serial makes the remaining steps of the run fail the first test in isLive().
    ++serial_;
    isScrolling_ = false;
    if (endRevealOf(run))
        emit state_.changed();
}

bool TreeScrollDriver::endRevealOf(const Run &run)
{
    // A newer reveal keeps the keyboard until its own walk or run ends it.
    if (state_.revealRun() != run.reveal || !state_.isRevealingInBrowser())
        return false;
    // Does not emit changed(); the callers do, so that they can combine it with their own changes.
    state_.endReveal();
    return true;
}

void TreeScrollDriver::setScrollTarget(std::optional<QUuid> id)
{
    state_.tree().setScrollTarget(id);
    emit state_.changed();
}

void TreeScrollDriver::scrollToTarget(const QUuid &targetId)
{
    // A run left behind in another collection holds nothing.
    if (isScrolling_ && current_.collection != shownCollection())
        abandon(current_);
    // A request during a run is dropped, not queued. An active reveal is ended at once so that it
    // does not go on holding the keyboard.
    if (isScrolling_) {
        if (state_.isRevealingInBrowser()) {
            state_.endReveal();
            emit state_.changed();
        }
        return;
    }
    // Set before setScrollTarget() emits changed(), so a handler that asks for another scroll
    // meets the guard.
    isScrolling_ = true;
    current_ = Run{++serial_, state_.revealRun(), shownCollection(), targetId};
    const Run run = current_;
    scheduler_(watchdogMs, [this, run] { scrollWatchdog(run); });
    setScrollTarget(targetId);
    later(checkDelayMs, run, [this, run] { checkScrollTarget(run); });
}

void TreeScrollDriver::scrollWatchdog(const Run &run)
{
    // The steps still scheduled go on; only the guard and the reveal are released.
    if (!isLive(run))
        return;
    // A new request may start from here on; its higher serial then stops the old steps.
    isScrolling_ = false;
    if (endRevealOf(run))
        emit state_.changed();
}

void TreeScrollDriver::checkScrollTarget(const Run &run)
{
    const std::optional<double> offset = state_.targetScrollOffset();
    // No offset means the position is unknown, which leads to the walk just as a distant row does.
    if (offset && std::abs(*offset) <= scrollSuccessThreshold)
        return finishScroll(run);
    const QList<QUuid> path = ancestorPath(run.target);
    if (path.isEmpty())
        return scheduleFinishScroll(run);
    walkScrollPath(run, path, 0);
}

QList<QUuid> TreeScrollDriver::ancestorPath(const QUuid &targetId) const
{
    const std::optional<LightweightNode> target = state_.tree().findTreeNode(targetId);
    if (!target)
        return {};
    for (const LightweightNode &root : state_.tree().rootNodes()) {
        if (std::optional<QList<QUuid>> path = pathToNode(root, *target))
            return *path;
    }
    return {};
}

std::optional<QList<QUuid>> TreeScrollDriver::pathToNode(const LightweightNode &node, const LightweightNode &target) const
{
    if (node.id == target.id)
        return QList<QUuid>{node.id};
    // The path test prunes branches that cannot hold the target, and a folder without loaded
    // children ends the search there. Ids are prepended on the way back, giving root, folder,
    // target.
    if (!node.isDirectory || !IndexTokens::isPathUnder(target.path, node.path))
        return std::nullopt;
    const auto children = state_.tree().nodeChildren().constFind(node.id);
    if (children == state_.tree().nodeChildren().cend())
        return std::nullopt;
    for (const LightweightNode &child : *children) {
        if (std::optional<QList<QUuid>> rest = pathToNode(child, target)) {
            rest->prepend(node.id);
            return rest;
        }
    }
    return std::nullopt;
}

void TreeScrollDriver::walkScrollPath(const Run &run, const QList<QUuid> &path, int index)
{
    setScrollTarget(path.at(index));
    later(pathStepMs, run, [this, run, path, index] { advanceScrollPath(run, path, index); });
}

void TreeScrollDriver::advanceScrollPath(const Run &run, const QList<QUuid> &path, int index)
{
    // Clearing makes the next set a real change even for the same id: the path ends with the
    // target, and settleScroll() sets that again.
    setScrollTarget(std::nullopt);
    if (index == path.size() - 1)
        settleScroll(run, 0);
    else
        walkScrollPath(run, path, index + 1);
}

void TreeScrollDriver::settleScroll(const Run &run, int attempt)
{
    setScrollTarget(run.target);
    later(settleCheckMs, run, [this, run, attempt] { settleCheck(run, attempt); });
}

void TreeScrollDriver::settleCheck(const Run &run, int attempt)
{
    // Attempts run from 0 to lastSettleAttempt; after the last one the run finishes even without
    // an offset.
    if (!state_.targetScrollOffset() && attempt < lastSettleAttempt) {
        setScrollTarget(std::nullopt);
        later(settleRetryMs, run, [this, run, attempt] { settleScroll(run, attempt + 1); });
        return;
    }
    finishScroll(run);
}

void TreeScrollDriver::scheduleFinishScroll(const Run &run)
{
    later(finishDelayMs, run, [this, run] { finishScroll(run); });
}

void TreeScrollDriver::finishScroll(const Run &run)
{
    // The list's own scroll animation eases the final placement.
    setScrollTarget(run.target);
    later(endDelayMs, run, [this, run] { endScroll(run); });
}

void TreeScrollDriver::endScroll(const Run &run)
{
    isScrolling_ = false;
    // The result can be ignored because setScrollTarget() emits changed() next, covering both
    // changes.
    endRevealOf(run);
    setScrollTarget(std::nullopt);
}
