/*
 * Tests what follows when a root or a folder below one moves, vanishes or is removed. The Library
 * fixture puts seven files under two collections, indexes them and clears the announcements; each
 * test then changes the disk or the settings and calls the manager. A relocation either is refused
 * at once or starts and reports through a callback, so the tests wait for that outcome before they
 * compare. The new path has to appear together in the settings, the manager's root table, the
 * index and the user's metadata, while a relocation that fails must leave all of them as they
 * were.
 */
#include "IndexManagerHarness.h"
#include "PathLists.h"
#include "library/checks/LibraryCheckFindings.h"
#include "CapturedConsole.h"

#include <QDir>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using Result = LibraryIndexManager::RelocationResult;

// A library on disk, in the manager's hands, with private settings and metadata stores:
//
//   Drive/Old/Kicks/k1.wav, k2.wav, Sub/deep.wav     Drive/Old/Snares/s1.wav
//   Drive/Old/Loops/l1.wav                           Drive/Old/Docs/notes.txt
//   Drive/Other/o.wav
//
// Collection 0 holds Kicks, Snares, Docs and Other; collection 1 holds Kicks and Loops.
struct Library : IndexManagerHarness {
    Library()
    {
        for (const char *file : {"Drive/Old/Kicks/k1.wav", "Drive/Old/Kicks/k2.wav", "Drive/Old/Kicks/Sub/deep.wav",
                                 "Drive/Old/Snares/s1.wav", "Drive/Old/Loops/l1.wav", "Drive/Old/Docs/notes.txt",
                                 "Drive/Other/o.wav"})
            dir.writeFile(QString::fromUtf8(file));
        settings.addGroup("Second", "");
        // The order matters: tests expect Kicks first in both collections and compare whole root
        // lists in this order.
        for (const char *root : {"Drive/Old/Kicks", "Drive/Old/Snares", "Drive/Old/Docs", "Drive/Other"})
            settings.addRoot(path(root), 0);
        for (const char *root : {"Drive/Old/Kicks", "Drive/Old/Loops"})
            settings.addRoot(path(root), 1);
        start();
        manager->startFullIndex(settings, false);
        settle();
        // Forgets what the first index announced, so each test counts from zero.
        posted.clear();
    }

    // The manager's own root table, which can differ from the settings until it is refreshed. An
    // unknown collection gives an empty list.
    QStringList cachedRoots(int index) const { return manager->cachedRootsByGroup().value(group(index)); }

    // Relocates through applyRelocation (root) or relocateRoot and waits for the outcome: the
    // refusal when nothing was begun, else what the callback is told.
    Result relocate(bool asRoot, const QString &oldPath, const QString &target,
                    std::optional<LibraryIndexManager::RelocationScope> scope = std::nullopt)
    {
        // Empty until the callback runs, which tells an outcome that has arrived from one still
        // awaited.
        std::optional<Result> outcome;
        const auto done = [&](Result result) { outcome = result; };
        const QUrl url = QUrl::fromLocalFile(target);
        const Result started = asRoot ? manager->applyRelocation(oldPath, url, settings, scope, done)
                                      : manager->relocateRoot(oldPath, url, settings, scope, done);
        // A refusal is the final answer, so there is no callback to wait for.
        if (started != Result::Started)
            return started;
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        // If the wait runs out this gives Started, which no test expects, so the caller's
        // comparison fails as well.
        return outcome.value_or(Result::Started);
    }

    // With keywords on, folder names match too: "sub" then finds Sub/deep.wav. The result is
    // sorted so that tests need not know the search order.
    QStringList found(const QString &query, int groupIndex, bool keywords = false)
    {
        const QUuid id = group(groupIndex);
        return ask<QStringList>([=](const CacheIndexStore &store) {
            QStringList result;
            for (const FileInfo &file : store.search(query, id, keywords, {}))
                result.append(file.path);
            return sorted(result);
        });
    }
    // True only if this very folder has a record; files or folders indexed below it do not count.
    bool indexed(const QString &folder)
    {
        return ask<bool>([=](const CacheIndexStore &store) { return store.directoryInfo(folder).has_value(); });
    }

