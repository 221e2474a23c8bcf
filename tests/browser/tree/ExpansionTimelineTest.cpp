#include "browser/tree/ExpansionTimeline.h"

#include <gtest/gtest.h>

TEST(ExpansionTimeline, OpensAndClosesOverAQuarterSecondEasedInAndOut)
{
    struct Case {
        qint64 ms;
        double opening; // share open of a run that opens at 0
        bool finished;
    };
    const Case cases[] = {
        {0, 0.0, false},
        {125, 0.5, false},
        {250, 1.0, true},
        {400, 1.0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ms);
        const ExpansionTimeline opening(true, 1000);
        const ExpansionTimeline closing(false, 1000);
        EXPECT_NEAR(opening.share(1000 + c.ms), c.opening, 1e-4);
        EXPECT_NEAR(closing.share(1000 + c.ms), 1.0 - c.opening, 1e-4);
        EXPECT_EQ(opening.isFinished(1000 + c.ms), c.finished);
        EXPECT_EQ(closing.isFinished(1000 + c.ms), c.finished);
    }
    // Slow at both ends, fast in the middle, and symmetric about the middle.
    const ExpansionTimeline opening(true, 0);
    EXPECT_LT(opening.share(25), 0.05);
    EXPECT_GT(opening.share(150) - opening.share(100), 0.25);
    EXPECT_NEAR(opening.share(60) + opening.share(190), 1.0, 1e-4);
    EXPECT_DOUBLE_EQ(opening.shownHeight(700, 125), opening.share(125) * 700);
    EXPECT_EQ(opening.share(-50), 0.0); // a clock read before the start
}

TEST(ExpansionTimeline, TurnedAroundItRetracesItsWayFromWhereItStands)
{
    ExpansionTimeline timeline(true, 0);
    const double at100 = timeline.share(100);
    timeline.setOpening(false, 100);
    EXPECT_DOUBLE_EQ(timeline.share(100), at100); // no jump
    const ExpansionTimeline reference(true, 0);
    EXPECT_NEAR(timeline.share(150), reference.share(50), 1e-9);
    EXPECT_FALSE(timeline.isFinished(199));
    EXPECT_EQ(timeline.share(200), 0.0);
    EXPECT_TRUE(timeline.isFinished(200));
    EXPECT_EQ(timeline.share(500), 0.0);

    // The same direction again changes nothing; turned once more it opens from where it stands.
    ExpansionTimeline again(true, 0);
    again.setOpening(true, 100);
    EXPECT_NEAR(again.share(125), 0.5, 1e-4);
    again.setOpening(false, 125);
    again.setOpening(true, 175);
    EXPECT_NEAR(again.share(175), reference.share(75), 1e-9);
    EXPECT_FALSE(again.isFinished(349));
    EXPECT_NEAR(again.share(350), 1.0, 1e-9);
    EXPECT_TRUE(again.isFinished(350));
}
