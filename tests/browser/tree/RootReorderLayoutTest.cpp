#include "browser/tree/RootReorderLayout.h"

#include <gtest/gtest.h>

namespace {

const std::vector<double> fourRows{30, 30, 30, 30};

} // namespace

TEST(RootReorderLayout, StacksRowsAtTheirNaturalTopsWithoutADrag)
{
    EXPECT_EQ(RootReorderLayout{}.tops({30, 20, 50}, 10), (std::vector<double>{10, 40, 60}));
    // A single row never moves, whatever the drag says.
    const RootReorderLayout single{0, 1, 40};
    EXPECT_EQ(single.tops({30}), (std::vector<double>{0}));
    // A dragged index out of range places every row naturally.
    const RootReorderLayout outOfRange{4, 0, 40};
    EXPECT_EQ(outOfRange.tops(fourRows), (std::vector<double>{0, 30, 60, 90}));
}

TEST(RootReorderLayout, OpensTheGapWhereTheDraggedRowLands)
{
    struct Case {
        int dragging;
        std::optional<int> target;
        double offset;
        std::vector<double> tops;
    };
    const Case cases[] = {
        // Row 1 to insertion position 3: rows 0 and 2 close up, the gap takes 60 to 90.
        {1, 3, 12, {0, 42, 30, 90}},
        // Over its own place (3 = from + 1 for row 2, and 1 = from for row 1): nothing moves.
        {2, 3, -5, {0, 30, 55, 90}},
        {1, 1, 0, {0, 30, 60, 90}},
        // Without a target the row stays over its own place.
        {1, std::nullopt, 7, {0, 37, 60, 90}},
        // To the top: the gap opens before every other row.
        {3, 0, -80, {30, 60, 90, 10}},
        // Beyond the last row, and past the count: the gap opens after the last other row.
        {0, 4, 95, {95, 0, 30, 60}},
        {0, 9, 95, {95, 0, 30, 60}},
        // A negative target is the top.
        {2, -1, 0, {30, 60, 60, 90}},
    };
    for (const Case &c : cases) {
        const RootReorderLayout layout{c.dragging, c.target, c.offset};
        EXPECT_EQ(layout.tops(fourRows), c.tops) << "dragging " << c.dragging << " to " << c.target.value_or(-99);
    }
}

TEST(RootReorderLayout, GapTakesTheDraggedRowsOwnHeight)
{
    // Row 0 (50 high) dragged below row 1 (20 high): row 1 moves up to 0 and the 50-high gap
    // follows it; row 2 lands below the gap.
    const RootReorderLayout layout{0, 2, 0};
    EXPECT_EQ(layout.tops({50, 20, 10}), (std::vector<double>{0, 0, 70}));
}
