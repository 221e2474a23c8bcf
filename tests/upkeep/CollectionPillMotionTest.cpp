#include "upkeep/CollectionPillLook.h"
#include "upkeep/CollectionPillMotion.h"
#include "upkeep/PillPresence.h"

#include "ui/Palette.h"

#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace {

using State = CollectionPillMotion::State;
using Shares = CollectionPillMotion::Shares;

// Puts every running motion of the pill at the time since it started, as if that had passed.
void advance(QObject &motion, int milliseconds)
{
    for (QVariantAnimation *animation : motion.findChildren<QVariantAnimation *>()) {
        if (animation->state() == QAbstractAnimation::Running)
            animation->setCurrentTime(milliseconds);
    }
}

} // namespace

TEST(CollectionPillMotion, TheSelectionEasesOverAThirdOfASecondAndTheHideModeOverAFifth)
{
    CollectionPillMotion motion(State{});
    int changes = 0;
    QObject::connect(&motion, &CollectionPillMotion::changed, [&changes] { ++changes; });

    // Selected and, together, hide mode on for a hidden collection.
    motion.moveTo({true, true, true, true});
    EXPECT_EQ(motion.shares().selected, 0);
    EXPECT_TRUE(motion.isMoving());
    advance(motion, 50);
    const Shares early = motion.shares();
    advance(motion, 100);
    const Shares half = motion.shares();
    advance(motion, 150);
    const Shares threeQuarters = motion.shares();

    // Ease-in-out: slow at the start, half-way at half the time.
    EXPECT_GT(early.selected, 0);
    EXPECT_LT(early.selected, 50.0 / 300);
    EXPECT_NEAR(half.mark, 0.5, 0.01);
    EXPECT_NEAR(half.dimmed, 0.5, 0.01);
    EXPECT_NEAR(half.marked, 0.5, 0.01);
    EXPECT_NEAR(threeQuarters.selected, 0.5, 0.01);
    EXPECT_NEAR(threeQuarters.mark, 0.87, 0.01);
    advance(motion, 200);
    EXPECT_EQ(motion.shares().mark, 1);
    EXPECT_EQ(motion.shares().dimmed, 1);
    EXPECT_LT(motion.shares().selected, 1);
    EXPECT_TRUE(motion.isMoving());
    advance(motion, 300);
    EXPECT_EQ(motion.shares().selected, 1);
    EXPECT_FALSE(motion.isMoving());
    EXPECT_GE(changes, 5);

    // The same state again moves nothing; a jump ends every motion at its end.
    motion.moveTo({true, true, true, true});
    EXPECT_FALSE(motion.isMoving());
    motion.moveTo({});
    advance(motion, 100);
    motion.jumpTo({false, false, true, false});
    EXPECT_FALSE(motion.isMoving());
    EXPECT_EQ(motion.shares().selected, 0);
    EXPECT_EQ(motion.shares().mark, 1);
}

TEST(CollectionPillMotion, ASecondChangeTurnsTheMotionFromWhereItStands)
{
    CollectionPillMotion motion(State{});
    motion.moveTo({true, false, true, false});
    advance(motion, 150);
    const Shares before = motion.shares();
    ASSERT_NEAR(before.selected, 0.5, 0.01);
    ASSERT_NEAR(before.mark, 0.87, 0.01);

    // Deselected and hide mode off again half-way.
    motion.moveTo({});
    EXPECT_TRUE(motion.isMoving());
    EXPECT_EQ(motion.shares().selected, before.selected);
    advance(motion, 1);
    EXPECT_NEAR(motion.shares().selected, before.selected, 0.01);
    EXPECT_NEAR(motion.shares().mark, before.mark, 0.01);
    advance(motion, 150);
    EXPECT_GT(motion.shares().selected, 0);
    EXPECT_LT(motion.shares().selected, before.selected);
    advance(motion, 300);
    EXPECT_EQ(motion.shares().selected, 0);
    EXPECT_EQ(motion.shares().mark, 0);
    EXPECT_FALSE(motion.isMoving());
}

