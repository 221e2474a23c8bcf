/*
 * Drives the model behind a bar of collections, together with its drop-target and naming helpers,
 * through clicks, menu choices, renames, drags and deletions. The Bar fixture joins the model to
 * settings, a hidden-collection manager and a pop-up presenter, and supplies the clock and the
 * refresh callback itself. Gestures go in through the model, while names, order and selection are
 * read back from the settings. Collections are passed by id, because their positions shift when
 * one is moved or deleted. Some effects are deferred to the event loop, so a test must call
 * settle() between such a gesture and its checks.
 */
#include "upkeep/CollectionBarModel.h"

#include "platform/Defaults.h"
#include "platform/Uuid.h"
#include "settings/UserSettings.h"
#include "ui/PopUpPresenter.h"
#include "upkeep/CollectionDropTargets.h"
#include "upkeep/CollectionName.h"
#include "upkeep/HiddenFileManager.h"
#include "upkeep/MissingFileTracker.h"

#include "TempDir.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using Model = CollectionBarModel;

// Collections named by the letters given, the first selected, with a clock the test moves.
struct Bar {
    // Declaration order matters here: members are built from top to bottom, and each one below is
    // constructed from those above it. Destruction runs the other way, so the model goes before
    // the settings, manager and presenter it was given.
    TempDir dir;
    Defaults defaults{dir.filePath(QStringLiteral("defaults.plist"))};
    UserSettings settings{defaults};
    MissingFileTracker missing;
    HiddenFileManager hidden{defaults, missing};
    PopUpPresenter popUps;
    int refreshes = 0;
    QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    // Both callbacks capture this, so a Bar has to stay where it was built; a copy's callbacks
    // would still count refreshes and read the clock of the first one.
    Model model{settings, hidden, popUps, [this] { ++refreshes; }, [this] { return now; }};

    explicit Bar(const QString &names = QStringLiteral("ABCD"))
    {
        QList<BookmarkGroup> groups;
        for (QChar name : names)
            groups.append({Uuid::random(), QString(name), {}, QStringLiteral("EF5356")});
        // The groups go in before the selection, so that index 0 refers to a collection that
        // exists.
        settings.setBookmarks(groups);
        settings.setSelectedGroup(0);
    }

    // Looks up the id at the current position, so a test that reorders or deletes must take the id
    // beforehand. The index must be within the list.
    QUuid id(int index) const { return settings.bookmarks().at(index).id; }
    // Writes the order as one string. Names of one character stand bare and longer ones get
    // brackets, so "A[Kicks]CD" can't be confused with a run of one-letter collections.
    QString names() const
    {
        QString result;
        for (const BookmarkGroup &group : settings.bookmarks())
            result += group.name.size() == 1 ? group.name : "[" + group.name + "]";
        return result;
    }
    QStringList itemNames() const
    {
        QStringList result;
        for (const Model::GroupItem &item : model.items())
            result.append(item.name);
        return result;
    }
    // Sets the flag straight in the manager, so the selection stays put, unlike
    // toggleCollectionHidden on the model, which may move it.
    void hide(int index) { hidden.setCollectionHidden(true, id(index)); }
    // Lets the deferred steps run: the immediate ones (the rename of a new collection, mouse
    // commits), which are queued on the loop ahead of a step of the test's own, then a rename's
    // focus whenever its delay has passed.
    void settle() const
    {
        bool turned = false;
        QTimer::singleShot(0, [&turned] { turned = true; });
        // The 10 second limit turns a stuck event loop into a failed check instead of a hang.
        EXPECT_TRUE(QTest::qWaitFor([&turned] { return turned; }, 10000));
        // A rename first has a group id and only later counts as editing. With no rename open,
        // this wait ends at once.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !model.editingGroupID() || model.isEditing(); }, 10000));
    }
};

} // namespace