    // The drive's "Old" folder is renamed "New": every root in it goes missing.
    void moveOldFolder()
    {
        ASSERT_TRUE(QDir().rename(path("Drive/Old"), path("Drive/New")));
        settings.lookAgainAtRoots(); // as the window does when it comes back
        // Filled by hand in place of a library check, with each root entered both as a missing
        // path and as a missing root. Drive/Other is not in the renamed folder and stays out.
        LibraryCheckFindings findings;
        for (const char *root : {"Kicks", "Snares", "Loops", "Docs"}) {
            findings.missingPaths.insert(path("Drive/Old/") + root);
            findings.missingRoots.insert(path("Drive/Old/") + root);
        }
        tracker.updateFromScan(findings);
    }
};

} // namespace

// Relocates one root with a scope, and expects the other roots below the scope's old folder to
// follow without further calls.
TEST(RootRelocation, MissingRootWithSiblingsCascading)
{
    Library lib;
    lib.moveOldFolder();
    const QString oldKicks = lib.path("Drive/Old/Kicks"), newKicks = lib.path("Drive/New/Kicks");

    // The user points at Kicks' new place and says its old parent moved into "New".
    const LibraryIndexManager::RelocationScope scope{lib.path("Drive/Old"), QUrl::fromLocalFile(lib.path("Drive/New"))};
    // Returns once Kicks has its outcome; the siblings may still be under way, hence the wait
    // further down.
    EXPECT_EQ(lib.relocate(true, oldKicks, newKicks, scope), Result::Relocated);
    // Once the new place is indexed, settings and the root table follow, in both collections.
    EXPECT_EQ(lib.cachedRoots(0).first(), newKicks);
    EXPECT_EQ(lib.cachedRoots(1).first(), newKicks);
    lib.tracker.clearMissing(oldKicks); // what the card does with a relocated root

    // The cascade relocates the siblings that hold audio; Docs holds none and stays missing.
    ASSERT_TRUE(waitUntil([&] {
        return lib.cachedRoots(0).contains(lib.path("Drive/New/Snares"))
            && lib.cachedRoots(1).contains(lib.path("Drive/New/Loops"));
    }));
    lib.settle();
    // A relocated root takes the place of the old one in the list, so the order is that of the
    // constructor, with Docs still under its old path.
    EXPECT_EQ(lib.cachedRoots(0), (QStringList{newKicks, lib.path("Drive/New/Snares"), lib.path("Drive/Old/Docs"),
                                               lib.path("Drive/Other")}));
    EXPECT_EQ(lib.cachedRoots(1), (QStringList{newKicks, lib.path("Drive/New/Loops")}));
    // The test cleared Kicks itself above; Snares and Loops were cleared by the cascade.
    EXPECT_EQ(lib.tracker.missingPaths(), QSet<QString>{lib.path("Drive/Old/Docs")});
    EXPECT_TRUE(lib.settings.isSynced());

    // The index answers with the new places, for both collections holding Kicks.
    EXPECT_EQ(lib.found("k1", 0), QStringList{newKicks + "/k1.wav"});
    EXPECT_EQ(lib.found("k1", 1), QStringList{newKicks + "/k1.wav"});
    // A keyword search shows that the folder names were indexed again too, not only the file
    // names.
    EXPECT_EQ(lib.found("sub", 1, true), QStringList{newKicks + "/Sub/deep.wav"});
    EXPECT_EQ(lib.found("s1", 0), QStringList{lib.path("Drive/New/Snares/s1.wav")});
    EXPECT_EQ(lib.found("l1", 1), QStringList{lib.path("Drive/New/Loops/l1.wav")});
    EXPECT_FALSE(lib.indexed(oldKicks));

    // One announcement per relocated root, the first for Kicks.
    ASSERT_EQ(lib.posted.size(), 3);
    EXPECT_EQ(sorted(lib.posted[0]["paths"].toStringList()),
              sorted({oldKicks + "/k1.wav", oldKicks + "/k2.wav", oldKicks + "/Sub/deep.wav", oldKicks}));
    EXPECT_TRUE(lib.posted[0]["reindexed"].toBool());
    EXPECT_EQ(lib.posted[0]["addedPaths"].toStringList(), QStringList{newKicks});

    // The relocation survives a reload of the cache file.
    lib.manager.reset();
    CacheIndexStore reloaded(lib.dir.filePath("SearchIndex.json"));
    EXPECT_EQ(reloaded.loadCache().roots.value(lib.group(1)), (QStringList{newKicks, lib.path("Drive/New/Loops")}));
    EXPECT_TRUE(reloaded.fileInfo(newKicks + "/k2.wav"));
    // Gives the harness a manager again before it is torn down.
    lib.start();
}