// At the ends of its shares the look is the one of each state of the pill; between them, every
// colour and opacity stands between its two ends.
TEST(CollectionPillLook, EachStateHasItsLookAndTheMotionPassesBetweenThem)
{
    const QColor collection(0xEF, 0x53, 0x56);
    const QColor theme = Palette::theme2;
    auto alpha = [](const QColor &color) { return color.alphaF(); };
    auto opaque = [](QColor color) {
        color.setAlphaF(1);
        return color;
    };

    struct Case {
        const char *state;
        Shares shares;
        QColor fill;
        double fillAlpha;
        double themeAlpha;
        double outlineAlpha;
        QColor foreground;
        double dotAlpha;
        double dotOpacity;
        double markOpacity;
    };
    const Case cases[] = {
        {"not selected", {0, 0, 0, 0}, Palette::grey2A, 1.0, 0, 0, Palette::grey66, 0.5, 1, 0},
        {"selected", {1, 0, 0, 0}, Palette::grey1A, 1.0, 0.25, 0.5, Palette::white, 1.0, 1, 0},
        {"hide mode, shown", {0, 0, 1, 0}, Palette::grey2A, 1.0, 0, 0, Palette::grey66, 0.5, 0, 1.0},
        {"hide mode, hidden", {0, 1, 1, 1}, Palette::grey2A, 0.4, 0, 0, Palette::grey66, 0.5, 0, 0.4},
        {"hide mode, hidden, selected", {1, 1, 1, 1}, Palette::grey1A, 0.4, 0.25, 0.5, Palette::white, 1.0, 0, 0.8},
        {"only hidden shown, not selected", {0, 0, 1, 1}, Palette::grey2A, 1.0, 0, 0, Palette::grey66, 0.5, 0, 1.0},
        {"hidden and selected outside hide mode", {1, 0, 1, 1}, Palette::grey1A, 1.0, 0.25, 0.5, Palette::white, 1.0,
         0, 0.8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        const CollectionPillLook look = CollectionPillLook::at(c.shares, collection, theme);
        EXPECT_EQ(opaque(look.baseFill), c.fill);
        EXPECT_NEAR(alpha(look.baseFill), c.fillAlpha, 0.01);
        EXPECT_EQ(opaque(look.themeFill), theme);
        EXPECT_NEAR(alpha(look.themeFill), c.themeAlpha, 0.01);
        EXPECT_NEAR(alpha(look.outline), c.outlineAlpha, 0.01);
        EXPECT_EQ(look.foreground, c.foreground);
        EXPECT_EQ(opaque(look.dot), collection);
        EXPECT_NEAR(alpha(look.dot), c.dotAlpha, 0.01);
        EXPECT_NEAR(alpha(look.markTint), c.dotAlpha, 0.01);
        EXPECT_NEAR(look.dotOpacity, c.dotOpacity, 0.01);
        EXPECT_NEAR(look.markOpacity, c.markOpacity, 0.01);
        EXPECT_EQ(look.markedShare, c.shares.marked);
        EXPECT_EQ(look.namePlace, c.shares.mark);
    }

    // Half-way through a selection and through the hide mode's swap.
    const CollectionPillLook half = CollectionPillLook::at({0.5, 0, 0.5, 0}, collection, theme);
    EXPECT_GT(half.baseFill.red(), Palette::grey1A.red());
    EXPECT_LT(half.baseFill.red(), Palette::grey2A.red());
    EXPECT_NEAR(alpha(half.themeFill), 0.125, 0.01);
    EXPECT_NEAR(alpha(half.outline), 0.25, 0.01);
    EXPECT_GT(half.foreground.red(), Palette::grey66.red());
    EXPECT_LT(half.foreground.red(), Palette::white.red());
    EXPECT_NEAR(alpha(half.dot), 0.75, 0.01);
    EXPECT_NEAR(half.dotOpacity, 0.5, 0.01);
    EXPECT_NEAR(half.markOpacity, 0.5, 0.01);
}

// A pill that joins the bar fades in while it grows from 85 % over 0.2 s; one that leaves shrinks
// and fades out the same way and is gone only at the end. Turning round half-way starts from
// where it stands.
TEST(PillPresence, ComesAndGoesWithAFadeAndAScaleFrom85Percent)
{
    PillPresence shown(true);
    EXPECT_EQ(shown.opacity(), 1.0);
    EXPECT_EQ(shown.scale(), 1.0);
    EXPECT_FALSE(shown.isMoving());

    PillPresence presence(false);
    int gone = 0;
    QObject::connect(&presence, &PillPresence::gone, [&gone] { ++gone; });
    EXPECT_EQ(presence.opacity(), 0.0);
    EXPECT_DOUBLE_EQ(presence.scale(), PillPresence::absentScale);

    presence.enter();
    ASSERT_TRUE(presence.isMoving());
    advance(presence, 50);
    const double early = presence.share();
    advance(presence, 100);
    // Ease-in-out: slow at first, half-way at half the time.
    EXPECT_GT(early, 0.0);
    EXPECT_LT(early, 0.25);
    EXPECT_NEAR(presence.share(), 0.5, 0.01);
    EXPECT_NEAR(presence.scale(), 0.925, 0.002);
    advance(presence, PillPresence::milliseconds);
    EXPECT_FALSE(presence.isMoving());
    EXPECT_EQ(presence.opacity(), 1.0);
    EXPECT_EQ(presence.scale(), 1.0);

    presence.leave();
    EXPECT_TRUE(presence.isLeaving());
    advance(presence, 100);
    const double halfOut = presence.share();
    EXPECT_NEAR(halfOut, 0.5, 0.01);
    EXPECT_EQ(gone, 0);
    // Back in before it had gone: from where it stands, not from nothing.
    presence.enter();
    EXPECT_FALSE(presence.isLeaving());
    EXPECT_DOUBLE_EQ(presence.share(), halfOut);
    advance(presence, 1);
    EXPECT_GE(presence.share(), halfOut);
    advance(presence, PillPresence::milliseconds);
    EXPECT_EQ(presence.share(), 1.0);
    EXPECT_EQ(gone, 0);

    presence.leave();
    advance(presence, PillPresence::milliseconds);
    EXPECT_EQ(presence.opacity(), 0.0);
    EXPECT_EQ(gone, 1);
}
