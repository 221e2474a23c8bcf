#include "../TreeOpsFixture.h"
#include "Animations.h"
#include "browser/tree/TreeRowsBuilder.h"
#include "browser/tree/views/TreeListView.h"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// A collection drawn as the browser screen draws it: the rows are built from the state after
// each change, the tree's motions reach the list, and the list's clock is the test's.
// "lib" (open): "1 big" (10,000 indexed files, not loaded), "2 small" (10 files, loaded, closed),
// "3 after".
struct DrawnTree : TreeOpsFixture {
    LightweightNode root = folderRow(dir.makeDir("lib"));
    LightweightNode big = folderRow(dir.makeDir("lib/1 big"));
    LightweightNode small = folderRow(dir.makeDir("lib/2 small"));
    LightweightNode after = folderRow(dir.makeDir("lib/3 after"));
    qint64 now = 0;
    TreeListView view{settings};

    DrawnTree()
    {
        QList<FileInfo> files;
        for (int i = 0; i < 10000; ++i)
            files.append(indexedFile(QStringLiteral("%1/Loop %2.wav").arg(big.path).arg(i, 5, 10, QChar(u'0'))));
        index->filesByFolder.insert(big.path, files);
        state->tree().setRootNodes({root});
        QList<LightweightNode> smallFiles;
        for (int i = 0; i < 10; ++i)
            smallFiles.append(fileRow(small.path + QStringLiteral("/Kick %1.wav").arg(i)));
        state->tree().setNodeChildren({{root.id, {big, small, after}}, {small.id, smallFiles}});
        state->tree().setExpandedFolders({root.id});
        QObject::connect(tree.get(), &BrowserTree::expansionAnimated, &view, &TreeListView::animateExpansion);
        view.setMotionClock([this] { return now; });
        view.resize(320, 600);
        view.show();
        draw();
    }

    void draw() { view.setRows(TreeRowsBuilder::build(TreeRowsInput::live(*state))); }
    bool isExpanded(const LightweightNode &node) const { return state->tree().expandedFolders().contains(node.id); }
    // A click, and the check on disk of a folder it opens.
    void click(const LightweightNode &node)
    {
        tree->handleNodeTap(node, false, false, false);
        runJobs();
    }
    // Where the row is drawn at that time.
    double topAt(const LightweightNode &node, qint64 ms)
    {
        now = ms;
        view.advanceMotion();
        return view.rowRect(node.id)->top();
    }
};

} // namespace

TEST(FolderMotion, ALoadedFolderOpensAndClosesInAQuarterSecondWhileItsStateChangesAtOnce)
{
    DrawnTree t;
    const double closedTop = t.view.rowRect(t.after.id)->top();
    ASSERT_DOUBLE_EQ(closedTop, t.view.rowRect(t.small.id)->bottom());
    const size_t closedRows = t.view.rows().size();

    t.click(t.small);
    EXPECT_TRUE(t.isExpanded(t.small)); // the motion is only drawn
    t.draw();
    ASSERT_EQ(t.view.rows().size(), closedRows + 10);
    double height = 0;
    for (const TreeRow &row : t.view.rows())
        height += row.level == 2 ? TreeRowGeometry::height(row) : 0;

    EXPECT_DOUBLE_EQ(t.topAt(t.after, 0), closedTop);
    EXPECT_NEAR(t.topAt(t.after, 125), closedTop + height / 2, 1);
    EXPECT_TRUE(t.view.isMoving());
    EXPECT_DOUBLE_EQ(t.topAt(t.after, 250), closedTop + height);
    EXPECT_FALSE(t.view.isMoving());

    t.now = 1000;
    t.click(t.small);
    EXPECT_FALSE(t.isExpanded(t.small));
    t.draw();
    EXPECT_EQ(t.view.rows().size(), closedRows);
    EXPECT_DOUBLE_EQ(t.topAt(t.after, 1000), closedTop + height);
    EXPECT_NEAR(t.topAt(t.after, 1125), closedTop + height / 2, 1);
    EXPECT_DOUBLE_EQ(t.topAt(t.after, 1250), closedTop);
    EXPECT_FALSE(t.view.isMoving());
}

TEST(FolderMotion, AFirstOpeningOfTenThousandFilesMovesOnlyWhatFitsOnScreen)
{
    DrawnTree t;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t.view));
    const double bigBottom = t.view.rowRect(t.big.id)->bottom();
    const double room = t.view.viewport()->height() - bigBottom;

    // The screen draws the first batch at 0 and the whole folder at 100 ms.
    double at100 = 0;
    int batches = 0;
    QObject::connect(t.tree.get(), &BrowserTree::childrenApplied, [&](const QUuid &id) {
        if (id != t.big.id || ++batches > 2)
            return;
        if (batches == 1) {
            EXPECT_TRUE(t.isExpanded(t.big));
            EXPECT_LE(t.state->tree().nodeChildren().value(t.big.id).size(), BrowserTree::firstBatchLimit);
            t.draw();
            EXPECT_DOUBLE_EQ(t.topAt(t.small, 0), bigBottom);
            at100 = t.topAt(t.small, 100);
        } else {
            // The whole folder replaces the first batch while the rows move: they go on from
            // where they stand, down to the bottom of the visible area and no further.
            EXPECT_EQ(t.state->tree().nodeChildren().value(t.big.id).size(), 10000);
            t.draw();
            EXPECT_DOUBLE_EQ(t.topAt(t.small, 100), at100);
        }
    });
    t.tree->handleNodeTap(t.big, false, false, false);
    t.draw();
    EXPECT_FALSE(t.isExpanded(t.big)); // loading
    t.runJobs();
    ASSERT_EQ(batches, 2);
    EXPECT_GT(at100, bigBottom);
    EXPECT_LT(at100, bigBottom + room / 2);
    EXPECT_NEAR(t.topAt(t.small, 125), bigBottom + room / 2, 1);
    t.view.viewport()->repaint();
    EXPECT_LT(t.view.rowsPaintedInLastPaint(), 40); // the visible rows only
    EXPECT_NEAR(t.topAt(t.small, 249), bigBottom + room, 1);
    EXPECT_GT(t.topAt(t.small, 250), bigBottom + 10000 * 20.0);
    EXPECT_FALSE(t.view.isMoving());
}

