/*
 * Checks that dragging a root row moves the right bookmark even when the drawn rows and the
 * collection's stored list differ. A table covers the translation alone, from a landing position
 * counted in drawn rows to a move within the full list. The other tests report row mid-points,
 * send drag reports through handleRootDrag and read the bookmark order back from the settings
 * after the release. The mid-points have to be reported before the drag, because the landing
 * position is worked out against them.
 */
#include "TreeOpsFixture.h"

#include "platform/Bookmark.h"

#include <gtest/gtest.h>

using RootMove = BrowserTree::RootMove;

TEST(RootReorder, DrawnLandingPositionsMapOntoTheCollectionsFullRootList)
{
    struct Case {
        const char *what;
        QList<int> drawn;
        int dragged;
        // An insertion position among the drawn rows, counted with the dragged row still in place:
        // 0 is above the first row and drawn.size() is below the last.
        int landing;
        std::optional<RootMove> expected;
    };
    // A landing position names the drawn root to insert before: with 0, 2, 3 drawn, landing 1
    // means before root 2, so dragging root 3 gives {3, 2}. Below the last drawn root the place is
    // one past it, 3 + 1 = 4.
    const Case cases[] = {
        {"all drawn, down", {0, 1, 2, 3}, 1, 3, RootMove{1, 3}},
        {"all drawn, to the top", {0, 1, 2, 3}, 3, 0, RootMove{3, 0}},
        {"all drawn, to the end", {0, 1, 2, 3}, 0, 4, RootMove{0, 4}},
        {"over its own place", {0, 1, 2, 3}, 2, 2, std::nullopt},
        {"just below itself", {0, 1, 2, 3}, 2, 3, std::nullopt},
        // Root 1 is hidden: drawn are 0, 2, 3.
        {"below the last drawn root", {0, 2, 3}, 2, 3, RootMove{2, 4}},
        {"above the first drawn root", {0, 2, 3}, 3, 0, RootMove{3, 0}},
        {"up past a hidden root", {0, 2, 3}, 3, 1, RootMove{3, 2}},
        {"down past a hidden root", {0, 2, 3}, 0, 2, RootMove{0, 3}},
        {"just below itself, a hidden root after it", {0, 2, 3}, 0, 1, std::nullopt},
        {"landing out of range", {0, 2, 3}, 0, 9, RootMove{0, 4}},
        {"not drawn", {0, 2, 3}, 1, 0, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(BrowserTree::rootMoveInCollection(c.drawn, c.dragged, c.landing), c.expected);
    }
}

namespace {

// Collection A with the given root bookmarks; each real folder is made on disk.
struct RootsFixture : TreeOpsFixture {
    QStringList folders;

    // The extra bookmarks go in front, so they shift a folder's place in the collection but not
    // its number in folders.
    explicit RootsFixture(const QList<QByteArray> &extra = {}, int count = 4)
    {
        QList<QByteArray> bookmarks = extra;
        for (int i = 0; i < count; ++i) {
            folders.append(dir.makeDir(QStringLiteral("root %1").arg(i)));
            bookmarks.append(Bookmark::create(folders.last()).data);
        }
        settings.setBookmarks({BookmarkGroup{a, "A", bookmarks, "EF5356"}, BookmarkGroup{b, "B", {}, "EF5356"}});
        state->tree().setRootNodes(state->rebuildRootNodes());
    }

    // The number is the order in which the folder was made, so it names the same root after a
    // move.
    LightweightNode root(int i) const { return *state->findNode(folders.at(i)); }
    // The drawn roots report their mid-points, 30 apart.
    void draw(const QList<int> &shown)
    {
        double y = 15;
        // New mid-points are added to those already reported; a test that redraws the rows clears
        // them first.
        QHash<QUuid, double> midYs = state->tree().rootNodeMidYs();
        for (int i : shown) {
            midYs.insert(root(i).id, y);
            y += 30;
        }
        state->tree().setRootNodeMidYs(midYs);
    }
    QStringList order() const
    {
        QStringList paths;
        for (const QByteArray &data : settings.bookmarks().first().paths)
            paths.append(Bookmark::storedPath(data).value_or("?"));
        return paths;
    }
    void drag(int i, double pointerY)
    {
        tree->handleRootDrag(root(i).id, pointerY, 5, true);
        tree->handleRootDrag(root(i).id, pointerY, 5, false);
    }
};

} // namespace

TEST(RootReorder, DragReportsSetTheLandingPositionAgainstTheMidPoints)
{
    RootsFixture f;
    f.draw({0, 1, 2, 3});
    // 80 is past the mid-points 15, 45 and 75 but not 105, so the row lands at position 3.
    f.tree->handleRootDrag(f.root(1).id, 80, 40, true);
    EXPECT_EQ(f.state->tree().draggingRootId(), f.root(1).id);
    EXPECT_EQ(f.state->tree().rootDragOffsetY(), 40);
    EXPECT_EQ(f.state->tree().rootDragTargetIndex(), 3);
    f.tree->handleRootDrag(f.root(1).id, -50, -100, true);
    EXPECT_EQ(f.state->tree().rootDragTargetIndex(), 0);
    f.tree->handleRootDrag(f.root(1).id, 500, 400, true);
    EXPECT_EQ(f.state->tree().rootDragTargetIndex(), 4);

    f.tree->handleRootDrag(f.root(1).id, 500, 400, false);
    EXPECT_EQ(f.order(), (QStringList{f.folders[0], f.folders[2], f.folders[3], f.folders[1]}));
    EXPECT_EQ(f.state->tree().rootNodes().last().path, f.folders[1]);
    EXPECT_FALSE(f.state->tree().draggingRootId());
    EXPECT_FALSE(f.state->tree().rootDragTargetIndex());
    EXPECT_EQ(f.state->tree().rootDragOffsetY(), 0);
}

TEST(RootReorder, ReleasingOverItsOwnPlaceOrWithoutADragOnlyResets)
{
    RootsFixture f;
    f.draw({0, 1, 2, 3});
    const QStringList before = f.order();
    f.drag(1, 40);  // lands at 1: its own place
    f.drag(1, 70);  // lands at 2: just below itself
    EXPECT_EQ(f.order(), before);
    f.tree->handleRootDrag(QUuid::createUuid(), 0, 0, false);
    EXPECT_EQ(f.order(), before);
    EXPECT_FALSE(f.state->tree().rootDragTargetIndex());
}

TEST(RootReorder, HiddenRootsNeverMakeTheWrongRootMove)
{
    RootsFixture f;
    f.hidden.setHidden(true, {f.folders[1]});
    f.draw({0, 2, 3}); // root 1 is hidden: no row, no mid-point
    // The mid-points are 15, 45 and 75, so 200 gives landing 3, which becomes place 4 in the full
    // list. Read as a full-list place, 3 would be just below root 2 and nothing would move.
    f.drag(2, 200);    // below root 3
    EXPECT_EQ(f.order(), (QStringList{f.folders[0], f.folders[1], f.folders[3], f.folders[2]}));

    f.state->tree().setRootNodeMidYs({});
    f.draw({0, 3, 2});
    f.drag(2, 0); // to the top
    EXPECT_EQ(f.order(), (QStringList{f.folders[2], f.folders[0], f.folders[1], f.folders[3]}));
}

TEST(RootReorder, RootsWithoutARowNeverMakeTheWrongRootMove)
{
    // The first bookmark names no folder: it has no row, so row positions are one behind.
    RootsFixture f({QByteArray("not a bookmark")}, 3);
    ASSERT_EQ(f.state->tree().rootNodes().size(), 3);
    f.draw({0, 1, 2});
    // Folder 2 is row 2 but bookmark 3, and it lands before bookmark 1. Row numbers used directly
    // would move bookmark 2, which is folder 1, ahead of the unreadable entry.
    f.drag(2, 0);
    const QList<QByteArray> paths = f.settings.bookmarks().first().paths;
    ASSERT_EQ(paths.size(), 4);
    EXPECT_EQ(paths.at(0), QByteArray("not a bookmark"));
    EXPECT_EQ(Bookmark::storedPath(paths.at(1)), f.folders[2]);
    EXPECT_EQ(Bookmark::storedPath(paths.at(2)), f.folders[0]);
}