TEST(CollectionBarModel, HiddenCollectionsHavePillsOnlyInHideModeOrWhenSelected)
{
    Bar bar;
    bar.hide(1);
    bar.hide(2);
    // C is both hidden and selected, which separates it from B, which is only hidden: B loses its
    // pill and C keeps one.
    bar.settings.setSelectedGroup(2);
    EXPECT_EQ(bar.itemNames(), (QStringList{"A", "C", "D", "+"}));
    const Model::GroupItem selectedHidden = bar.model.items().at(1);
    EXPECT_TRUE(bar.model.showsHideMark(selectedHidden));
    EXPECT_FALSE(bar.model.isDimmed(selectedHidden));

    bar.hidden.toggleHideMode();
    const QList<Model::GroupItem> items = bar.model.items();
    EXPECT_EQ(bar.itemNames(), (QStringList{"A", "B", "C", "D", "+"}));
    EXPECT_TRUE(bar.model.isDimmed(items[1]));
    EXPECT_FALSE(bar.model.isDimmed(items[0]));
    EXPECT_TRUE(bar.model.showsHideMark(items[0]));
    bar.hidden.toggleShowOnlyHidden();
    // The items are fetched again because the list above was taken before this mode was switched
    // on. Hidden pills are not dimmed while only hidden ones show.
    EXPECT_FALSE(bar.model.isDimmed(bar.model.items().at(1)));

    // The add pill stands for no collection, so its index is -1 and must not be used to look up a
    // bookmark.
    EXPECT_EQ(items.last().index, -1);
    EXPECT_EQ(items.last().id, bar.model.addButtonID());
}

