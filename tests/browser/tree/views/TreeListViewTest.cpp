/*
 * Drives a tree list through its real input path and checks what it reports and where it draws.
 * Hand-built rows go in through setRows, synthetic Qt events go to the viewport, and signal spies
 * and row rectangles give the result. Row ids tie everything together: copies of a row with the
 * same id stand for one node across successive setRows calls. The motion tests replace the list's
 * clock with a local variable and need a fixed order: announce the expansion, set the new rows,
 * move the clock, then call advanceMotion before looking at positions.
 */
#include "platform/Defaults.h"
#include "TempDir.h"
#include "browser/tree/views/TreeListView.h"
#include "settings/UserSettings.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Each call makes a fresh id, so two calls with the same name give two different nodes. To show
// one node in another state, copy the returned row and change the copy. Without a rootId the row
// becomes its own root.
TreeRow nodeRow(const QString &name, bool isDirectory, int level, const QUuid &rootId = {})
{
    TreeRow row;
    row.node.id = QUuid::createUuid();
    row.node.name = name;
    row.node.path = QStringLiteral("/Samples/") + name;
    row.node.isDirectory = isDirectory;
    row.level = level;
    row.indent = level;
    row.rootId = rootId.isNull() ? row.node.id : rootId;
    return row;
}

TreeRow folderRow(const QString &name, int level = 0, const QUuid &rootId = {})
{
    return nodeRow(name, true, level, rootId);
}

// The default level is 1 but the default root is the row itself, so a file meant to sit under a
// root must be given that root's id.
TreeRow fileRow(const QString &name, int level = 1, const QUuid &rootId = {})
{
    return nodeRow(name, false, level, rootId);
}

// A root open on `above` files, then folder F holding `inside` files and, `withBelow`, folder G
// after it: the rows with F open and with F closed.
struct FolderNearTheEnd {
    // The expanded copy of F. It shares its id with the closed copy, so it finds the folder's row
    // in either list.
    TreeRow folder;
    // Filled only when `withBelow` is true; otherwise it stays a default row that is in neither
    // list.
    TreeRow below;
    std::vector<TreeRow> open;
    std::vector<TreeRow> closed;
};

// Builds both lists from the same row objects, so a switch from one to the other reads as one
// folder opening or closing. With 20 above, 20 inside and a row below, closed has 1 + 20 + 1 + 1 =
// 23 rows and open has 43.
FolderNearTheEnd folderNearTheEnd(int above, int inside, bool withBelow)
{
    TreeRow root = folderRow(QStringLiteral("Root"));
    root.isExpanded = true;
    FolderNearTheEnd rows;
    rows.closed.push_back(root);
    for (int i = 0; i < above; ++i)
        rows.closed.push_back(fileRow(QStringLiteral("r%1.wav").arg(i), 1, root.node.id));
    rows.folder = folderRow(QStringLiteral("F"), 1, root.node.id);
    // Copied before F is added, so the root and the files above keep their ids in both lists while
    // F can differ.
    rows.open = rows.closed;
    rows.closed.push_back(rows.folder);
    // Set only after the closed list has taken its copy, which must stay unexpanded.
    rows.folder.isExpanded = true;
    rows.open.push_back(rows.folder);
    for (int i = 0; i < inside; ++i)
        rows.open.push_back(fileRow(QStringLiteral("f%1.wav").arg(i), 2, root.node.id));
    if (withBelow) {
        rows.below = folderRow(QStringLiteral("G"), 1, root.node.id);
        rows.closed.push_back(rows.below);
        rows.open.push_back(rows.below);
    }
    return rows;
}

// A root with files below it, 'count' rows in all.
std::vector<TreeRow> manyRows(int count)
{
    std::vector<TreeRow> rows{folderRow(QStringLiteral("Root"))};
    rows[0].isExpanded = true;
    // Starts at 1 because the root is row 0, so rows[i] is "Loop i.wav". A count below 1 still
    // gives the root alone.
    for (int i = 1; i < count; ++i)
        rows.push_back(fileRow(QStringLiteral("Loop %1.wav").arg(i), 1, rows[0].node.id));
    return rows;
}