TEST(FolderMotion, QuickClicksTurnTheMotionAroundAndLeaveNoRowOffset)
{
    DrawnTree t;
    const double closedTop = t.view.rowRect(t.after.id)->top();
    // Open, close, open, close in quick turns: each click turns the rows around where they stand.
    const qint64 clicks[] = {0, 60, 90, 120};
    for (int i = 0; i < 4; ++i) {
        const qint64 at = clicks[i];
        const double before = t.topAt(t.after, at);
        t.click(t.small);
        t.draw();
        EXPECT_DOUBLE_EQ(t.topAt(t.after, at), before) << "click " << i;
        const bool opening = i % 2 == 0;
        EXPECT_EQ(t.topAt(t.after, at + 25) > before, opening) << "click " << i;
    }
    EXPECT_FALSE(t.isExpanded(t.small));
    t.topAt(t.after, 1000);
    EXPECT_FALSE(t.view.isMoving());
    EXPECT_DOUBLE_EQ(t.view.rowRect(t.after.id)->top(), closedTop);
    EXPECT_DOUBLE_EQ(t.view.rowRect(t.small.id)->bottom(), closedTop);
}

TEST(FolderMotion, AWheelTurnWhileABigFolderOpensShowsItsRowsDownToTheBottomInEveryFrame)
{
    DrawnTree t;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t.view));
    t.click(t.big);
    t.runJobs();
    t.draw();
    ASSERT_TRUE(t.view.isMoving());

    // Frames every 8 ms, and one right after each wheel notch down: two at 100 ms, then 110 and
    // 150 ms. Before the turn the rows after the folder slide down over empty background; from
    // the turn on, rows are drawn down to the bottom of the visible area, the row after the
    // folder's rows never comes back up into view, and no frame timer is left running.
    const qint64 notches[] = {100, 100, 110, 150};
    const double bottom = t.view.viewport()->height();
    double lowest = t.view.rowRect(t.small.id)->top();
    bool turned = false;
    auto checkFrame = [&](qint64 ms) {
        SCOPED_TRACE(ms);
        const double top = std::min(t.view.rowRect(t.small.id)->top(), bottom);
        EXPECT_GE(top, lowest);
        lowest = std::max(lowest, top);
        if (!turned)
            return;
        for (double y = 0.5; y < bottom; y += 10)
            EXPECT_GE(t.view.rowIndexAt(QPointF(160, y)), 0) << "no row at " << y;
    };
    for (qint64 ms = 0; ms <= 260; ms += 2) {
        if (ms % 8 == 0) {
            t.topAt(t.small, ms);
            checkFrame(ms);
        }
        for (const qint64 at : notches) {
            if (at != ms)
                continue;
            const QPointF pointer(160, 100);
            QWheelEvent wheel(pointer, t.view.viewport()->mapToGlobal(pointer), {}, {0, -120}, Qt::NoButton, {},
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(t.view.viewport(), &wheel);
            turned = true;
            checkFrame(ms);
        }
    }
    EXPECT_FALSE(t.view.isMoving());
    EXPECT_TRUE(runningMotions(&t.view).isEmpty());
    EXPECT_EQ(t.view.scrollOffset(), 4 * 60.0);
}

TEST(FolderMotion, AWheelTurnUpWhileABigFolderOpensNeverCoversItsRowsAgain)
{
    // A short list with "2 small" open, scrolled so that the big folder's row is the first one
    // seen: the wheel can turn it up.
    DrawnTree t;
    t.state->tree().setExpandedFolders({t.root.id, t.small.id});
    t.draw();
    t.view.resize(320, 200);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t.view));
    const double bigBottom = t.view.rowRect(t.big.id)->bottom();
    t.view.setScrollOffset(bigBottom - 20);
    ASSERT_GT(t.view.scrollOffset(), 0);
    t.click(t.big);
    t.runJobs();
    t.draw();
    ASSERT_TRUE(t.view.isMoving());

    // The band's bottom edge, where the row after the folder's rows is drawn, in the list's own
    // coordinates, every 2 ms, with a wheel notch up at 100 ms: it only moves down.
    const auto bandBottom = [&](qint64 ms) { return t.topAt(t.small, ms) + t.view.scrollOffset(); };
    double lowest = bandBottom(0);
    for (qint64 ms = 2; ms < 250; ms += 2) {
        SCOPED_TRACE(ms);
        if (ms == 100) {
            const QPointF pointer(160, 100);
            QWheelEvent wheel(pointer, t.view.viewport()->mapToGlobal(pointer), {}, {0, 120}, Qt::NoButton, {},
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(t.view.viewport(), &wheel);
            ASSERT_EQ(t.view.scrollOffset(), 0);
        }
        const double bottom = bandBottom(ms);
        EXPECT_GE(bottom, lowest);
        lowest = std::max(lowest, bottom);
    }
    EXPECT_GT(t.topAt(t.small, 250), t.view.viewport()->height());
    EXPECT_FALSE(t.view.isMoving());
}
