/*
 * Keeps the target and a list of recent changes, and draws the target minus whatever part of each
 * change is still to come. Overlapping changes therefore add up without a jump.
 */
#include "ui/ProgressMotion.h"

#include <algorithm>

namespace {

double easeInOut(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
}

} // namespace

ProgressMotion::ProgressMotion(double duration)
    : duration_(duration)
{
}

void ProgressMotion::setTarget(double value, double now)
{
    // Finished changes add nothing to the drawn value, so dropping them only keeps the list short.
    std::erase_if(changes_, [&](const Change &change) { return now - change.start >= duration_; });
    if (value == target_)
        return;
    changes_.push_back({now, value - target_});
    target_ = value;
}

double ProgressMotion::valueAt(double now) const
{
    double value = target_;
    // For a change from 0 to 1 over 0.2 s, at 0.05 s the eased part is 2 * 0.25 * 0.25 = 0.125, so
    // 0.875 is taken off and 0.125 is drawn.
    for (const Change &change : changes_)
        value -= change.delta * (1 - easeInOut((now - change.start) / duration_));
    return value;
}

bool ProgressMotion::isMovingAt(double now) const
{
    return std::any_of(changes_.cbegin(), changes_.cend(),
                       [&](const Change &change) { return now - change.start < duration_; });
}
