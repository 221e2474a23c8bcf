/*
 * Checks the scroll indicator from the bare model up to a real scroll area. The model takes an
 * offset, a visible and a content extent and a flag for scrolls made by the user, and derives the
 * thumb and the back-to-top button from them. The store hands out one model per section name. The
 * probe feeds a model from the scroll area around its host widget and carries the model's jump
 * back to the scroll bar. Timed changes are polled with waitUntil.
 */
#include "browser/screen/ScrollIndicator.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

TEST(ScrollIndicatorModel, ContentThatFitsHidesEverything)
{
    struct Case {
        double visible;
        double content;
    };
    // One point of overflow, a viewport without extent and content shorter than the viewport all
    // count as nothing to scroll.
    for (const Case c : {Case{100, 101}, Case{0, 500}, Case{100, 50}}) {
        ScrollIndicatorModel model;
        // Two user scrolls bring the thumb up first; without them a model that never showed
        // anything would pass the checks below.
        model.updateScroll(true, 0, 100, 1000);
        model.updateScroll(true, 50, 100, 1000);
        ASSERT_TRUE(model.isVisible());
        model.updateScroll(true, 10, c.visible, c.content);
        EXPECT_FALSE(model.isVisible()) << c.visible << " " << c.content;
        EXPECT_FALSE(model.showsJumpToTop());
        EXPECT_EQ(model.thumbRatio(), 1.0);
    }
}

TEST(ScrollIndicatorModel, ThumbShowsOnUserScrollsAndFades)
{
    ScrollIndicatorModel model;
    model.updateScroll(false, 300, 100, 1000);
    EXPECT_FALSE(model.isVisible());
    // The fraction divides by the scrollable distance, 1000 - 100 = 900, while the thumb ratio is
    // visible over content, 100 / 1000.
    EXPECT_DOUBLE_EQ(model.fraction(), 300.0 / 900.0);
    EXPECT_DOUBLE_EQ(model.thumbRatio(), 0.1);

    model.updateScroll(true, 2000, 100, 1000); // overscroll stays inside the track
    EXPECT_EQ(model.fraction(), 1.0);
    EXPECT_TRUE(model.isVisible());
    EXPECT_TRUE(waitUntil([&] { return !model.isVisible(); }, 10000));
}

TEST(ScrollIndicatorModel, BackToTopOfferedWhenScrollingUpFarDown)
{
    ScrollIndicatorModel model;
    model.updateScroll(true, 300, 100, 5000);
    model.updateScroll(true, 600, 100, 5000);
    EXPECT_FALSE(model.showsJumpToTop()); // scrolling down
    model.updateScroll(true, 500, 100, 5000);
    EXPECT_TRUE(model.showsJumpToTop());
    EXPECT_TRUE(model.isJumpHidePending());
    model.updateScroll(false, 500, 100, 6000); // a size change far down leaves it
    EXPECT_TRUE(model.showsJumpToTop());
    model.updateScroll(false, 150, 100, 6000); // within two screens: gone at once
    EXPECT_FALSE(model.showsJumpToTop());

    model.updateScroll(true, 600, 100, 5000);
    model.updateScroll(true, 400, 100, 5000);
    ASSERT_TRUE(model.showsJumpToTop());
    int scrolled = 0;
    // The model does not move the view itself: the jump calls this callback and takes the button
    // down together with its pending hide.
    model.setScrollToTop([&] { ++scrolled; });
    model.jumpToTop();
    EXPECT_EQ(scrolled, 1);
    EXPECT_FALSE(model.showsJumpToTop());
    EXPECT_FALSE(model.isJumpHidePending());
}

TEST(ScrollIndicatorStore, MakesEachSectionsModelOnce)
{
    ScrollIndicatorStore store;
    ScrollIndicatorModel &first = store.model(ScrollIndicatorStore::resultSectionID(2));
    EXPECT_EQ(&store.model("search_2"), &first);
    EXPECT_NE(&store.model(ScrollIndicatorStore::treeSectionID(2)), &first);
    EXPECT_TRUE(store.contains("group_2"));
}

TEST(ScrollViewProbe, FollowsTheScrollAreaAndScrollsItToTheTop)
{
    QScrollArea area;
    area.resize(200, 100);
    auto *content = new QWidget;
    content->setFixedSize(180, 1000);
    area.setWidget(content);
    area.show();
    ScrollIndicatorModel model;
    // Declared after the area so that it is destroyed first; the area owns the content and would
    // otherwise delete this stack widget as its child.
    QWidget probeHost(content);
    ScrollViewProbe probe(&probeHost, &model);
    ASSERT_TRUE(probe.isAttached());
    ASSERT_TRUE(waitUntil([&] { return model.thumbRatio() < 1.0; }));
    EXPECT_FALSE(model.isVisible()); // the first measurement

    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    ASSERT_TRUE(waitUntil([&] { return model.fraction() == 1.0; }));
    EXPECT_TRUE(model.isVisible());

    // No callback is set here, so the jump can reach the scroll bar only through the probe.
    model.jumpToTop();
    EXPECT_TRUE(waitUntil([&] { return area.verticalScrollBar()->value() == 0; }, 10000));
}

TEST(ScrollViewProbe, GivesUpAfterTwentyRetriesOutsideAScrollArea)
{
    QWidget loose;
    ScrollIndicatorModel model;
    ScrollViewProbe probe(&loose, &model);
    EXPECT_FALSE(probe.isAttached());
    EXPECT_TRUE(waitUntil([&] { return probe.attachAttempts() == ScrollViewProbe::maxAttachAttempts; }, 10000));
    // The count has just reached its limit; this pause gives one retry too many the time to show
    // up.
    QTest::qWait(120);
    EXPECT_EQ(probe.attachAttempts(), ScrollViewProbe::maxAttachAttempts);
    EXPECT_FALSE(probe.isAttached());
}
