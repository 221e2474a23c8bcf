#include "audition/TapTempoManager.h"

#include "platform/audio/MediaClock.h"

#include <gtest/gtest.h>

namespace {

std::vector<double> timesFromIntervals(const std::vector<double> &intervals)
{
    std::vector<double> times{0.0};
    for (double interval : intervals)
        times.push_back(times.back() + interval);
    return times;
}

TEST(TapTempoManager, ComputesTempoWithAFifthOfOutliersDropped)
{
    EXPECT_FALSE(TapTempoManager::computeBPM({}));
    EXPECT_FALSE(TapTempoManager::computeBPM({1.0}));
    EXPECT_NEAR(*TapTempoManager::computeBPM({0.0, 0.5, 1.0}), 120.0, 1e-9);
    EXPECT_NEAR(*TapTempoManager::computeBPM({0.0, 0.5, 1.0, 1.5}), 120.0, 1e-9);
    // 1.1 lies within two deviations of the mean: nothing is dropped.
    EXPECT_NEAR(*TapTempoManager::computeBPM({0.0, 0.5, 1.0, 1.5, 2.6}), 60.0 / 0.65, 1e-9);
    // Nine even taps and one long pause: the pause goes.
    std::vector<double> intervals(9, 0.5);
    intervals.push_back(2.0);
    EXPECT_NEAR(*TapTempoManager::computeBPM(timesFromIntervals(intervals)), 120.0, 1e-9);
    // With four intervals none may go.
    EXPECT_EQ(TapTempoManager::filterOutliers({0.5, 0.5, 0.5, 3.0}), (std::vector<double>{0.5, 0.5, 0.5, 3.0}));
    EXPECT_FALSE(TapTempoManager::computeBPM({1.0, 1.0}));
}

TEST(TapTempoManager, ShowsTheRoundedTempoFromTheSecondTapUntilItReverts)
{
    ManualClock clock(50);
    TapTempoManager manager(clock);
    manager.tap();
    EXPECT_TRUE(manager.isSessionActive());
    EXPECT_EQ(manager.tapCount(), 1);
    EXPECT_FALSE(manager.displayBPM());

    clock.advance(60.0 / 100.5); // 100.5 BPM rounds up
    manager.tap();
    EXPECT_EQ(manager.displayBPM(), 101);

    manager.endSession(); // 3 s after the last tap
    EXPECT_FALSE(manager.isSessionActive());
    EXPECT_EQ(manager.displayBPM(), 101);
    clock.advance(3.5);
    manager.tap(); // a new session keeps the old number until its second tap
    EXPECT_EQ(manager.displayBPM(), 101);
    clock.advance(60.0 / 100.4);
    manager.tap();
    EXPECT_EQ(manager.displayBPM(), 100);
    EXPECT_EQ(manager.tapCount(), 4);

    manager.clearDisplay(); // 4 s after the last tap
    EXPECT_FALSE(manager.displayBPM());
}

} // namespace