TEST(CollectionBarModel, ASecondClickWithinAThirdOfASecondRenames)
{
    struct Click {
        int pill;
        // Counted from the previous click, not from the start of the case.
        int afterMs;
        bool renames;
    };
    struct Case {
        const char *what;
        std::vector<Click> clicks;
    };
    const Case cases[] = {
        {"one click", {{1, 0, false}}},
        {"349 ms", {{1, 0, false}, {1, 349, true}}},
        {"350 ms is too slow", {{1, 0, false}, {1, 350, false}}},
        {"another pill", {{1, 0, false}, {2, 100, false}}},
        {"a third click counts again", {{1, 0, false}, {1, 200, true}, {1, 200, true}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bar bar;
        for (const Click &click : c.clicks) {
            bar.now = bar.now.addMSecs(click.afterMs);
            // Closes the rename the previous click may have opened, so the check below tells what
            // this click did. In the last case the third click comes 400 ms after the first but
            // 200 ms after the second, and still renames: the time runs from the latest click.
            bar.model.commitRename();
            bar.model.handlePillTap(bar.id(click.pill));
            // The click selects its pill whether or not it also starts a rename.
            EXPECT_EQ(bar.settings.selectedGroup(), click.pill);
            EXPECT_EQ(bar.model.editingGroupID().has_value(), click.renames);
        }
    }
}

TEST(CollectionBarModel, MenuEntriesActOnTheCollectionByIdAfterTheListChanged)
{
    Bar bar;
    const QUuid b = bar.id(1);
    const QList<Model::MenuEntry> menu = bar.model.contextMenu(b);
    // Fatal on a mismatch, because first() and last() below need a list that isn't empty.
    ASSERT_EQ(menu.size(), 6);
    EXPECT_EQ(menu.first().title, "Hide");
    EXPECT_EQ(menu.last().title, "Delete");

    // The list is reloaded between drawing the menu and choosing an entry: B now stands first.
    bar.settings.moveGroup(b, 0);
    // The order is now BACD. Acting on the old position 1 would delete A and leave "BCD".
    bar.model.runMenuAction(Model::MenuAction::remove, b);
    EXPECT_EQ(bar.names(), "ACD");
    bar.model.runMenuAction(Model::MenuAction::editName, b); // gone: nothing
    EXPECT_FALSE(bar.model.editingGroupID());
    // Read after the deletion, which may itself have changed the selected index; the tap on the
    // missing id must then leave it alone.
    const int selected = bar.settings.selectedGroup();
    bar.model.handlePillTap(b);
    EXPECT_EQ(bar.settings.selectedGroup(), selected);

    Bar single(QStringLiteral("A"));
    const QList<Model::MenuEntry> short_ = single.model.contextMenu(single.id(0));
    // The only collection gets two entries fewer, and its menu ends with the colour instead of
    // Delete.
    EXPECT_EQ(short_.size(), 4);
    EXPECT_EQ(short_.last().action, Model::MenuAction::editColor);
}

TEST(CollectionBarModel, RenameCommitsTrimmedNamesAndKeepsTheOldOneForBlanks)
{
    struct Case {
        const char *what;
        QString typed;
        QString names;
    };
    // Blank input of any kind here keeps "B", and a line break inside the name becomes a space.
    // The lower-case "kicks" stays as typed, whereas a new collection has its first letter raised.
    const Case cases[] = {
        {"trimmed", "  Kicks\t ", "A[Kicks]CD"},
        {"spaces only", "   ", "ABCD"},
        {"line breaks only", "\n\r\n", "ABCD"},
        {"inner line break", "Kicks\nSnares", "A[Kicks Snares]CD"},
        {"not capitalised", "kicks", "A[kicks]CD"},
        {"cut to 24", QString(30, u'x'), "A[" + QString(24, u'x') + "]CD"},
        {"emptied", "", "ABCD"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bar bar;
        bar.model.runMenuAction(Model::MenuAction::editName, bar.id(1));
        // The settings carry their own naming flag, which goes up with the rename and must come
        // down on commit even when the old name is kept.
        EXPECT_TRUE(bar.settings.isNamingGroup());
        EXPECT_EQ(bar.model.editingName(), "B");
        bar.model.setEditingName(c.typed);
        // The old name shows as placeholder only while nothing at all is typed. Spaces alone leave
        // the placeholder empty, although the commit treats them like an emptied field.
        EXPECT_EQ(bar.model.renamePlaceholder(bar.id(1)), c.typed.isEmpty() ? "B" : "");
        bar.model.commitRename();
        EXPECT_EQ(bar.names(), c.names);
        EXPECT_FALSE(bar.model.editingGroupID());
        EXPECT_FALSE(bar.settings.isNamingGroup());
    }
}

TEST(CollectionBarModel, ANewCollectionIsNamedOrRemovedAgain)
{
    Bar bar;
    // Index 2 is neither the starting selection nor next to the new collection at 4, so coming
    // back to it later shows that the earlier selection was remembered.
    bar.settings.setSelectedGroup(2);
    bar.model.handleAddPillTap();
    EXPECT_EQ(bar.names(), "ABCD[Collection]");
    EXPECT_EQ(bar.settings.selectedGroup(), 4);
    // Adding is reported at once, but the rename of the new collection begins only after the loop
    // has run, hence settle() before the field is checked.
    EXPECT_TRUE(bar.model.isAddingGroup());
    bar.settle();
    ASSERT_EQ(bar.model.editingGroupID(), bar.id(4));
    EXPECT_TRUE(bar.model.isEditing());
    EXPECT_EQ(bar.model.renamePlaceholder(bar.id(4)), "");

    // A click on the add pill while the field is empty keeps the naming going.
    bar.model.handleAddPillTap();
    EXPECT_EQ(bar.settings.bookmarks().size(), 5);
    // Emptied: the collection goes and the earlier selection comes back.
    bar.model.setEditingName(QStringLiteral(" \n"));
    // No hover was set, so press and release both count as outside the edit pill and end the
    // naming. A blank name removes a new collection, where an existing one would keep its old
    // name.
    bar.model.handleMouseEvent(Model::MouseEvent::leftDown);
    bar.model.handleMouseEvent(Model::MouseEvent::leftUp);
    EXPECT_EQ(bar.settings.bookmarks().size(), 5); // the commit waits for the click to arrive
    bar.settle();
    EXPECT_EQ(bar.names(), "ABCD");
    EXPECT_EQ(bar.settings.selectedGroup(), 2);
    EXPECT_FALSE(bar.model.pendingNewGroupID());

    // Named: the first letter is upper-cased once; a click on the add pill commits and adds nothing.
    bar.model.handleAddPillTap();
    bar.settle();
    bar.model.setEditingName(QStringLiteral("s"));
    EXPECT_EQ(bar.model.editingName(), "S");
    bar.model.setEditingName(QStringLiteral("snares"));
    EXPECT_EQ(bar.model.editingName(), "snares");
    bar.model.setHoveringAddButton(true);
    bar.model.handleAddPillTap();
    // Checked without settle(), so the tap commits directly. The adding state may end later, which
    // is why the last check waits for it.
    EXPECT_EQ(bar.names(), "ABCD[snares]");
    EXPECT_FALSE(bar.model.pendingNewGroupID());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bar.model.isAddingGroup(); }, 10000));
}

