/*
 * Turns taps into a rounded tempo. Each tap() stores the clock's time, recomputes the tempo from
 * the whole session through computeBPM() and filterOutliers(), and restarts both single-shot
 * timers. When they run out, one forgets the taps and the other, a second later, clears the
 * number. The timers need the event loop of the thread the manager lives in.
 */
#include "audition/TapTempoManager.h"

#include "platform/audio/MediaClock.h"

#include <cmath>
#include <numeric>

TapTempoManager &TapTempoManager::shared()
{
    static TapTempoManager manager(MediaClock::system());
    return manager;
}

TapTempoManager::TapTempoManager(MediaClock &clock, QObject *parent)
    : QObject(parent)
    , clock_(clock)
{
    sessionEndTimer_.setSingleShot(true);
    sessionEndTimer_.setInterval(sessionEndMs);
    connect(&sessionEndTimer_, &QTimer::timeout, this, &TapTempoManager::endSession);
    revertTimer_.setSingleShot(true);
    revertTimer_.setInterval(revertMs);
    connect(&revertTimer_, &QTimer::timeout, this, &TapTempoManager::clearDisplay);
}

void TapTempoManager::tap()
{
    sessionEndTimer_.stop();
    revertTimer_.stop();
    tapTimestamps_.push_back(clock_.now());
    setSessionActive(true);
    ++tapCount_;
    emit tapCountChanged();
    // The first tap of a session gives no tempo and leaves the display alone, so a number still
    // showing from the last session stays until a second tap or the revert timer.
    if (const auto bpm = computeBPM(tapTimestamps_))
        setDisplayBPM(int(std::round(*bpm)));
    sessionEndTimer_.start();
    revertTimer_.start();
}

void TapTempoManager::endSession()
{
    // Forgetting the taps keeps the pause from counting as an interval in the next session.
    // tapCount_ runs on across sessions.
    tapTimestamps_.clear();
    setSessionActive(false);
}

void TapTempoManager::clearDisplay()
{
    setDisplayBPM(std::nullopt);
}

void TapTempoManager::setDisplayBPM(std::optional<int> value)
{
    if (displayBPM_ == value)
        return;
    displayBPM_ = value;
    emit displayBPMChanged();
}

void TapTempoManager::setSessionActive(bool value)
{
    if (isSessionActive_ == value)
        return;
    isSessionActive_ = value;
    emit isSessionActiveChanged();
}

std::optional<double> TapTempoManager::computeBPM(const std::vector<double> &timestamps)
{
    if (timestamps.size() < 2)
        return std::nullopt;
    std::vector<double> intervals;
    for (size_t i = 0; i + 1 < timestamps.size(); ++i)
        intervals.push_back(timestamps[i + 1] - timestamps[i]);
    const std::vector<double> kept = filterOutliers(intervals);
    if (kept.empty())
        return std::nullopt;
    const double mean = std::accumulate(kept.begin(), kept.end(), 0.0) / double(kept.size());
    // Taps with equal times would otherwise divide by zero.
    if (mean <= 0)
        return std::nullopt;
    return 60.0 / mean;
}

std::vector<double> TapTempoManager::filterOutliers(const std::vector<double> &intervals)
{
    const size_t n = intervals.size();
    // One or two intervals are too few to tell which is the outlier.
    if (n < 3)
        return intervals;
    const double mean = std::accumulate(intervals.begin(), intervals.end(), 0.0) / double(n);
    double squares = 0;
    for (double x : intervals)
        squares += (x - mean) * (x - mean);
    const double sd = std::sqrt(squares / double(n));
    std::vector<double> kept;
    for (double x : intervals)
        if (std::fabs(x - mean) <= 2 * sd)
            kept.push_back(x);
    // If more than a fifth would go, all intervals are used. For five of 0.5 s and one of 1.1 s
    // the mean is 0.6 and the deviation about 0.224, so 1.1 lies outside 0.6 ± 0.447. Five are
    // kept, the least allowed for six (6 - 1), and the tempo is 120 instead of 100.
    return kept.size() >= n - size_t(double(n) * 0.2) ? kept : intervals;
}
