#include "BrowserFixture.h"
#include "browser/screen/ScrollTargetFollower.h"

#include <gtest/gtest.h>

TEST(ScrollTargetFollower, ANewTargetIsScrolledToOnceAndClearedAfterItsScroll)
{
    BrowserFixture f;
    QList<QUuid> scrolls;
    bool listShown = true;
    ScrollTargetFollower follower(*f.state, [&](const QUuid &id) {
        scrolls.append(id);
        return listShown;
    });
    const QUuid row = QUuid::createUuid();
    f.state->tree().setScrollTarget(row);
    follower.follow();
    follower.follow(); // the rows made again do not scroll again
    EXPECT_EQ(scrolls, QList<QUuid>{row});
    EXPECT_TRUE(f.state->tree().scrollTarget());
    ASSERT_TRUE(waitUntil([&] { return !f.state->tree().scrollTarget(); }));
    follower.follow();
    EXPECT_EQ(scrolls.size(), 1);

    // The same row asked for again is scrolled to again.
    f.state->tree().setScrollTarget(row);
    follower.follow();
    EXPECT_EQ(scrolls.size(), 2);

    // A newer target before the clearing wins; its own clearing follows.
    const QUuid other = QUuid::createUuid();
    f.state->tree().setScrollTarget(other);
    follower.follow();
    EXPECT_EQ(scrolls.last(), other);
    ASSERT_TRUE(waitUntil([&] { return !f.state->tree().scrollTarget(); }));

    // No list to scroll: the target stays for when one is shown.
    listShown = false;
    f.state->tree().setScrollTarget(row);
    follower.follow();
    QTest::qWait(2 * ScrollTargetFollower::clearDelayMs);
    EXPECT_EQ(f.state->tree().scrollTarget(), row);
}

TEST(ScrollTargetFollower, TheTargetFrameBecomesItsOffsetFromTheReferenceLine)
{
    BrowserFixture f;
    ScrollTargetFollower follower(*f.state, [](const QUuid &) { return true; });
    EXPECT_EQ(ScrollTargetFollower::referenceHeight(1000.), 500);
    EXPECT_EQ(ScrollTargetFollower::referenceHeight(std::nullopt), 300); // no screen
    f.state->setCurrentScrollPosition(40);
    follower.reportTargetFrame(QRectF(0, 380, 200, 40), 300); // mid y 400
    EXPECT_EQ(f.state->targetScrollOffset(), 60.);
    follower.reportTargetFrame(std::nullopt, 300); // no row is the target
    EXPECT_FALSE(f.state->targetScrollOffset());
}
