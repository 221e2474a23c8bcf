/*
 * Exercises the editing of collections and their root folders in UserSettings, with a fresh
 * temporary library in each test. Collections are addressed by list index or id, and roots by
 * index or path within a collection, so valid edits are mixed with out-of-range ones that must
 * change nothing. A selected collection, a selected path index and a synced flag sit beside the
 * list and have to follow its edits. The list is also kept in Defaults, where one check decodes it
 * again.
 */
#include "platform/Bookmark.h"
#include "platform/Defaults.h"
#include "settings/UserSettings.h"

#include "TempDir.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Members are built in declaration order and destroyed in reverse. The defaults file lives inside
// dir and settings is constructed from defaults, so reordering these lines would use a member
// before it exists.
struct Library {
    TempDir dir;
    Defaults defaults{dir.filePath("defaults.plist")};
    UserSettings settings{defaults};

    // Creates the folder on disk instead of only naming it, because addRoot refuses a path that
    // does not exist.
    QString folder(const QString &name) const { return dir.makeDir("Samples/" + name); }
    // Reads the stored bookmarks as UTF-8 paths. The group indexes the list unchecked, so it must
    // name an existing collection.
    QStringList rootPaths(int group) const
    {
        QStringList paths;
        for (const QByteArray &data : settings.bookmarks()[group].paths)
            paths << QString::fromUtf8(data);
        return paths;
    }
    QStringList names() const
    {
        QStringList list;
        for (const BookmarkGroup &g : settings.bookmarks())
            list << g.name;
        return list;
    }
};

} // namespace

TEST(Collections, AddRemoveRenameAndRecolour)
{
    Library lib;
    // A new library already holds one collection at index 0, so i is also the index each added one
    // gets, and nine exist after the loop.
    for (int i = 1; i < 9; ++i)
        lib.settings.addGroup(QString::number(i), i == 1 ? "123456" : "");
    EXPECT_EQ(lib.settings.bookmarks()[1].colorHex, "123456");
    EXPECT_EQ(lib.settings.bookmarks()[2].colorHex, UserSettings::collectionPalette[2]);
    lib.settings.addGroup("ninth", ""); // nine before the append: palette entry 9 % 8
    EXPECT_EQ(lib.settings.bookmarks().last().colorHex, "76A5F0");
    // Adding a collection selects it: the tenth one sits at index 9.
    EXPECT_EQ(lib.settings.selectedGroup(), 9);

    lib.settings.renameGroup(0, "");
    lib.settings.renameGroup(0, "Drums");
    // No collection has index 42, so the call is ignored and "Drums" stays.
    lib.settings.renameGroup(42, "Nope");
    EXPECT_EQ(lib.settings.bookmarks()[0].name, "Drums");
    lib.settings.setGroupColor(-1, "000000");
    lib.settings.setGroupColor(0, "ABCDEF");
    EXPECT_EQ(lib.settings.bookmarks()[0].colorHex, "ABCDEF");

    // Removing the selected last collection moves the selection back from 9 to 8, the new last
    // index.
    lib.settings.removeGroup(9);
    EXPECT_EQ(lib.settings.selectedGroup(), 8);
    lib.settings.removeGroup(100);
    EXPECT_EQ(lib.settings.bookmarks().size(), 9);
    // The loop ends only because removeGroup(0) takes one collection away for as long as more than
    // one is left.
    while (lib.settings.bookmarks().size() > 1)
        lib.settings.removeGroup(0);
    lib.settings.removeGroup(0); // the only collection stays
    EXPECT_EQ(lib.settings.bookmarks().size(), 1);
    // What is stored under "bookmarks" must decode to the list in memory, so the edits above have
    // reached Defaults too.
    EXPECT_EQ(BookmarkGroup::decodeList(*lib.defaults.data("bookmarks")), lib.settings.bookmarks());
}

