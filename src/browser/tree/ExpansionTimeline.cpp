/*
 * Keeps a run as a start progress, a start time and a direction, and derives the eased share from
 * the time each caller passes in.
 */
#include "browser/tree/ExpansionTimeline.h"

#include "ui/Motion.h"

#include <algorithm>

ExpansionTimeline::ExpansionTimeline(bool opening, qint64 nowMs)
    : opening_(opening)
    , startProgress_(opening ? 0.0 : 1.0)
    , startMs_(nowMs)
{
}

void ExpansionTimeline::setOpening(bool opening, qint64 nowMs)
{
    if (opening == opening_)
        return;
    // Must come before the time and direction change, because progress() reads both: 100 ms into
    // an opening it gives 0.4, and closing from there takes 100 ms.
    startProgress_ = progress(nowMs);
    startMs_ = nowMs;
    opening_ = opening;
}

double ExpansionTimeline::progress(qint64 nowMs) const
{
    const double moved = double(std::max<qint64>(0, nowMs - startMs_)) / durationMs;
    return std::clamp(opening_ ? startProgress_ + moved : startProgress_ - moved, 0.0, 1.0);
}

double ExpansionTimeline::share(qint64 nowMs) const
{
    static const QEasingCurve curve = Motion::easeInOutCurve();
    const double at = progress(nowMs);
    if (at <= 0)
        return 0;
    if (at >= 1)
        return 1;
    return curve.valueForProgress(at);
}

bool ExpansionTimeline::isFinished(qint64 nowMs) const
{
    const double at = progress(nowMs);
    return opening_ ? at >= 1 : at <= 0;
}