TEST(RootRelocation, UserDataFollowsTheRelocatedRoot)
{
    Library lib;
    const QString oldKicks = lib.path("Drive/Old/Kicks"), newKicks = lib.path("Drive/New/Kicks");
    const QUuid tag = lib.tags.appendNewTag();
    lib.tags.renameTag(tag, "Punchy");
    // Data is set on the root itself, on files in it and on a folder below it, so that a rewrite
    // of exact paths alone would not be enough.
    lib.tags.setTag(tag, true, {oldKicks});
    // o.wav lies outside the moved root and has to keep its value under its old path.
    lib.overrides.setBPM(120, {oldKicks + "/k1.wav", lib.path("Drive/Other/o.wav")});
    lib.overrides.setKey(QStringLiteral("Am"), {oldKicks + "/Sub"});
    lib.hidden.setHidden(true, {oldKicks + "/k2.wav"});
    lib.hidden.setSkipped(true, {oldKicks + "/Sub"});
    // The folder does not exist yet, but overrides are kept by path. After the move two values
    // claim k1.wav, 120 from the old place and 90 here.
    lib.overrides.setBPM(90, {newKicks + "/k1.wav"}); // a stale value at the new place
    lib.moveOldFolder();

    EXPECT_EQ(lib.relocate(false, oldKicks, newKicks), Result::Relocated);
    // Whole maps are compared, so an entry left at the old path would fail as well.
    EXPECT_EQ(lib.tags.assignments(), (TagPathMap{{newKicks, {tag}}}));
    EXPECT_EQ(lib.overrides.bpmOverrides(),
              (QHash<QString, qint64>{{newKicks + "/k1.wav", 120}, {lib.path("Drive/Other/o.wav"), 120}}))
        << "the moved value wins over the one at the new place; others stay";
    EXPECT_EQ(lib.overrides.keyOverrides(), (QHash<QString, QString>{{newKicks + "/Sub", "Am"}}));
    EXPECT_EQ(lib.hidden.hiddenPaths(), QSet<QString>{newKicks + "/k2.wav"});
    EXPECT_EQ(lib.hidden.skippedPaths(), QSet<QString>{newKicks + "/Sub"});
    // relocate() waits for the callback alone; this lets the remaining work end before the library
    // goes.
    lib.settle();
}

TEST(RootRelocation, TheSameFolderReachableAgainIsIndexedAgain)
{
    Library lib;
    const QString kicks = lib.path("Drive/Old/Kicks");
    lib.overrides.setBPM(120, {kicks + "/k1.wav"});
    // Written after the first index, so only a new walk of the folder can find it.
    lib.dir.writeFile("Drive/Old/Kicks/k3.wav"); // added while it was away
    QSignalSpy bpmChanged(&lib.overrides, &MetadataOverrideStore::bpmOverridesChanged);

    EXPECT_EQ(lib.relocate(true, kicks, kicks), Result::Relocated);
    lib.settle();
    // Old and new path are equal, so the user's data has nothing to follow and its store must stay
    // silent.
    EXPECT_EQ(bpmChanged.count(), 0);
    EXPECT_EQ(lib.found("k3", 1), QStringList{kicks + "/k3.wav"});
    EXPECT_EQ(lib.cachedRoots(1).first(), kicks);
    ASSERT_EQ(lib.posted.size(), 1);
    EXPECT_EQ(lib.posted[0]["addedPaths"].toStringList(), QStringList{kicks});
}