TEST(Collections, MoveGroupFollowsTheSelectionAndKeepsSyncState)
{
    Library lib;
    lib.settings.renameGroup(0, "A");
    lib.settings.addGroup("B", "");
    lib.settings.addGroup("C", "");
    lib.settings.setSyncedBookmarks(lib.settings.bookmarks());
    lib.settings.setSelectedGroup(0);
    const QUuid a = lib.settings.bookmarks()[0].id;
    const QUuid c = lib.settings.bookmarks()[2].id;

    // The target is an insertion point counted before the move. C is at index 2, so both 2 (before
    // itself) and 3 (after itself) leave it in place.
    lib.settings.moveGroup(c, 2);
    lib.settings.moveGroup(c, 3);
    EXPECT_EQ(lib.names(), (QStringList{"A", "B", "C"}));

    lib.settings.moveGroup(a, 3);
    EXPECT_EQ(lib.names(), (QStringList{"B", "C", "A"}));
    // The selection stays with collection A, which went from index 0 to index 2.
    EXPECT_EQ(lib.settings.selectedGroup(), 2);
    // The synced snapshot was taken in the order A, B, C, yet the flag holds at B, C, A: order
    // alone does not count as a difference.
    EXPECT_TRUE(lib.settings.isSynced());

    // A negative target is clamped to the front of the list.
    lib.settings.moveGroup(a, -5);
    EXPECT_EQ(lib.names(), (QStringList{"A", "B", "C"}));
    EXPECT_TRUE(lib.settings.isSynced());

    lib.settings.renameGroup(1, "Bee"); // renaming alone does not recompute
    EXPECT_TRUE(lib.settings.isSynced());
    // A new root makes the collection differ from the snapshot, and addRoot updates the flag at
    // once.
    lib.settings.addRoot(lib.folder("x"), 0);
    EXPECT_FALSE(lib.settings.isSynced());
}

TEST(Collections, AddRootReportsWhetherItAdded)
{
    Library lib;
    const QString drums = lib.folder("Drums");
    EXPECT_TRUE(lib.settings.addRoot(drums, 0));
    EXPECT_EQ(lib.settings.selectedPathIndex(), 0);
    // The path is normalised before the duplicate check, so another spelling of Drums is still the
    // same root.
    EXPECT_FALSE(lib.settings.addRoot(drums + "/../Drums/.", 0));
    EXPECT_FALSE(lib.settings.addRoot(lib.dir.filePath("missing"), 0));
    EXPECT_FALSE(lib.settings.addRoot(lib.folder("Keys"), 3));
    EXPECT_FALSE(lib.settings.addRoot(lib.folder("Keys"), -3));
    EXPECT_EQ(lib.rootPaths(0), QStringList{drums});

    // A root that no longer resolves does not stop another from being added.
    const QString gone = lib.folder("Gone");
    EXPECT_TRUE(lib.settings.addRoot(gone, 0));
    // Gone stays in the list although its folder is deleted, which is why three roots are counted
    // below.
    QDir(gone).removeRecursively();
    EXPECT_TRUE(lib.settings.addRoot(lib.folder("Keys"), 0));
    EXPECT_EQ(lib.rootPaths(0).size(), 3);
    EXPECT_EQ(lib.settings.selectedPathIndex(), 2);
    EXPECT_TRUE(lib.settings.hasAnyRootPaths());

    // A bookmark made before (on a file thread) is added as it was made, and judged as a path.
    const Bookmark::Created bass = Bookmark::create(lib.folder("Bass"));
    EXPECT_FALSE(lib.settings.addRoot(Bookmark::create(drums), 0));
    EXPECT_FALSE(lib.settings.addRoot(Bookmark::create(lib.dir.filePath("missing")), 0));
    EXPECT_FALSE(lib.settings.addRoot(bass, 3));
    EXPECT_TRUE(lib.settings.addRoot(bass, 0));
    EXPECT_FALSE(lib.settings.addRoot(bass, 0));
    EXPECT_EQ(lib.rootPaths(0).size(), 4);
    EXPECT_EQ(lib.settings.selectedPathIndex(), 3);
}

TEST(Collections, RemovingRoots)
{
    Library lib;
    const QString a = lib.folder("A"), b = lib.folder("B"), c = lib.folder("C");
    for (const QString &path : {a, b, c})
        lib.settings.addRoot(path, 0);
    // The snapshot holds all three roots and the flag is set by hand, so the first removal that
    // really changes something can be seen to clear it.
    lib.settings.setSyncedBookmarks(lib.settings.bookmarks());
    lib.settings.setIsSynced(true);

    EXPECT_EQ(lib.settings.removeRoots({"/nowhere"}, 0), 0);
    EXPECT_TRUE(lib.settings.isSynced());
    // Paths match despite a trailing slash, and the result is the number of roots removed, not the
    // number of paths passed.
    EXPECT_EQ(lib.settings.removeRoots({b + "/", c}, 0), 2);
    EXPECT_EQ(lib.rootPaths(0), QStringList{a});
    EXPECT_FALSE(lib.settings.isSynced());
    EXPECT_EQ(lib.settings.removeRoots({a}, 5), 0);

    lib.settings.removeRoot(7);
    // The second argument is the collection. Root 0 exists in collection 0, but there is no
    // collection 4, so nothing is removed.
    lib.settings.removeRoot(0, 4);
    EXPECT_EQ(lib.rootPaths(0), QStringList{a});
    lib.settings.removeRoot(0);
    EXPECT_TRUE(lib.rootPaths(0).isEmpty());
    EXPECT_FALSE(lib.settings.selectedPathIndex());
    // With no root left the stored index is deleted, not merely overwritten.
    EXPECT_FALSE(lib.defaults.contains("selectedPathIndex"));
}

