#include "ui/PopoverFrame.h"

#include <QLabel>

#include <gtest/gtest.h>

TEST(PopoverFrame, StaysOnTheScreenWithItsArrowAtTheAnchor)
{
    // A 140 x 112 colour picker card with 8 px corners on a 1280 x 900 screen.
    const QRect screen(0, 0, 1280, 900);
    const QSize card(140, 112);
    const int h = card.height() + PopoverFrame::arrowHeight;
    using P = PopoverFrame::Placement;
    const struct {
        const char *name;
        QRect anchor;
        P expected;
    } cases[] = {
        // Room on both sides: centred under the anchor, the arrow in the middle.
        {"middle", {500, 100, 90, 28}, {{475, 128, 140, h}, 70, true}},
        // The first pill of a window at x = 0: pushed right to the margin, the arrow still
        // under the pill's centre (x 8 + 45 = 53 on screen, 49 in the frame).
        {"left edge", {8, 100, 90, 28}, {{4, 128, 140, h}, 49, true}},
        {"right edge", {1200, 100, 78, 28}, {{1136, 128, 140, h}, 103, true}},
        // A pill so near the corner that its centre lies beside the rounded corner: the arrow
        // stops where the corner begins.
        {"corner", {0, 100, 6, 28}, {{4, 128, 140, h}, 16, true}},
        // No room below: above the anchor, the arrow on the bottom edge.
        {"bottom", {500, 840, 90, 28}, {{475, 840 - h, 140, h}, 70, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const P placed = PopoverFrame::place(c.anchor, card, screen, 8);
        EXPECT_EQ(placed, c.expected) << placed.frame.x() << "," << placed.frame.y() << " arrow " << placed.arrowCenterX;
        EXPECT_TRUE(screen.contains(placed.frame));
    }
}

TEST(PopoverFrame, TheOutlineHoldsTheArrowTipAndTheCard)
{
    const PopoverFrame::Placement below{{0, 0, 140, 120}, 49, true};
    const QPainterPath up = PopoverFrame::outline(below, 8);
    EXPECT_TRUE(up.contains(QPointF(49, 2)));   // just under the tip
    EXPECT_FALSE(up.contains(QPointF(30, 2)));  // beside the arrow, above the card
    EXPECT_TRUE(up.contains(QPointF(70, 60)));
    const PopoverFrame::Placement above{{0, 0, 140, 120}, 70, false};
    const QPainterPath down = PopoverFrame::outline(above, 8);
    EXPECT_TRUE(down.contains(QPointF(70, 118)));
    EXPECT_FALSE(down.contains(QPointF(30, 118)));
}
