/*
 * Checks how a CacheIndexStore follows changes to the collections and their files. buildIndex sets
 * the starting point, syncGroups then brings the index to a new list of collections, and
 * updateFiles, updateFolders, refreshFolders, removeRoot and replaceRoot change parts of it. File
 * entries, folder entries, search hits and root lists are asked for separately, because one can
 * change while another stays. The recorded progress reports tell whether a sync walked the disk: a
 * sync with nothing to walk sends a single finished report.
 */
#include "library/store/CacheIndexStore.h"
#include "TempDir.h"
#include "PathLists.h"

#include <gtest/gtest.h>

namespace {

// Resolved roots are turned into file URLs, while unresolved ones stay plain paths.
ResolvedCollection collection(const QUuid &id, const QStringList &roots, const QStringList &unresolved = {})
{
    ResolvedCollection resolved{id, {}, unresolved};
    for (const QString &root : roots)
        resolved.urls.append(QUrl::fromLocalFile(root));
    return resolved;
}

// Lib/A/kick.wav   Lib/A/Sub/snare.wav   Lib/B/hat.wav   Lib/B/Inner/clap.wav
class IndexSyncTest : public ::testing::Test {
protected:
    TempDir dir;
    // Needs dir to be built first, so it has to stay below it.
    CacheIndexStore store{dir.filePath(QStringLiteral("SearchIndex.json"))};
    QUuid one = QUuid::createUuid();
    QUuid two = QUuid::createUuid();
    QString a, b;
    QList<IndexProgress> reports;
    // Adds to the reports without clearing them, so a test passes it to one call and gives the
    // other calls an empty handler or none.
    IndexProgressHandler record = [this](const IndexProgress &progress) { reports.append(progress); };

    // Writes the files but builds no index; each test does that with the collections it needs.
    void SetUp() override
    {
        for (const char *file : {"Lib/A/kick.wav", "Lib/A/Sub/snare.wav", "Lib/B/hat.wav", "Lib/B/Inner/clap.wav"})
            dir.writeFile(QString::fromUtf8(file), "x");
        a = dir.filePath(QStringLiteral("Lib/A"));
        b = dir.filePath(QStringLiteral("Lib/B"));
    }

    QString path(const char *relative) const { return dir.filePath(QString::fromUtf8(relative)); }
    // Searches inside one collection. A file can still have its entry and yet not be found here,
    // when its search tokens for that collection are gone.
    QStringList found(const char *query, const QUuid &group) const
    {
        return paths(store.search(QString::fromUtf8(query), group, true, ListingOptions()));
    }
};

} // namespace

// The four counts in a report can be followed with B: after the counting phase 0 of 2 files are
// done, then 1 of 2 gives 0.5, then 2 of 2 gives 1, and a last report with the same numbers ends
// the sync.
TEST_F(IndexSyncTest, WalksOnlyTheNewRootsAndMergesThemAtTheEnd)
{
    store.buildIndex({collection(one, {a})});
    // A root that is already indexed is not read again: this file stays unknown.
    dir.writeFile(QStringLiteral("Lib/A/late.wav"), "x");

    const auto roots = store.syncGroups({collection(one, {a, b})}, record);

    EXPECT_EQ(roots.value(one), (QStringList{a, b}));
    EXPECT_EQ(store.groupRoots(), roots);
    EXPECT_EQ(sorted(indexedFilePaths(store)),
              sorted({path("Lib/A/kick.wav"), path("Lib/A/Sub/snare.wav"), path("Lib/B/hat.wav"), path("Lib/B/Inner/clap.wav")}));
    EXPECT_EQ(found("hat", one), QStringList{path("Lib/B/hat.wav")});
    EXPECT_EQ(found("inner", one), QStringList{path("Lib/B/Inner/clap.wav")}); // a folder keyword
    EXPECT_EQ(found("kick", one), QStringList{path("Lib/A/kick.wav")});
    // Counting B (one subfolder, two files), then every file, then done.
    EXPECT_EQ(reports, (QList<IndexProgress>{{0, 0, 0, 0, true}, {0, 0, 2, 1, false}, {0.5, 1, 2, 1, false},
                                             {1, 2, 2, 1, false}, {1, 2, 2, 1, false}}));
}