class TreeListViewTest : public ::testing::Test {
protected:
    TreeListViewTest()
        : defaults(dir.filePath(QStringLiteral("defaults.plist")))
        , settings(defaults)
        , view(settings)
    {
        // A fixed size keeps the visible area the same for each test; a test that needs a shorter
        // or longer list changes the number of rows instead.
        view.resize(320, 600);
        view.show();
    }

    // Sends a mouse event to the list's visible area, as the window system would.
    void mouse(QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = {})
    {
        QWidget *target = view.viewport();
        // The local, window and global positions are all derived from one point, so handlers that
        // read different ones still agree. sendEvent returns after the event is handled, which
        // lets callers check their spies right away.
        const QPointF global = target->mapToGlobal(pos);
        QMouseEvent event(type, pos, target->mapTo(target->window(), pos), global, button, buttons, modifiers);
        QApplication::sendEvent(target, &event);
    }
    void click(QPointF pos, Qt::KeyboardModifiers modifiers = {})
    {
        mouse(QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton, modifiers);
        // Qt reports the buttons still held after the event, so a release of the only button
        // carries NoButton.
        mouse(QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton, modifiers);
    }
    // Sends two moves, one halfway and one at the end, so thresholds are tested twice per drag. A
    // drag of 30 px passes through 15 px first, then 30 px, and the release follows at 30 px.
    void drag(QPointF from, QPointF to)
    {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
    // Looks the row up by id alone, so an outdated copy of a row works too. The row must be in the
    // current list, since the optional result is dereferenced unchecked. The rectangle is where
    // the row is drawn now, with scrolling and motion included.
    QRectF rectOf(const TreeRow &row) const { return *view.rowRect(row.node.id); }

    // Members are built in this order and destroyed in reverse: the settings use the defaults,
    // which use a path in the directory, and the view uses the settings. Reordering them would
    // hand out references to objects not yet built.
    TempDir dir;
    Defaults defaults;
    UserSettings settings;
    TreeListView view;
};

} // namespace

TEST_F(TreeListViewTest, ClicksReachTheLocateDotTheHideMarkOrTheRow)
{
    TreeRow root = folderRow(QStringLiteral("Drums"));
    root.isExpanded = true;
    TreeRow selected = fileRow(QStringLiteral("Kick.wav"), 1, root.node.id);
    selected.isSelected = true;
    selected.accessory = TreeRow::Accessory::LocateFile;
    TreeRow marked = folderRow(QStringLiteral("Old"), 1, root.node.id);
    marked.accessory = TreeRow::Accessory::MarkedItemsDot;
    marked.isHideMode = true;
    TreeRow inert = fileRow(QStringLiteral("Snare.wav"), 1, root.node.id);
    inert.isInert = true;
    TreeRow empty;
    empty.kind = TreeRow::Kind::EmptyFolder;
    // The placeholder carries the node of the folder it stands under, so two rows share one id.
    // That is why it is addressed by its index, 4, further down and not through rectOf.
    empty.node = marked.node;
    empty.level = 2;
    empty.indent = 2;
    view.setRows({root, selected, marked, inert, empty});

    QSignalSpy taps(&view, &TreeListView::nodeTapped);
    QSignalSpy locates(&view, &TreeListView::locateClicked);
    QSignalSpy toggles(&view, &TreeListView::hideToggleClicked);
    QSignalSpy background(&view, &TreeListView::backgroundClicked);

    // The locate dot's whole 28 x 16 frame belongs to the dot, the rest of the row to the row.
    const QRectF dot = TreeRowGeometry::accessoryRect(selected, rectOf(selected));
    click(dot.topLeft() + QPointF(1, 1));
    click(dot.center());
    ASSERT_EQ(locates.count(), 2);
    EXPECT_EQ(locates[0][0].value<LightweightNode>().id, selected.node.id);
    EXPECT_EQ(taps.count(), 0);
    click(QPointF(dot.left() - 3, dot.center().y()));
    EXPECT_EQ(taps.count(), 1);

    // In hide mode the mark takes the click; the marked-items dot does not.
    click(TreeRowGeometry::hideMarkRect(marked, rectOf(marked)).center());
    ASSERT_EQ(toggles.count(), 1);
    EXPECT_EQ(toggles[0][0].value<LightweightNode>().id, marked.node.id);
    click(TreeRowGeometry::accessoryRect(marked, rectOf(marked)).center());
    EXPECT_EQ(taps.count(), 2);
    EXPECT_EQ(taps[1][0].value<LightweightNode>().id, marked.node.id);

    // Inert rows and placeholders take clicks without acting; below the rows is the background.
    click(rectOf(inert).center());
    click(view.rowRectAt(4)->center());
    EXPECT_EQ(taps.count(), 2);
    EXPECT_EQ(background.count(), 0);
    click(QPointF(160, view.rowRectAt(4)->bottom() + 20));
    EXPECT_EQ(background.count(), 1);
    // Two locate clicks and one toggle from above: none of the later clicks added to either.
    EXPECT_EQ(locates.count() + toggles.count(), 3);
}

