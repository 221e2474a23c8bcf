/*
 * Scrolls a list once to each new target in the browser state and clears that target after a short
 * delay. follow() remembers the target it scrolled to, and the timer clears the state only while
 * that same target still stands. reportTargetFrame writes the target's offset back to the state.
 */
#include "browser/screen/ScrollTargetFollower.h"

#include "browser/screen/BrowserState.h"

ScrollTargetFollower::ScrollTargetFollower(BrowserState &state, std::function<bool(const QUuid &)> scrollTo,
                                           QObject *parent)
    : QObject(parent)
    , state_(state)
    , scrollTo_(std::move(scrollTo))
{
    clearTimer_.setSingleShot(true);
    clearTimer_.setInterval(clearDelayMs);
    connect(&clearTimer_, &QTimer::timeout, this, [this] {
        // A newer target set meanwhile is followed on its own.
        if (state_.tree().scrollTarget() && state_.tree().scrollTarget() == followed_) {
            state_.tree().setScrollTarget(std::nullopt);
            followed_.reset();
            emit state_.changed();
        }
    });
}

void ScrollTargetFollower::follow()
{
    const std::optional<QUuid> target = state_.tree().scrollTarget();
    if (target == followed_)
        return;
    followed_.reset();
    clearTimer_.stop();
    // A failed scroll leaves nothing remembered, so the next follow() tries the same target again.
    if (!target || !scrollTo_(*target))
        return;
    followed_ = target;
    clearTimer_.start();
}

double ScrollTargetFollower::referenceHeight(std::optional<double> screenHeight)
{
    return screenHeight ? *screenHeight / 2 : fallbackReferenceHeight;
}

void ScrollTargetFollower::reportTargetFrame(const std::optional<QRectF> &frame, double referenceHeight)
{
    if (!frame) {
        state_.setTargetScrollOffset(std::nullopt);
        return;
    }
    // A mid y of 500, a reference of 300 and a position of 50 give 150.
    state_.setTargetScrollOffset(frame->center().y() - referenceHeight - state_.currentScrollPosition());
}