TEST(Collections, OperationsOnAnEmptyOrOutOfRangeSelectionDoNothing)
{
    Library lib;
    // Leaves no collection at all, a state that removeGroup itself never produces, so that index 0
    // is out of range for every call below.
    lib.settings.setBookmarks({});
    lib.settings.setSelectedGroup(-3);
    EXPECT_FALSE(lib.settings.addRoot(lib.folder("A"), 0));
    lib.settings.removeRoot(0);
    lib.settings.moveRoots(0, {0}, 1);
    lib.settings.removeGroup(0);
    EXPECT_EQ(lib.settings.removeRoots({"/a"}, 0), 0);
    EXPECT_FALSE(lib.settings.rootURL(0));
    EXPECT_TRUE(lib.settings.selectedGroupPaths().isEmpty());
    EXPECT_FALSE(lib.settings.groupID(0));
}

TEST(Collections, MoveRootsKeepsRelativeOrderAndAsksForAnIndexRefresh)
{
    Library lib;
    QStringList folders;
    for (const char *name : {"A", "B", "C", "D", "E"}) {
        folders << lib.folder(name);
        lib.settings.addRoot(folders.last(), 0);
    }
    QSignalSpy reordered(&lib.settings, &UserSettings::rootsReordered);
    // The target counts positions before the move: A B C D E with 0 and 2 moved to 4 gives B D A C
    // E.
    lib.settings.moveRoots(0, {0, 2}, 4); // A and C go before E
    EXPECT_EQ(lib.rootPaths(0), (QStringList{folders[1], folders[3], folders[0], folders[2], folders[4]}));
    lib.settings.moveRoots(0, {4}, 0);
    EXPECT_EQ(lib.rootPaths(0).first(), folders[4]);
    // The signals may arrive after moveRoots returns, so the test waits for one per move.
    ASSERT_TRUE(waitUntil([&] { return reordered.count() == 2; }));
    EXPECT_EQ(reordered.first().first().value<QUuid>(), lib.settings.bookmarks()[0].id);
    EXPECT_EQ(lib.settings.rootURL(0), folders[4]);
}

TEST(Collections, ReplaceRelocatedRootInEveryCollection)
{
    Library lib;
    const QString old = lib.folder("Old"), moved = lib.folder("New"), other = lib.folder("Other");
    lib.settings.addRoot(old, 0);
    lib.settings.addGroup("Second", "");
    lib.settings.addRoot(other, 1);
    lib.settings.addRoot(old, 1);
    QDir(old).removeRecursively(); // relocation happens when the old folder is gone

    // A replacement folder that does not exist is refused and the old root is kept; otherwise the
    // next call would find nothing to replace.
    EXPECT_TRUE(lib.settings.replaceRelocatedRoot(old, lib.dir.filePath("missing")).isEmpty());
    const QList<QUuid> ids = lib.settings.replaceRelocatedRoot(old, moved);
    // The result lists the ids of the changed collections in list order.
    EXPECT_EQ(ids, (QList<QUuid>{lib.settings.bookmarks()[0].id, lib.settings.bookmarks()[1].id}));
    EXPECT_EQ(lib.rootPaths(0), QStringList{moved});
    // The new path takes over the old root's position, here second after Other.
    EXPECT_EQ(lib.rootPaths(1), (QStringList{other, moved}));
}

TEST(Collections, FinishSyncClearsSyncingLater)
{
    Library lib;
    lib.settings.setIsSyncing(true);
    lib.settings.finishSync();
    // finishSync returns with the flag still set and clears it afterwards, so the end has to be
    // waited for.
    EXPECT_TRUE(lib.settings.isSyncing());
    EXPECT_TRUE(waitUntil([&] { return !lib.settings.isSyncing(); }, 10000));
}