TEST_F(TreeListViewTest, TheSideMarginsBelongToTheRowBesideThem)
{
    TreeRow root = folderRow(QStringLiteral("Drums"));
    root.isExpanded = true;
    TreeRow file = fileRow(QStringLiteral("Kick.wav"), 1, root.node.id);
    view.setRows({root, file});
    QSignalSpy taps(&view, &TreeListView::nodeTapped);
    QSignalSpy background(&view, &TreeListView::backgroundClicked);
    QSignalSpy menus(&view, &TreeListView::contextMenuRequested);
    const int width = view.viewport()->width();

    const struct {
        const char *where;
        double x;
    } margins[] = {{"left edge", 0}, {"left margin", TreeRowGeometry::listInset - 1.0},
                   {"right margin", width - TreeRowGeometry::listInset + 1.0}, {"right edge", width - 1.0}};
    for (const auto &margin : margins) {
        SCOPED_TRACE(margin.where);
        for (const TreeRow &row : {root, file}) {
            const QPointF point(margin.x, rectOf(row).center().y());
            taps.clear();
            click(point);
            ASSERT_EQ(taps.count(), 1);
            EXPECT_EQ(taps[0][0].value<LightweightNode>().id, row.node.id);

            // The row's menu, not the list's "Add folder" (closed at once should it open).
            menus.clear();
            // Queued before the event is sent because a menu can run its own event loop inside the
            // handler. The timer then fires in that loop and closes the menu; code placed after
            // sendEvent would not be reached.
            QTimer::singleShot(0, [] {
                if (QWidget *popup = QApplication::activePopupWidget())
                    popup->close();
            });
            QContextMenuEvent event(QContextMenuEvent::Mouse, point.toPoint(), view.viewport()->mapToGlobal(point.toPoint()));
            QApplication::sendEvent(view.viewport(), &event);
            ASSERT_EQ(menus.count(), 1);
            EXPECT_EQ(menus[0][0].value<LightweightNode>().id, row.node.id);
        }
    }
    EXPECT_EQ(background.count(), 0);
}