TEST(RootRelocation, AFolderBelowARootMovesWithinTheLibrary)
{
    Library lib;
    const QString from = lib.path("Drive/Old/Kicks/Sub"), to = lib.path("Drive/Other/Sub");
    lib.overrides.setBPM(100, {from + "/deep.wav"});
    // Sub is no root, so this goes through relocateRoot. Its new parent is a root already, and no
    // root path has to change.
    ASSERT_TRUE(QDir().rename(from, to));

    // Other belongs to collection 0 only: Sub is indexed there, and gone from collection 1.
    EXPECT_EQ(lib.relocate(false, from, to), Result::Relocated);
    lib.settle();
    EXPECT_EQ(lib.overrides.bpmOverrides(), (QHash<QString, qint64>{{to + "/deep.wav", 100}}));
    EXPECT_EQ(lib.found("deep", 0), QStringList{to + "/deep.wav"});
    EXPECT_TRUE(lib.found("deep", 1).isEmpty());
    EXPECT_EQ(lib.cachedRoots(1), (QStringList{lib.path("Drive/Old/Kicks"), lib.path("Drive/Old/Loops")}))
        << "roots stay as they were";
    ASSERT_EQ(lib.posted.size(), 1);
    EXPECT_EQ(lib.posted[0]["addedPaths"].toStringList(), QStringList{to});
}

