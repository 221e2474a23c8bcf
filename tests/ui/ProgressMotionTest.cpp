#include "ui/ProgressMotion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

TEST(ProgressMotion, OneChangeEasesInAndOutOverItsTime)
{
    ProgressMotion motion;
    motion.setTarget(0.5, 10.0);
    EXPECT_DOUBLE_EQ(motion.valueAt(10.0), 0.0);
    EXPECT_LT(motion.valueAt(10.05), 0.125); // slow at first
    EXPECT_NEAR(motion.valueAt(10.1), 0.25, 1e-12);
    EXPECT_DOUBLE_EQ(motion.valueAt(10.2), 0.5);
    EXPECT_TRUE(motion.isMovingAt(10.19));
    EXPECT_FALSE(motion.isMovingAt(10.21));
    motion.setTarget(0.5, 11.0); // the same value again moves nothing
    EXPECT_FALSE(motion.isMovingAt(11.0));
}

// Reports come far more often than one motion lasts (a sync of many files): at every moment the
// bar shows at least the value reported 0.2 s before, never more than the latest, and exactly
// the latest 0.2 s after the last report; a report that drops back is followed as well.
TEST(ProgressMotion, FrequentReportsAreShownWithinTheMotionsTime)
{
    const struct {
        const char *what;
        double interval;
    } paces[] = {{"every 2 ms", 0.002}, {"every 16 ms", 0.016}, {"every 50 ms", 0.05}, {"every 150 ms", 0.15}};
    for (const auto &pace : paces) {
        SCOPED_TRACE(pace.what);
        ProgressMotion motion;
        std::vector<std::pair<double, double>> reports; // time, value
        for (double t = 0; t < 2.0; t += pace.interval)
            reports.emplace_back(t, std::min(1.0, t * 0.35));
        reports.emplace_back(2.0, 1.0); // completed
        size_t next = 0;
        double latest = 0;
        for (double now = 0; now <= 2.5; now += 0.001) {
            while (next < reports.size() && reports[next].first <= now) {
                motion.setTarget(reports[next].second, reports[next].first);
                latest = reports[next].second;
                ++next;
            }
            double shownBefore = 0; // the value reported 0.2 s ago
            for (const auto &[time, value] : reports) {
                if (time <= now - 0.2 + 1e-9)
                    shownBefore = value;
            }
            const double drawn = motion.valueAt(now);
            ASSERT_GE(drawn, shownBefore - 1e-9) << "at " << now;
            ASSERT_LE(drawn, latest + 1e-9) << "at " << now;
        }
        EXPECT_DOUBLE_EQ(motion.valueAt(2.2), 1.0);
        EXPECT_FALSE(motion.isMovingAt(2.21));

        motion.setTarget(0.1, 3.0);
        EXPECT_DOUBLE_EQ(motion.valueAt(3.2), 0.1);
    }
}