TEST_F(TreeListViewTest, ClickModifiersReachTheTap)
{
    const TreeRow file = fileRow(QStringLiteral("Kick.wav"), 0);
    view.setRows({file});
    QSignalSpy taps(&view, &TreeListView::nodeTapped);
    struct Case {
        Qt::KeyboardModifiers modifiers;
        bool ctrl, shift, alt;
    };
    // The tap carries the flags in the order ctrl, shift, alt after the node. The last case shows
    // that Meta sets none of them; on macOS Qt reports the Command key as Control and the Control
    // key as Meta.
    const Case cases[] = {
        {{}, false, false, false},
        {Qt::ControlModifier | Qt::ShiftModifier, true, true, false},
        {Qt::AltModifier, false, false, true},
        {Qt::MetaModifier, false, false, false},
    };
    for (const Case &c : cases) {
        taps.clear();
        click(rectOf(file).center(), c.modifiers);
        ASSERT_EQ(taps.count(), 1);
        EXPECT_EQ(taps[0][1].toBool(), c.ctrl);
        EXPECT_EQ(taps[0][2].toBool(), c.shift);
        EXPECT_EQ(taps[0][3].toBool(), c.alt);
    }
}

TEST_F(TreeListViewTest, AQuickSecondClickIsAClickOfItsOwn)
{
    const TreeRow folder = folderRow(QStringLiteral("Drums"));
    view.setRows({folder});
    QSignalSpy taps(&view, &TreeListView::nodeTapped);
    const QPointF at = rectOf(folder).center();
    click(at);
    // The window system reports the second press of a quick pair as a double click.
    mouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    // Qt sends press, release, double click, release for a quick pair, with no second plain press.
    // A list that armed its click on plain presses only would report one tap here.
    mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(taps.count(), 2);
    EXPECT_EQ(taps[1][0].value<LightweightNode>().id, folder.node.id);
}

TEST_F(TreeListViewTest, DragsStartDragOutOnFilesAndReorderOnRootsOnly)
{
    TreeRow root = folderRow(QStringLiteral("Drums"));
    root.isReorderable = true;
    root.isExpanded = true;
    const TreeRow sub = folderRow(QStringLiteral("Kicks"), 1, root.node.id);
    const TreeRow file = fileRow(QStringLiteral("Kick.wav"), 1, root.node.id);
    view.setRows({root, sub, file});
    QSignalSpy dragOuts(&view, &TreeListView::dragOutRequested);
    QSignalSpy reorders(&view, &TreeListView::rootDragMoved);
    QSignalSpy taps(&view, &TreeListView::nodeTapped);
    QList<QUuid> asked;
    // Records which ids are asked about, so the test can tell that a drag below the limit does not
    // even request URLs.
    view.setDragUrlsProvider([&](const QUuid &id) {
        asked.append(id);
        return QList<QUrl>(); // nothing to drag: no system drag starts in the test
    });

    // A folder row below the roots never starts a drag-out, however far it is dragged.
    drag(rectOf(sub).center(), rectOf(sub).center() + QPointF(0, 40));
    EXPECT_EQ(dragOuts.count(), 0);
    EXPECT_EQ(reorders.count(), 0);

    // A file row starts one from 5 px on, asking for the URLs of the row.
    drag(rectOf(file).center(), rectOf(file).center() + QPointF(4, 0));
    EXPECT_EQ(dragOuts.count(), 0);
    // The offset (3, 4) is exactly 5 px long, so this checks that the limit itself counts. Its
    // halfway move is 2.5 px and starts nothing.
    drag(rectOf(file).center(), rectOf(file).center() + QPointF(3, 4));
    ASSERT_EQ(dragOuts.count(), 1);
    EXPECT_EQ(dragOuts[0][0].toUuid(), file.node.id);
    // One entry in total: the folder drag and the 4 px drag before it asked for nothing.
    EXPECT_EQ(asked, QList<QUuid>{file.node.id});

    // A reorderable root reorders from 8 px on: moves while dragging, then the end.
    const QPointF start = rectOf(root).center();
    drag(start, start + QPointF(0, 7));
    EXPECT_EQ(reorders.count(), 0);
    drag(start, start + QPointF(0, 30));
    // The halfway move at 15 px is already past the limit, so the signals are 15 px, 30 px and the
    // release. The arguments are the root's id, the pointer's y in the window, the distance
    // dragged and whether the drag goes on.
    ASSERT_EQ(reorders.count(), 3);
    EXPECT_EQ(reorders[0][0].toUuid(), root.node.id);
    EXPECT_TRUE(reorders[1][3].toBool());
    EXPECT_DOUBLE_EQ(reorders[1][2].toDouble(), 30);
    EXPECT_DOUBLE_EQ(reorders[1][1].toDouble(), view.viewport()->mapTo(view.window(), start).y() + 30);
    EXPECT_FALSE(reorders[2][3].toBool());
    EXPECT_EQ(dragOuts.count(), 1);
}