// Each row must be turned down or come to nothing, and afterwards the settings, root tables,
// index, metadata, announcements and missing paths are compared with their state before.
TEST(RootRelocation, ARelocationThatChangesNothingSaysSo)
{
    struct Case {
        const char *name;
        bool asRoot; // applyRelocation; otherwise relocateRoot, which takes a path that is no root
                     // for a folder below one
        const char *oldPath; // below the temporary folder
        const char *target; // below the temporary folder; "file" names a file
        // Also steers the set-up: rows that expect FoundNothing get their target made as an empty
        // folder.
        Result expected;
    };
    // Once moveOldFolder() has run, Drive/New/Kicks exists, so the first row can only be refused
    // for its old path.
    const Case cases[] = {
        {"no collection holds the old root", true, "Drive/Elsewhere", "Drive/New/Kicks", Result::NotARoot},
        {"the new folder does not exist", true, "Drive/Old/Kicks", "Drive/Nowhere", Result::Unlistable},
        {"the new place is a file", true, "Drive/Old/Kicks", "file", Result::Unlistable},
        {"the new folder does not exist (relocateRoot)", false, "Drive/Old/Kicks", "Drive/Nowhere", Result::Unlistable},
        {"the new folder gives no file", true, "Drive/Old/Kicks", "Drive/Empty/Kicks", Result::FoundNothing},
        {"the new folder gives no file (relocateRoot)", false, "Drive/Old/Kicks", "Drive/Empty/Kicks",
         Result::FoundNothing},
        {"a folder below a root moved to a folder that gives no file", false, "Drive/Old/Kicks/Sub",
         "Drive/Other/Sub", Result::FoundNothing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Library lib;
        const QString oldPath = lib.path(c.oldPath);
        // Written after the index and outside every root; it serves as the target that is a file.
        const QString file = lib.dir.writeFile("Drive/loose.wav");
        const QString target = QString::fromUtf8(c.target) == "file" ? file : lib.path(c.target);
        // The Unlistable rows must not get a folder here, since its absence is what they test.
        if (c.expected == Result::FoundNothing)
            lib.dir.makeDir(QString::fromUtf8(c.target));
        // An override below the old path, which would be rewritten if the user's data moved before
        // the outcome was known.
        lib.overrides.setBPM(120, {oldPath + "/k1.wav"});
        lib.moveOldFolder();
        const QList<BookmarkGroup> bookmarks = lib.settings.bookmarks();
        const LibraryIndexManager::GroupRoots roots = lib.manager->cachedRootsByGroup();
        const QSet<QString> missing = lib.tracker.missingPaths();

        // Begun after the set-up, so that only lines printed from the relocation onwards are
        // counted.
        CapturedConsole console;
        EXPECT_EQ(lib.relocate(c.asRoot, oldPath, target), c.expected);
        lib.settle();
        const QStringList lines = console.lines();
        // Only a folder that was looked through in vain is reported on the console; refusals print
        // nothing.
        EXPECT_EQ(lines.size(), c.expected == Result::FoundNothing ? 1 : 0) << lines.join(u'\n').toStdString();
        if (c.expected == Result::FoundNothing) {
            EXPECT_TRUE(lines.value(0).contains("no audio or MIDI file could be indexed")) << lines.value(0).toStdString();
        }
        EXPECT_EQ(lib.settings.bookmarks(), bookmarks);
        EXPECT_EQ(lib.manager->cachedRootsByGroup(), roots);
        EXPECT_EQ(lib.overrides.bpmOverrides().keys(), QStringList{oldPath + "/k1.wav"});
        EXPECT_TRUE(lib.posted.isEmpty());
        EXPECT_EQ(lib.tracker.missingPaths(), missing);
        // The folder is gone from the disk by now, so these entries can only be the ones from the
        // first index.
        EXPECT_TRUE(lib.indexed(lib.path("Drive/Old/Kicks"))) << "the old root's entries stay";
        EXPECT_EQ(lib.found("k2", 1), QStringList{lib.path("Drive/Old/Kicks/k2.wav")});
        EXPECT_EQ(lib.found("deep", 1), QStringList{lib.path("Drive/Old/Kicks/Sub/deep.wav")});
        const QUuid second = lib.group(1);
        // The store keeps a root table of its own, which has to match the manager's.
        EXPECT_EQ(lib.ask<QStringList>([=](const CacheIndexStore &store) { return store.groupRoots().value(second); }),
                  roots.value(second));
    }
}

TEST(RootRelocation, RootRemovalFromEveryCollectionAndCounting)
{
    Library lib;
    const QString kicks = lib.path("Drive/Old/Kicks");
    // A root inside another root of the same collection; the refresh that follows brings it into
    // the manager's table.
    lib.settings.addRoot(kicks + "/Sub", 1);
    lib.manager->refreshGroupRoots(lib.settings, lib.group(1));
    lib.settle();

    EXPECT_EQ(lib.manager->countRootsInside(kicks), 2) << "Kicks once for both collections, and Kicks/Sub";
    // Kicks, Kicks/Sub, Snares, Docs and Loops; Drive/Other lies outside.
    EXPECT_EQ(lib.manager->countRootsInside(lib.path("Drive/Old")), 5);
    // "Kick" begins the name "Kicks" but is no folder above it, so whole path parts must match,
    // not just leading characters.
    EXPECT_EQ(lib.manager->countRootsInside(lib.path("Drive/Old/Kick")), 0);

    // Counts the collections that lost the root, here both. Only this exact path is removed, so
    // Kicks/Sub stays a root.
    EXPECT_EQ(lib.manager->removeRootEverywhere(kicks), 2);
    lib.settle();
    EXPECT_FALSE(lib.cachedRoots(0).contains(kicks));
    EXPECT_EQ(lib.cachedRoots(1), (QStringList{lib.path("Drive/Old/Loops"), kicks + "/Sub"}));
    // k1.wav lies directly in Kicks, and the root that is left covers only Sub.
    EXPECT_TRUE(lib.found("k1", 0).isEmpty());
    EXPECT_TRUE(lib.found("k1", 1).isEmpty());
    const QUuid second = lib.group(1);
    EXPECT_EQ(lib.ask<QStringList>([=](const CacheIndexStore &store) { return store.groupRoots().value(second); }),
              (QStringList{lib.path("Drive/Old/Loops"), kicks + "/Sub"}));
    EXPECT_EQ(lib.manager->removeRootEverywhere(kicks), 0) << "no collection holds it any more";
}

TEST(RootRelocation, MovedRootDetection)
{
    struct Case {
        const char *name;
        QStringList indexed; // letters of folders below the temporary folder
        QStringList current;
        QList<std::pair<QString, QString>> moved;
        QStringList missing;
    };
    // Old roots no longer in the settings are paired in order with roots that are new there, and
    // unpaired old ones are reported as missing. From A, B, C to D alone, A pairs with D while B
    // and C are left over. A change of order is no move.
    const Case cases[] = {
        {"one replaced", {"A", "B"}, {"A", "C"}, {{"B", "C"}}, {}},
        {"three replaced by one", {"A", "B", "C"}, {"D"}, {{"A", "D"}}, {"B", "C"}},
        {"one replaced by two", {"B"}, {"C", "D"}, {{"B", "C"}}, {}},
        {"unchanged", {"A", "B"}, {"B", "A"}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Library lib;
        // Makes the folder on every call, for old and new letters alike. All of them exist on
        // disk, so a root counts as missing here because the settings dropped it.
        const auto at = [&](const QString &letter) { return lib.dir.makeDir("Roots/" + letter); };
        lib.settings.addGroup("Third", "");
        for (const QString &letter : c.indexed)
            lib.settings.addRoot(at(letter), 2);
        // Fixes the indexed side of the comparison. The table is not refreshed again, so it keeps
        // the old roots while the settings change below.
        lib.manager->refreshGroupRoots(lib.settings, lib.group(2));
        QStringList current;
        for (const QString &letter : c.current)
            current.append(at(letter));
        lib.settings.removeRoots(lib.manager->cachedRootsByGroup().value(lib.group(2)), 2);
        for (const QString &path : current)
            lib.settings.addRoot(path, 2);

        QList<MovedFolder> moved;
        for (const auto &[from, to] : c.moved)
            moved.append({at(from), at(to)});
        QStringList missing;
        for (const QString &letter : c.missing)
            missing.append(at(letter));
        const LibraryChecks::MovedRoots found = lib.manager->detectMovedRoots(lib.settings);
        EXPECT_EQ(found.moved, moved);
        EXPECT_EQ(found.stillMissing, missing);
    }

    // A collection the index never saw yields no move.
    Library lib;
    lib.settings.addGroup("New", "");
    lib.settings.addRoot(lib.dir.makeDir("Fresh"), 2);
    // No refreshGroupRoots() ran for this collection, so there are no earlier roots that Fresh
    // could have replaced.
    EXPECT_TRUE(lib.manager->detectMovedRoots(lib.settings).moved.isEmpty());
}

TEST(RootRelocation, MovedFolderFoundByTheCheckKeepsItsUserData)
{
    Library lib;
    const QString from = lib.path("Drive/Old/Kicks/Sub"), to = lib.path("Drive/Old/Kicks/Deeper");
    const QUuid tag = lib.tags.appendNewTag();
    lib.tags.renameTag(tag, "Deep");
    lib.tags.setTag(tag, true, {from});
    lib.hidden.setHidden(true, {from + "/deep.wav"});

    // Nothing left behind: the moves are not applied either.
    lib.manager->handleMovedFolders({}, {}, {{from, to}});
    // The call above named a move but no paths left behind, so the tag must still be at the old
    // folder.
    EXPECT_EQ(lib.tags.assignments().keys(), QStringList{from});

    QThread::msleep(25); // a new modification time for the renamed folder's parent
    ASSERT_TRUE(QDir().rename(from, to));
    // Set up before the check starts, so that its signal cannot be missed.
    QSignalSpy finished(lib.manager.get(), &LibraryIndexManager::libraryCheckFinished);
    lib.manager->checkLibrary(lib.settings, true, true, true);
    ASSERT_TRUE(finished.wait(5000));
    // The signal ends the check itself; what its findings set going is awaited here.
    lib.settle();
    EXPECT_EQ(lib.tags.assignments().keys(), QStringList{to});
    EXPECT_EQ(lib.hidden.hiddenPaths(), QSet<QString>{to + "/deep.wav"});
    EXPECT_FALSE(lib.indexed(from));
    // How many announcements come is left open; one of them has to name the file's old path.
    bool announcedOld = false;
    for (const QVariantMap &info : std::as_const(lib.posted))
        announcedOld = announcedOld || info["paths"].toStringList().contains(from + "/deep.wav");
    EXPECT_TRUE(announcedOld);
}