TEST_F(IndexSyncTest, UnchangedCollectionsWalkNothingAndEmptyListDropsAll)
{
    const auto built = store.buildIndex({collection(one, {a}), collection(two, {b})});
    EXPECT_EQ(store.syncGroups({collection(one, {a}), collection(two, {b})}, record), built);
    // One finished report with no files counted: both roots were already indexed, so there was
    // nothing to walk.
    EXPECT_EQ(reports, (QList<IndexProgress>{{1, 0, 0, 0, false}}));

    // No collections at all is a valid request and clears files, folders, tokens and roots alike.
    EXPECT_TRUE(store.syncGroups({}, {}).isEmpty());
    EXPECT_TRUE(indexedFilePaths(store).isEmpty());
    EXPECT_TRUE(store.indexedFolderPaths().isEmpty());
    EXPECT_TRUE(found("kick", one).isEmpty());
}

TEST_F(IndexSyncTest, DeletedCollectionKeepsWhatAnotherCollectionsRootCovers)
{
    // The root of the second collection lies inside the root of the first. When the first goes,
    // kick.wav and the entry of A go with it, while Sub and its file stay because the second still
    // covers them.
    store.buildIndex({collection(one, {a}), collection(two, {path("Lib/A/Sub")})});
    const auto roots = store.syncGroups({collection(two, {path("Lib/A/Sub")})}, {});

    EXPECT_FALSE(roots.contains(one));
    EXPECT_EQ(indexedFilePaths(store), QStringList{path("Lib/A/Sub/snare.wav")});
    EXPECT_EQ(store.indexedFolderPaths(), QStringList{path("Lib/A/Sub")});
    EXPECT_TRUE(found("snare", one).isEmpty());
    EXPECT_EQ(found("snare", two), QStringList{path("Lib/A/Sub/snare.wav")});
}

TEST_F(IndexSyncTest, RootLeavingOneOfTwoCollectionsIsWalkedAgainForTheOther)
{
    // Both collections share A. After it leaves the first, its entries must still exist for the
    // second, and "kick" must be found through the second only.
    store.buildIndex({collection(one, {a, b}), collection(two, {a})});
    const auto roots = store.syncGroups({collection(one, {b}), collection(two, {a})}, {});

    EXPECT_EQ(roots.value(one), QStringList{b});
    EXPECT_EQ(roots.value(two), QStringList{a});
    EXPECT_TRUE(store.fileInfo(path("Lib/A/kick.wav")).has_value());
    EXPECT_TRUE(store.directoryInfo(a).has_value());
    EXPECT_TRUE(found("kick", one).isEmpty());
    EXPECT_EQ(found("kick", two), QStringList{path("Lib/A/kick.wav")});
}

TEST_F(IndexSyncTest, UnresolvedRootsStayWithTheirEntriesAndNewOnesAreListed)
{
    store.buildIndex({collection(one, {a, b})});
    // B no longer resolves; "/Gone" never did.
    const auto roots = store.syncGroups({collection(one, {a}, {b, QStringLiteral("/Gone")})}, record);

    // Resolved roots come first, then the unresolved ones in the order given. B keeps its files
    // and tokens, so a root that cannot be reached for a while loses nothing.
    EXPECT_EQ(roots.value(one), (QStringList{a, b, QStringLiteral("/Gone")}));
    EXPECT_EQ(found("hat", one), QStringList{path("Lib/B/hat.wav")});
    EXPECT_EQ(reports, (QList<IndexProgress>{{1, 0, 0, 0, false}}));
}

TEST_F(IndexSyncTest, CancelledSyncKeepsItsRemovalsAndMergesNothing)
{
    store.buildIndex({collection(one, {a}), collection(two, {b})});
    std::stop_source stop;
    // Stopped before the sync begins, so the outcome does not depend on timing.
    stop.request_stop();

    const auto roots = store.syncGroups({collection(one, {b})}, record, stop.get_token());

    EXPECT_FALSE(roots.contains(two));
    // B is left out of the returned roots because its walk was never merged. Listing it would
    // claim files that the index does not hold.
    EXPECT_TRUE(roots.value(one).isEmpty());
    EXPECT_TRUE(indexedFilePaths(store).isEmpty());
    EXPECT_EQ(reports, (QList<IndexProgress>{{0, 0, 0, 0, true}}));
    // The next sync finds B unindexed and walks it.
    EXPECT_EQ(store.syncGroups({collection(one, {b})}, {}).value(one), QStringList{b});
    EXPECT_EQ(found("hat", one), QStringList{path("Lib/B/hat.wav")});
}