TEST_F(TreeListViewTest, NewRowsRepaintOnlyWhatChangedAndKeepTheFirstVisibleRowInPlace)
{
    std::vector<TreeRow> rows = manyRows(10000);
    view.setRows(rows);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setScrollOffset(50000);
    // Painting now, synchronously, clears pending updates, so the next paint count shows only what
    // the row change caused.
    view.viewport()->repaint(); // everything on screen is drawn now
    ASSERT_GT(view.rowsPaintedInLastPaint(), 10);
    const int firstVisible = view.rowIndexAt(QPointF(100, 1));
    const QRectF before = *view.rowRectAt(firstVisible);

    // One row selected: only its rectangle is invalidated and only it is painted again.
    rows[size_t(firstVisible + 3)].isSelected = true;
    view.setRows(rows);
    EXPECT_EQ(view.lastInvalidatedRegion(), QRegion(view.rowRectAt(firstVisible + 3)->toAlignedRect()));
    waitUntil([&] { return view.rowsPaintedInLastPaint() == 1; }, 10000);
    // Repeats the awaited condition so that a timeout fails with the actual count.
    EXPECT_EQ(view.rowsPaintedInLastPaint(), 1);

    // Rows inserted above the visible ones: what is on screen stays where it was, nothing repaints.
    std::vector<TreeRow> inserted{rows[0], folderRow(QStringLiteral("A"), 1, rows[0].node.id),
                                  folderRow(QStringLiteral("B"), 1, rows[0].node.id)};
    inserted.insert(inserted.end(), rows.begin() + 1, rows.end());
    view.setRows(inserted);
    EXPECT_EQ(*view.rowRect(rows[size_t(firstVisible)].node.id), before);
    EXPECT_TRUE(view.lastInvalidatedRegion().isEmpty());
}

TEST_F(TreeListViewTest, AsksForPendingChildrenOncePerStayInView)
{
    std::vector<TreeRow> rows = manyRows(2000);
    const QUuid nearId = rows[2].node.id;
    const QUuid farId = rows[1500].node.id;
    const QUuid rowless = QUuid::createUuid(); // a skipped root waiting for its contents
    QSignalSpy loads(&view, &TreeListView::loadChildrenRequested);
    view.setRows(rows, {nearId, farId, rowless});
    // Row 2 is in view and asks at once, row 1500 is far below and waits. The id without a row has
    // no position to wait for, so it asks at once too.
    ASSERT_EQ(loads.count(), 2);
    EXPECT_EQ(loads[0][0].toUuid(), nearId);
    EXPECT_EQ(loads[1][0].toUuid(), rowless);

    // The same ids set again while in view are not asked for again.
    view.setRows(rows, {nearId, farId, rowless});
    EXPECT_EQ(loads.count(), 2);

    // Scrolling the far row into view asks for it; scrolling away and back asks again.
    view.scrollToRow(rows[1500].node.id);
    ASSERT_TRUE(waitUntil([&] { return loads.count() == 3; }));
    EXPECT_EQ(loads[2][0].toUuid(), farId);
    view.setScrollOffset(0);
    // Exactly one more: the near row came back into view, while the id without a row, which cannot
    // leave the view, is not asked for again.
    EXPECT_EQ(loads.count(), 4);
    EXPECT_EQ(loads[3][0].toUuid(), nearId);
    // At scroll offset 0 the viewport and list coordinates agree, so the row's top can serve as an
    // offset. Taking off 100 puts the row 100 px below the upper edge.
    view.setScrollOffset(view.rowRect(farId)->top() - 100);
    ASSERT_EQ(loads.count(), 5);
    EXPECT_EQ(loads[4][0].toUuid(), farId);

    // A need placed after the last row comes into view with the end of the rows.
    loads.clear();
    const QUuid afterLast = QUuid::createUuid();
    // The need's position is 2000, one past the last index, so no row's visibility can trigger it.
    // The earlier ids are left out, so going back to the top asks for nothing.
    view.setRows(TreeRows{rows, {{afterLast, int(rows.size())}}, std::nullopt});
    view.setScrollOffset(0);
    EXPECT_EQ(loads.count(), 0);
    view.setScrollOffset(view.verticalScrollBar()->maximum());
    ASSERT_EQ(loads.count(), 1);
    EXPECT_EQ(loads[0][0].toUuid(), afterLast);
}