TEST(CollectionBarModel, ClicksOutsideTheEditPillEndTheRename)
{
    struct Case {
        const char *what;
        bool pressInside;
        bool releaseInside;
        bool commits;
    };
    // Only a click that both starts and ends outside commits. A drag that begins in the field and
    // is released beyond it, as when selecting text, leaves the rename open.
    const Case cases[] = {
        {"press and release outside", false, false, true},
        {"press inside, release outside", true, false, false},
        {"press outside, release inside", false, true, false},
        {"inside", true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bar bar;
        bar.model.beginRename(bar.id(0), QStringLiteral("A"));
        bar.model.setEditingName(QStringLiteral("Loops"));
        // The mouse events carry no position; inside or outside is taken from the hover flag, so
        // it has to be set before each event.
        bar.model.setHoveringEditPill(c.pressInside);
        bar.model.handleMouseEvent(Model::MouseEvent::leftDown);
        bar.model.setHoveringEditPill(c.releaseInside);
        bar.model.handleMouseEvent(Model::MouseEvent::leftUp);
        bar.settle();
        // Without a commit the typed text stays in the field and the names remain "ABCD".
        EXPECT_EQ(bar.names() == "[Loops]BCD", c.commits);
    }
    Bar bar;
    bar.model.beginRename(bar.id(0), QStringLiteral("A"));
    bar.model.setEditingName(QStringLiteral("Loops"));
    // A right press outside ends the rename by itself, with no release needed.
    bar.model.handleMouseEvent(Model::MouseEvent::rightDown);
    bar.settle();
    EXPECT_EQ(bar.names(), "[Loops]BCD");

    // A rename whose collection was deleted meanwhile ends without renaming anything.
    bar.model.beginRename(bar.id(1), QStringLiteral("B"));
    bar.model.setEditingName(QStringLiteral("Gone"));
    // C now stands at position 1. A commit that went by position would call it "Gone".
    bar.settings.removeGroup(1);
    bar.model.commitRename();
    EXPECT_EQ(bar.names(), "[Loops]CD");
    EXPECT_FALSE(bar.settings.isNamingGroup());
}

TEST(CollectionBarModel, HidingTheSelectedCollectionMovesTheSelectionAndUnhidingBringsItBack)
{
    struct Case {
        const char *what;
        QList<int> hiddenFirst;
        int selected;
        int expected;
    };
    // The selection goes to the nearest shown collection before, else to the nearest after, else
    // nowhere. With A hidden and B selected, nothing before B shows, so C at index 2 takes over.
    const Case cases[] = {
        {"nearest before", {}, 2, 1},
        {"skips hidden ones before", {1}, 2, 0},
        {"after when none before", {0}, 1, 2},
        {"stays when nothing else shows", {0, 2, 3}, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bar bar;
        for (int i : c.hiddenFirst)
            bar.hide(i);
        bar.settings.setSelectedGroup(c.selected);
        bar.model.toggleCollectionHidden(bar.id(c.selected));
        EXPECT_EQ(bar.settings.selectedGroup(), c.expected);
        // The hidden collection is put on the stack even in the case where the selection had
        // nowhere to go.
        EXPECT_EQ(bar.hidden.autoDeselectedGroupStack(), QList<QUuid>{bar.id(c.selected)});
    }

    Bar bar;
    // Hidden pills stay on the bar in this mode, yet hiding the selected one still moves the
    // selection.
    bar.hidden.toggleHideMode();
    const QUuid a = bar.id(0), b = bar.id(1);
    bar.settings.setSelectedGroup(3);
    bar.model.toggleCollectionHidden(a); // not selected: no stack, no selection change
    EXPECT_TRUE(bar.hidden.autoDeselectedGroupStack().isEmpty());
    bar.model.toggleCollectionHidden(a);

    bar.settings.setSelectedGroup(0);
    bar.model.toggleCollectionHidden(a); // selects B
    EXPECT_EQ(bar.settings.selectedGroup(), 1);
    bar.model.toggleCollectionHidden(b); // selects C
    EXPECT_EQ(bar.settings.selectedGroup(), 2);
    EXPECT_EQ(bar.hidden.autoDeselectedGroupStack(), (QList<QUuid>{a, b}));
    // A lies beneath B on the stack. Unhiding A selects it and also drops B's entry, so unhiding B
    // afterwards no longer moves the selection.
    bar.model.runMenuAction(Model::MenuAction::toggleHidden, a); // "Unhide"
    EXPECT_EQ(bar.settings.selectedGroup(), 0);
    EXPECT_TRUE(bar.hidden.autoDeselectedGroupStack().isEmpty());
    bar.model.toggleCollectionHidden(b);
    EXPECT_EQ(bar.settings.selectedGroup(), 0);
}

TEST(CollectionBarModel, ColourPickerWritesTheSwatchAndCloses)
{
    Bar bar;
    bar.model.runMenuAction(Model::MenuAction::editColor, bar.id(2));
    EXPECT_EQ(bar.model.colorPickerTarget(), bar.id(2));
    // Choosing a colour both stores it and clears the picker's target.
    bar.model.setCollectionColor(QStringLiteral("7270F0"), bar.id(2));
    EXPECT_EQ(bar.settings.bookmarks().at(2).colorHex, "7270F0");
    EXPECT_FALSE(bar.model.colorPickerTarget());
    EXPECT_EQ(Model::swatches.size(), 16);
}

TEST(CollectionBarModel, DeleteAsksOnlyForCollectionsWithRootFolders)
{
    struct Case {
        int roots;
        // Null means that no question is expected and the collection goes at once.
        const char *message;
    };
    const Case cases[] = {
        {0, nullptr},
        {1, "This will remove the entire collection including 1 folder path and user made adjustments."},
        {3, "This will remove the entire collection including 3 folder paths and user made adjustments."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.roots);
        Bar bar;
        QList<BookmarkGroup> groups = bar.settings.bookmarks();
        for (int i = 0; i < c.roots; ++i)
            groups[1].paths.append(QByteArray("/S/") + QByteArray::number(i));
        bar.settings.setBookmarks(groups);
        // Hidden beforehand so that the checks can show a deletion also removes the id from the
        // hidden list.
        bar.hide(1);
        const QUuid b = bar.id(1);

        bar.model.requestDelete(b);
        if (!c.message) {
            EXPECT_FALSE(bar.popUps.isShowing());
            EXPECT_EQ(bar.names(), "ACD");
            // Deleting a collection without folders asks for no refresh; one with folders asks for
            // exactly one.
            EXPECT_EQ(bar.refreshes, 0);
            EXPECT_TRUE(bar.hidden.hiddenGroupIDs().isEmpty());
            continue;
        }
        ASSERT_TRUE(bar.popUps.isShowing());
        EXPECT_EQ(bar.popUps.config()->title, "Delete \"B\"?");
        EXPECT_EQ(bar.popUps.config()->message, c.message);
        // A copy of the list, so the buttons remain usable even if pressing one clears the
        // pop-up's config.
        const QList<PopUpBottomButton> buttons = bar.popUps.config()->bottomButtons;
        ASSERT_EQ(buttons.size(), 2);
        buttons[0].action(); // Cancel
        EXPECT_EQ(bar.names(), "ABCD");

        bar.model.requestDelete(b);
        // The list changes while the question is open: the confirmation still deletes B only.
        bar.settings.moveGroup(b, 4);
        bar.popUps.config()->bottomButtons[1].action();
        EXPECT_FALSE(bar.popUps.isShowing());
        EXPECT_EQ(bar.names(), "ACD");
        EXPECT_EQ(bar.refreshes, 1);
        EXPECT_TRUE(bar.hidden.hiddenGroupIDs().isEmpty());
        bar.model.deleteCollection(b); // already gone
        EXPECT_EQ(bar.refreshes, 1);
    }
}

TEST(CollectionDropTargets, NearestPillCentreAndSide)
{
    const QUuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
    // Pills 40 wide, 28 high, 5 apart: centres at x 20, 65, 110 and y 14.
    const QHash<QUuid, QRectF> frames = {{a, {0, 0, 40, 28}}, {b, {45, 0, 40, 28}}, {c, {90, 0, 40, 28}}};
    struct Case {
        const char *what;
        QPointF location;
        QList<QUuid> candidates;
        // A gap rather than a pill: 0 lies before the first candidate and the number of candidates
        // lies after the last.
        int expected;
    };
    // The nearest centre decides the pill, and the pointer's side of it decides the gap; a pointer
    // exactly on a centre counts as left. At x 42.5 A and B are both 22.5 away. In the order a, b,
    // c A wins and the pointer is on its right, giving 1; in the order b, a, c B wins and the
    // pointer is on its left, giving 0. A candidate without a frame still takes up a position.
    const Case cases[] = {
        {"left of A's centre", {10, 14}, {a, b, c}, 0},
        {"right of A's centre", {30, 14}, {a, b, c}, 1},
        {"on B's centre", {65, 14}, {a, b, c}, 1},
        {"right of the last", {200, 14}, {a, b, c}, 3},
        // Halfway between A and B: a tie, the earlier candidate keeps it.
        {"tie", {42.5, 14}, {a, b, c}, 1},
        {"tie, reversed order", {42.5, 14}, {b, a, c}, 0},
        {"no frame is skipped", {30, 14}, {Uuid::random(), b, c}, 1},
        {"no candidates", {30, 14}, {}, 0},
        {"no frames", {30, 14}, {Uuid::random()}, 0},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        EXPECT_EQ(CollectionDropTargets::nearestDropTarget(t.location, t.candidates, frames), t.expected);
    }
    // Positions past the candidates land after the last candidate's collection.
    EXPECT_EQ(CollectionDropTargets::collectionIndexForDropTarget(1, {0, 2, 3}), 2);
    EXPECT_EQ(CollectionDropTargets::collectionIndexForDropTarget(3, {0, 2, 3}), 4);
    EXPECT_EQ(CollectionDropTargets::collectionIndexForDropTarget(0, {}), 0);
}

TEST(CollectionBarModel, DraggingMovesTheCollectionWhereTheGapStood)
{
    struct Case {
        const char *what;
        int dragged;
        double x; // pointer x on release; pills of 40 every 45
        QString names;
    };
    // The centres lie at 20, 65, 110 and 155. A released at 95 is nearest to C and on its left, so
    // it lands between B and C. B at 60 or 75 gets the gap just before or just after itself, and
    // both leave the order unchanged.
    const Case cases[] = {
        {"A left of C's centre", 0, 95, "BACD"},
        {"A right of the last centre", 0, 170, "BCDA"},
        {"B on its own place", 1, 60, "ABCD"},
        {"B just after itself", 1, 75, "ABCD"},
        {"D to the front", 3, 5, "DABC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bar bar;
        QHash<QUuid, QRectF> frames;
        for (int i = 0; i < 4; ++i)
            frames.insert(bar.id(i), QRectF(45 * i, 0, 40, 28));
        bar.model.setPillFrames(frames);
        const QUuid dragged = bar.id(c.dragged);
        // The first update starts the drag and selects the dragged collection. The frames must be
        // set by then.
        bar.model.updateDropTarget(dragged, {10, 0}, {45.0 * c.dragged + 30, 14});
        EXPECT_EQ(bar.settings.selectedGroup(), c.dragged);
        EXPECT_EQ(bar.model.draggingIndex(), c.dragged);
        // Were the empty frames taken, the drop would fall back to gap 0, and A released at 95
        // would stay in front instead of giving "BACD".
        bar.model.setPillFrames({}); // frames reported during the drag are not taken
        bar.model.updateDropTarget(dragged, {c.x, 0}, {c.x, 14});
        bar.model.endPillDrag({c.x, 14});
        EXPECT_EQ(bar.names(), c.names);
        EXPECT_FALSE(bar.model.draggingID());
        // The selection is an index, so it has to follow the move: A dragged behind B is selected
        // at 1, no longer at 0.
        EXPECT_EQ(bar.settings.bookmarks().at(bar.settings.selectedGroup()).id, dragged);
    }

    // Outside hide mode hidden collections take no drop position; while renaming nothing drags.
    Bar bar;
    bar.hide(1);
    EXPECT_FALSE(bar.model.isDragCandidate(1));
    bar.hidden.toggleHideMode();
    EXPECT_TRUE(bar.model.isDragCandidate(1));
    // An open rename blocks the drag from starting at all, so no dragged id is set.
    bar.model.beginRename(bar.id(0), QStringLiteral("A"));
    bar.model.updateDropTarget(bar.id(2), {}, {});
    EXPECT_FALSE(bar.model.draggingID());
}

TEST(CollectionName, OneTrimmingRuleAndTheFieldLimit)
{
    EXPECT_EQ(CollectionName::trimmed(QStringLiteral(" \t\n Drums \r\n")), "Drums");
    // The second argument raises the first letter, accented ones included; without it the text
    // keeps its case.
    EXPECT_EQ(CollectionName::limited(QStringLiteral("éclair"), true), "Éclair");
    EXPECT_EQ(CollectionName::limited(QStringLiteral("éclair"), false), "éclair");
    // 30 flags of two code points each: 24 characters are kept, never half of one.
    QString flags;
    for (int i = 0; i < 30; ++i)
        flags += QStringLiteral("🇫🇷");
    // Each flag takes 4 UTF-16 units, so 24 of them make 96. Counting units instead would keep 6
    // flags, and counting code points would keep 12.
    EXPECT_EQ(CollectionName::limited(flags, false).size(), 24 * 4);
}