TEST_F(IndexSyncTest, UpdateFilesAndFoldersTakeEntriesOutWithoutTouchingTheRoots)
{
    store.buildIndex({collection(one, {a, b}), collection(two, {a})});

    store.updateFiles(path("Lib/A/kick.wav"));
    EXPECT_FALSE(store.fileInfo(path("Lib/A/kick.wav")));
    // The file must also leave the list its folder keeps, not just lose its own entry.
    EXPECT_TRUE(store.directoryInfo(a)->files.isEmpty());
    EXPECT_TRUE(found("kick", one).isEmpty());
    EXPECT_TRUE(found("kick", two).isEmpty());
    // Keywords of the file's folders are gone too; the other files keep theirs.
    EXPECT_EQ(found("a", two), QStringList{path("Lib/A/Sub/snare.wav")});
    store.updateFiles(path("Lib/A/nothing.wav")); // not indexed: nothing changes

    // Returns the files that went, those of subfolders included, so the caller learns what was
    // below the folder.
    EXPECT_EQ(store.updateFolders(b), (QStringList{path("Lib/B/hat.wav"), path("Lib/B/Inner/clap.wav")}));
    EXPECT_FALSE(store.directoryInfo(b));
    EXPECT_FALSE(store.directoryInfo(path("Lib/B/Inner")));
    EXPECT_TRUE(found("hat", one).isEmpty());
    EXPECT_EQ(store.groupRoots().value(one), (QStringList{a, b})); // the root stays

    EXPECT_EQ(store.updateFolders(path("Lib/A/Sub")), QStringList{path("Lib/A/Sub/snare.wav")});
    EXPECT_TRUE(store.updateFolders(path("Lib/A/Nowhere")).isEmpty());
    EXPECT_FALSE(store.directoryInfo(path("Lib/A/Sub")));
    // The parent folder must forget Sub too, or it would lead to an entry that is gone.
    EXPECT_TRUE(store.directoryInfo(a)->subdirectories.isEmpty());

    // The next sync finds no folder entry for B and walks it again.
    store.syncGroups({collection(one, {a, b}), collection(two, {a})}, {});
    EXPECT_EQ(found("hat", one), QStringList{path("Lib/B/hat.wav")});
}

TEST_F(IndexSyncTest, RemoveRootAndReplaceRootEditTheRootLists)
{
    // A is listed twice on purpose: replaceRoot changes the first match and leaves the second. The
    // collection "two" is named in the call as well but does not hold A, so its list stays as it
    // was.
    store.buildIndex({collection(one, {a, b, a}), collection(two, {b})});

    store.replaceRoot(a, QStringLiteral("/New"), {one, two});
    EXPECT_EQ(store.groupRoots().value(one), (QStringList{QStringLiteral("/New"), b, a}));
    EXPECT_EQ(store.groupRoots().value(two), QStringList{b});

    store.removeRoot({b}, two);
    EXPECT_TRUE(store.groupRoots().value(two).isEmpty());
    EXPECT_EQ(store.groupRoots().value(one).size(), 3);
    // Entries below the root go whoever else reaches them; only that collection's tokens go.
    EXPECT_FALSE(store.directoryInfo(b));
    EXPECT_TRUE(found("hat", two).isEmpty());
}

TEST_F(IndexSyncTest, RefreshedAgainAndAgainTheIndexKeepsTheSizeOfWhatItHolds)
{
    store.buildIndex({collection(one, {path("Lib")})});
    const qsizetype held = store.heldRecordCount();
    ASSERT_EQ(held, 4);
    const QStringList files = sorted(indexedFilePaths(store));
    // Each round takes out two files and reads them in again. If the old records were left behind,
    // 40 rounds would bring the 4 records to 84; the limit below is 8, which leaves room for
    // tidying up now and then.
    for (int round = 0; round < 40; ++round) {
        store.updateFolders(path("Lib/A/Sub"));
        store.refreshFolders({}, {path("Lib/A/Sub")});
        store.updateFiles(path("Lib/B/hat.wav"));
        store.refreshFolders({path("Lib/B/hat.wav")}, {});
    }
    EXPECT_LE(store.heldRecordCount(), 2 * held);
    EXPECT_EQ(sorted(indexedFilePaths(store)), files);
    EXPECT_EQ(found("snare", one), QStringList{path("Lib/A/Sub/snare.wav")});
    EXPECT_EQ(found("hat", one), QStringList{path("Lib/B/hat.wav")});
    EXPECT_EQ(found("sub", one), QStringList{path("Lib/A/Sub/snare.wav")});
}