TEST_F(TreeListViewTest, DraggedRootMovesWithItsRowsAndOthersCloseUp)
{
    TreeRow first = folderRow(QStringLiteral("One"));
    first.isReorderable = true;
    first.isExpanded = true;
    const TreeRow child = fileRow(QStringLiteral("a.wav"), 1, first.node.id);
    TreeRow second = folderRow(QStringLiteral("Two"));
    second.isReorderable = true;
    TreeRow third = folderRow(QStringLiteral("Three"));
    third.isReorderable = true;
    view.setRows({first, child, second, third});
    const QRectF firstBefore = rectOf(first);
    const QRectF childBefore = rectOf(child);
    const double blockHeight = firstBefore.height() + childBefore.height();

    // The first root dropped after the second: the second moves up to the top, the gap opens
    // below it and the first block follows the pointer.
    view.setRootDrag(first.node.id, 2, 15);
    EXPECT_EQ(rectOf(second).top(), firstBefore.top());
    EXPECT_EQ(rectOf(third).top(), firstBefore.top() + rectOf(second).height() + blockHeight);
    EXPECT_EQ(rectOf(first).top(), firstBefore.top() + 15);
    EXPECT_EQ(rectOf(child).top(), childBefore.top() + 15);

    // Clearing the drag puts the rows back without a new setRows call.
    view.setRootDrag(std::nullopt, std::nullopt, 0);
    EXPECT_EQ(rectOf(first), firstBefore);
}

TEST_F(TreeListViewTest, ClicksDuringAMotionReachTheRowsWhereTheyAreDrawnAndLeavingRowsTakeNone)
{
    qint64 now = 0;
    view.setMotionClock([&] { return now; });
    TreeRow root = folderRow(QStringLiteral("Root"));
    root.isExpanded = true;
    TreeRow closedA = folderRow(QStringLiteral("A"), 1, root.node.id);
    const TreeRow b = folderRow(QStringLiteral("B"), 1, root.node.id);
    TreeRow openA = closedA;
    openA.isExpanded = true;
    std::vector<TreeRow> open{root, openA};
    for (int i = 0; i < 5; ++i)
        open.push_back(fileRow(QStringLiteral("a%1.wav").arg(i), 2, root.node.id));
    open.push_back(b);
    view.setRows({root, closedA, b});
    const double aBottom = rectOf(closedA).bottom();

    QSignalSpy taps(&view, &TreeListView::nodeTapped);
    QSignalSpy background(&view, &TreeListView::backgroundClicked);
    // Announced before the rows arrive, so that the coming change is drawn as a motion of this
    // folder.
    view.animateExpansion(openA.node.id);
    view.setRows(open);
    // Half of the 250 ms, so half of the five rows' height is uncovered: B stands 2.5 rows below
    // its closed position.
    now = 125;
    view.advanceMotion();
    const double height = 5 * TreeRowGeometry::height(open[2]);
    ASSERT_NEAR(rectOf(b).top(), aBottom + height / 2, 1);
    click(rectOf(b).center());
    // Just under A, the first file already takes clicks: the rows are uncovered from the top while
    // B slides away below them.
    click(QPointF(100, aBottom + 2));
    ASSERT_EQ(taps.count(), 2);
    EXPECT_EQ(taps[0][0].value<LightweightNode>().id, b.node.id);
    EXPECT_EQ(taps[1][0].value<LightweightNode>().id, open[2].node.id);
    // Indices follow the new rows even in mid-motion: root 0, A 1, the five files 2 to 6, B 7.
    EXPECT_EQ(view.rowIndexAt(rectOf(b).center()), 7);

    // Well past the end of the opening, so the closing starts from the fully open layout.
    now = 1000;
    view.animateExpansion(openA.node.id);
    view.setRows({root, closedA, b});
    now = 1125;
    view.advanceMotion();
    ASSERT_NEAR(rectOf(b).top(), aBottom + height / 2, 1);
    click(QPointF(100, aBottom + 2)); // a leaving row
    EXPECT_EQ(taps.count(), 2);
    // A leaving row is no longer in the list but still covers the background, so the click counts
    // for neither.
    EXPECT_EQ(background.count(), 0);
    click(rectOf(b).center());
    ASSERT_EQ(taps.count(), 3);
    EXPECT_EQ(taps[2][0].value<LightweightNode>().id, b.node.id);
}

TEST_F(TreeListViewTest, AClickActsOnTheRowDrawnUnderThePointerAtThePressThoughTheRowsSlide)
{
    qint64 now = 0;
    view.setMotionClock([&] { return now; });
    TreeRow root = folderRow(QStringLiteral("Lib"));
    root.isExpanded = true;
    TreeRow keys = folderRow(QStringLiteral("Keys"), 1, root.node.id);
    const TreeRow loops = folderRow(QStringLiteral("Loops"), 1, root.node.id);
    const TreeRow pads = folderRow(QStringLiteral("Pads"), 1, root.node.id);
    const std::vector<TreeRow> closed{root, keys, loops, pads};
    keys.isExpanded = true;
    std::vector<TreeRow> open{root, keys};
    for (int i = 0; i < 8; ++i)
        open.push_back(fileRow(QStringLiteral("Keys %1.wav").arg(i), 2, root.node.id));
    open.push_back(loops);
    open.push_back(pads);
    QSignalSpy taps(&view, &TreeListView::nodeTapped);
    QSignalSpy background(&view, &TreeListView::backgroundClicked);

    // Keys closes, the rows below slide up; the press and the release fall on two frames.
    struct Case {
        const char *name;
        qint64 pressMs;
        bool onLoops; // else just below Keys, on its leaving rows
        QPointF moved;
        qint64 releaseMs;
        bool tapsLoops;
    };
    const Case cases[] = {
        {"held still", 50, true, {0, 0}, 110, true},
        {"moved less than the drag distance", 20, true, {3, -3}, 90, true},
        {"moved away past the drag distance", 50, true, {0, 12}, 110, false},
        {"on the leaving rows", 30, false, {0, 0}, 240, false},
    };
    qint64 start = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A full second apart, so the 250 ms motion of one case is over before the next begins.
        start += 1000;
        now = start;
        // The open rows are set first, without an announcement, to give the closing below its
        // starting layout.
        view.setRows(open);
        view.animateExpansion(keys.node.id);
        view.setRows(closed);
        now = start + c.pressMs;
        view.advanceMotion();
        const QPointF at = c.onLoops ? rectOf(loops).center() : QPointF(100, rectOf(keys).bottom() + 5);
        // Index 2 is Loops in the closed list. Leaving rows have no index, so a point on them
        // gives -1 although something is drawn there.
        ASSERT_EQ(view.rowIndexAt(at), c.onLoops ? 2 : -1);
        taps.clear();
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        now = start + c.releaseMs;
        view.advanceMotion();
        ASSERT_TRUE(view.isMoving());
        // Without this the case would prove nothing: a row looked up at the release would be the
        // same as at the press. In the last case a real row has slid under the pointer by now and
        // still must not be tapped.
        ASSERT_NE(view.rowIndexAt(at), c.onLoops ? 2 : -1); // the rows have slid on
        mouse(QEvent::MouseButtonRelease, at + c.moved, Qt::LeftButton, Qt::NoButton);
        ASSERT_EQ(taps.count(), c.tapsLoops ? 1 : 0);
        if (c.tapsLoops) {
            EXPECT_EQ(taps[0][0].value<LightweightNode>().id, loops.node.id);
        }
    }
    EXPECT_EQ(background.count(), 0);
}

TEST_F(TreeListViewTest, AFrameDrawsTheRowsAndTheScrollPositionOfOneInstant)
{
    qint64 now = 0;
    view.setMotionClock([&] { return now; });
    const auto [folder, below, open, closed] = folderNearTheEnd(20, 20, true);
    view.setRows(open);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Near the end of the list, the closing brings the scroll position down with it.
    view.setScrollOffset(view.verticalScrollBar()->maximum() - 40);
    view.animateExpansion(folder.node.id);
    view.setRows(closed);

    // However often a frame is painted between two steps, and however late, it is the same.
    for (const qint64 step : {qint64(60), qint64(125), qint64(190)}) {
        SCOPED_TRACE(step);
        now = step;
        view.advanceMotion();
        const double offset = view.scrollOffset();
        const QRectF drawn = rectOf(below);
        const QImage frame = view.viewport()->grab().toImage();
        // The clock runs on without a step. Offset, rectangle and pixels must stay equal, so
        // painting and position queries have to use the time of the last advanceMotion and not
        // read the clock themselves.
        now = step + 10;
        EXPECT_EQ(view.scrollOffset(), offset);
        EXPECT_EQ(rectOf(below), drawn);
        EXPECT_EQ(view.viewport()->grab().toImage(), frame);
    }
}

TEST_F(TreeListViewTest, AFolderClosingAtTheEndBringsTheScrollPositionDownWithIt)
{
    qint64 now = 0;
    view.setMotionClock([&] { return now; });
    const auto [folder, below, open, closed] = folderNearTheEnd(10, 12, false);
    view.setRows(open);
    view.setScrollOffset(view.verticalScrollBar()->maximum());
    const double scrolled = view.scrollOffset();
    // Enough scrolling for a jump or a wrong halfway value to stand out from the tolerance of 1 px
    // below.
    ASSERT_GT(scrolled, 100);
    const QRectF before = rectOf(folder);
    ASSERT_GE(before.top(), 0);

    view.animateExpansion(folder.node.id);
    view.setRows(closed);
    // The closed list fits in the viewport, so its scroll range ends at 0. Applying that range at
    // once would throw the offset to the top; it has to stay until the motion brings it down.
    EXPECT_EQ(view.scrollOffset(), scrolled); // nothing jumps
    EXPECT_EQ(rectOf(folder), before);
    now = 125;
    view.advanceMotion();
    // The offset travels from its old value to its final 0 over the same 250 ms, so at half time
    // it is halved: 110 px would stand at 55 px.
    EXPECT_NEAR(view.scrollOffset(), scrolled / 2, 1);
    now = 250;
    view.advanceMotion();
    EXPECT_FALSE(view.isMoving());
    EXPECT_EQ(view.scrollOffset(), 0);
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 0);
    // The folder keeps its place in the list while the offset falls to 0, so on screen it moves
    // down by the whole distance that was scrolled.
    EXPECT_EQ(rectOf(folder).top(), before.top() + scrolled);
}
