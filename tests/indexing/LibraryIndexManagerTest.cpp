#include "IndexManagerHarness.h"
#include "CapturedConsole.h"
#include "LaneReads.h"
#include "StuckMount.h"
#include "StuckRoot.h"
#include "WatchedMount.h"
#include "library/scan/DirectoryListing.h"
#include "platform/Bookmark.h"
#include "platform/FileThreads.h"
#include "platform/FolderRules.h"
#include "platform/MountTable.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// One collection with the root Lib/A; Lib/B lies beside it:
//   Lib/A/kick.wav   Lib/A/Sub/snare.wav   Lib/B/hat.wav
struct Harness : IndexManagerHarness {
    QString a, b;

    Harness()
    {
        for (const char *file : {"Lib/A/kick.wav", "Lib/A/Sub/snare.wav", "Lib/B/hat.wav"})
            dir.writeFile(QString::fromUtf8(file), "x");
        a = dir.filePath(QStringLiteral("Lib/A"));
        b = dir.filePath(QStringLiteral("Lib/B"));
        settings.addRoot(a, 0);
    }

    // A cache file of the collection as it is now, last changed `age` seconds ago.
    void writeCache(double age, bool withData = true)
    {
        CacheIndexStore store(cachePath);
        QList<ResolvedCollection> roots;
        if (withData)
            roots.append({group(), {QUrl::fromLocalFile(a)}, {}});
        store.buildIndex(roots);
        store.saveCache(now.addMSecs(qint64(-age * 1000)));
    }

    // The paths a search of the collection finds.
    QStringList found(const QString &query)
    {
        const QUuid id = group();
        return ask<QStringList>([=](const CacheIndexStore &store) {
            QStringList paths;
            for (const FileInfo &file : store.search(query, id, false, {}))
                paths.append(file.path);
            return paths;
        });
    }
};

} // namespace

TEST(LibraryIndexManager, StartUpDecision)
{
    enum class Outcome { FullIndex, Sync, Reuse };
    struct Case {
        const char *name;
        std::optional<double> cacheAge; // none: no cache file
        bool cacheHasData;
        bool addRoot; // a root was added since the cache was written
        bool force;
        Outcome outcome;
        bool staleRebuild;
    };
    const Case cases[] = {
        {"no cache", std::nullopt, true, false, false, Outcome::FullIndex, false},
        {"cache without data", 60, false, false, false, Outcome::FullIndex, false},
        {"a day old", 86400, true, false, false, Outcome::FullIndex, false},
        {"a second younger", 86399, true, false, false, Outcome::Reuse, true},
        {"roots changed", 60, true, true, false, Outcome::Sync, false},
        {"forced", 60, true, false, true, Outcome::FullIndex, false},
        {"six hours old", 21600, true, false, false, Outcome::Reuse, false},
        {"a second older", 21601, true, false, false, Outcome::Reuse, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        if (c.cacheAge)
            h.writeCache(*c.cacheAge, c.cacheHasData);
        if (c.addRoot)
            h.settings.addRoot(h.b, 0);
        h.start();
        bool started = false, animated = false;
        QObject::connect(h.manager.get(), &LibraryIndexManager::isInitializingChanged, h.manager.get(),
                         [&] { started = started || h.manager->isInitializing(); });
        QObject::connect(&h.settings, &UserSettings::isSyncingChanged, h.manager.get(),
                         [&] { animated = animated || h.settings.isSyncing(); });
        h.manager->loadOrSync(h.settings, c.force);
        h.settle();

        const Outcome outcome = !started ? Outcome::Reuse : animated ? Outcome::Sync : Outcome::FullIndex;
        EXPECT_EQ(outcome, c.outcome);
        if (c.outcome == Outcome::Reuse)
            EXPECT_EQ(h.manager->lastCacheUpdate() == h.now, c.staleRebuild) << "the stale rebuild stamps the cache";
        else
            EXPECT_EQ(h.manager->lastCacheUpdate(), h.now);
        EXPECT_TRUE(h.manager->hasData());
        EXPECT_EQ(h.manager->cachedRootsByGroup().value(h.group()).contains(h.b), c.addRoot);
    }
}

TEST(LibraryIndexManager, FullIndexPublishesProgressThenFinishesAndAnnounces)
{
    Harness h;
    h.settings.addGroup(QStringLiteral("Empty"), {});
    h.start();
    QList<IndexProgress> seen;
    QObject::connect(h.manager.get(), &LibraryIndexManager::indexProgressChanged, h.manager.get(),
                     [&] { seen.append(h.manager->indexProgress()); });

    h.manager->startFullIndex(h.settings, true);
    EXPECT_TRUE(h.manager->isInitializing());
    EXPECT_TRUE(h.manager->canCancelSync());
    EXPECT_TRUE(h.settings.isSyncing());
    // A second run while this one goes is dropped, whatever its flags.
    h.manager->syncLibrary(h.settings, false, false);
    h.manager->startFullIndex(h.settings, false);
    h.settle();

    EXPECT_FALSE(h.manager->canCancelSync());
    EXPECT_FALSE(h.manager->hasIndexTask());
    EXPECT_TRUE(h.manager->hasData());
    EXPECT_EQ(h.manager->initializationProgress(), 1.0);
    EXPECT_EQ(h.manager->indexProgress(), (IndexProgress{1, 2, 2, 1, false}));
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first(), (IndexProgress{0, 0, 0, 0, true}));
    EXPECT_EQ(h.manager->cachedRootsByGroup().value(h.group()), QStringList{h.a});
    EXPECT_TRUE(h.manager->cachedRootsByGroup().value(h.settings.bookmarks().last().id).isEmpty());
    EXPECT_EQ(h.tracker.syncedRootPaths(), QStringList{h.a});
    EXPECT_TRUE(h.settings.isSynced());
    EXPECT_EQ(h.pathsSynced, 1);
    EXPECT_TRUE(QFile::exists(h.cachePath));
    EXPECT_TRUE(waitUntil([&] { return !h.settings.isSyncing(); }));
}

TEST(LibraryIndexManager, CancelledSyncKeepsTheCollectionsAndTellsTheShell)
{
    Harness h;
    h.writeCache(60);
    h.start();
    h.settle();
    h.settings.addRoot(h.b, 0);
    const auto rootsBefore = h.manager->cachedRootsByGroup();
    QSignalSpy cancelled(h.manager.get(), &LibraryIndexManager::syncCancelled);

    h.manager->cancelSync(); // nothing runs: nothing happens
    EXPECT_TRUE(cancelled.isEmpty());

    h.manager->syncLibrary(h.settings, true, true);
    h.manager->cancelSync();
    EXPECT_FALSE(h.manager->canCancelSync());
    h.settle();

    EXPECT_EQ(h.manager->cachedRootsByGroup(), rootsBefore);
    EXPECT_EQ(h.settings.bookmarks().first().paths.size(), 2);
    EXPECT_FALSE(h.settings.isSynced());
    EXPECT_FALSE(h.settings.isSyncing());
    EXPECT_EQ(h.manager->indexProgress(), IndexProgress{});
    EXPECT_EQ(h.pathsSynced, 1);
    ASSERT_EQ(cancelled.size(), 1);
    EXPECT_TRUE(cancelled.first().first().toStringList().isEmpty()) << "no import: a cancelled sync";

    // The re-sync the shell offers syncs the changed roots.
    h.manager->requestSync(h.settings);
    EXPECT_TRUE(h.manager->isInitializing());
    h.settle();
    EXPECT_EQ(h.manager->cachedRootsByGroup().value(h.group()), (QStringList{h.a, h.b}));
}

// A walk held by a file that never answers (a share that stopped): Cancel ends the run at once,
// as a cancel does, and what the walk gives once the file answers is dropped.
TEST(LibraryIndexManager, CancelEndsARunWhoseWalkWaitsForAFileThatDoesNotAnswer)
{
    Harness h;
    const QString share = h.dir.makeDir(QStringLiteral("Share"));
    h.settings.addRoot(share, 0);
    h.start();
    h.settle();
    QSignalSpy cancelled(h.manager.get(), &LibraryIndexManager::syncCancelled);
    {
        StuckMount stuck(share, {{QStringLiteral("kick.wav"), "x"}}, {QStringLiteral("kick.wav")});
        if (!stuck.mounted())
            GTEST_SKIP() << "no file system can be mounted here";
        h.manager->startFullIndex(h.settings, true);
        ASSERT_TRUE(waitUntil([&] { return stuck.waitedOn(); }, 30000));

        h.manager->cancelSync();
        EXPECT_FALSE(h.manager->isInitializing());
        EXPECT_FALSE(h.manager->hasIndexTask());
        EXPECT_FALSE(h.settings.isSyncing());
        EXPECT_EQ(h.manager->indexProgress(), IndexProgress{});
        EXPECT_EQ(cancelled.size(), 1);
        // Reports of the walk that come in meanwhile change nothing.
        QCoreApplication::processEvents();
        EXPECT_EQ(h.manager->indexProgress(), IndexProgress{});
    } // the file answers, and the walk ends
    h.settle();
    EXPECT_EQ(cancelled.size(), 1);
    EXPECT_FALSE(h.manager->hasData());
    EXPECT_TRUE(h.manager->cachedRootsByGroup().value(h.group()).isEmpty());
    EXPECT_FALSE(QFile::exists(h.cachePath));

    // The next run indexes as any does.
    h.manager->startFullIndex(h.settings, false);
    h.settle();
    EXPECT_EQ(h.manager->cachedRootsByGroup().value(h.group()), (QStringList{h.a, share}));
}

TEST(LibraryIndexManager, CancelledImportRemovesOnlyTheFoldersItAdded)
{
    Harness h;
    h.start();
    h.manager->startFullIndex(h.settings, false);
    h.settle();

    // A is a root already; only B is added by this import.
    QList<QUrl> added;
    for (const QString &folder : {h.a, h.b}) {
        if (h.settings.addRoot(folder, 0))
            added.append(QUrl::fromLocalFile(folder));
    }
    QSignalSpy cancelled(h.manager.get(), &LibraryIndexManager::syncCancelled);
    h.manager->beginImport(added, h.group());
    h.manager->syncLibrary(h.settings, true, true);
    h.manager->cancelSync();
    h.settle();

    ASSERT_EQ(h.settings.bookmarks().first().paths.size(), 1);
    EXPECT_EQ(Bookmark::storedPath(h.settings.bookmarks().first().paths.first()), h.a);
    EXPECT_EQ(h.manager->cachedRootsByGroup().value(h.group()), QStringList{h.a});
    EXPECT_FALSE(h.manager->pendingImport());
    ASSERT_EQ(cancelled.size(), 1);
    EXPECT_EQ(cancelled.first().first().toStringList(), QStringList{QStringLiteral("B")});
    // A's entries are still indexed.
    bool kickIndexed = false;
    h.manager->query<bool>([&](const CacheIndexStore &store) { return store.fileInfo(h.a + "/kick.wav").has_value(); },
                           h.manager.get(), [&](bool indexed) { kickIndexed = indexed; });
    EXPECT_TRUE(waitUntil([&] { return kickIndexed; }));
}

TEST(LibraryIndexManager, SmallChangesStampSaveAndAnnounce)
{
    Harness h;
    h.start();
    h.manager->startFullIndex(h.settings, false);
    h.settle();

    std::optional<QStringList> subfolders, ofFile;
    h.manager->directoryInfo(h.a, h.manager.get(), [&](QStringList answer) { subfolders = answer; });
    h.manager->directoryInfo(h.a + "/kick.wav", h.manager.get(), [&](QStringList answer) { ofFile = answer; });
    ASSERT_TRUE(waitUntil([&] { return subfolders && ofFile; }));
    EXPECT_EQ(*subfolders, QStringList{h.a + "/Sub"});
    EXPECT_TRUE(ofFile->isEmpty());

    QList<QVariantMap> &posted = h.posted;
    posted.clear();

    h.now = h.now.addSecs(10);
    h.manager->reindexFolders(h.a + "/Sub");
    h.manager->reindexFiles(h.a + "/kick.wav");
    h.manager->reindexFolders(h.a + "/Nowhere");
    h.settle();
    ASSERT_EQ(posted.size(), 3);
    EXPECT_EQ(posted[0].value("paths").toStringList(), (QStringList{h.a + "/Sub/snare.wav", h.a + "/Sub"}));
    EXPECT_EQ(posted[1].value("paths").toStringList(), QStringList{h.a + "/kick.wav"});
    EXPECT_EQ(posted[2].value("paths").toStringList(), QStringList{h.a + "/Nowhere"});
    EXPECT_FALSE(posted[0].value("reindexed").toBool());
    EXPECT_TRUE(posted[0].value("addedPaths").toStringList().isEmpty());
    EXPECT_EQ(h.manager->lastCacheUpdate(), h.now);

    // Unknown paths change no roots but still stamp; a gone collection gets an empty list.
    h.now = h.now.addSecs(10);
    h.manager->removeCachedRoot({QStringLiteral("/Elsewhere")}, h.group());
    EXPECT_EQ(h.manager->cachedRootsByGroup().value(h.group()), QStringList{h.a});
    EXPECT_EQ(h.manager->lastCacheUpdate(), h.now);
    const QUuid gone = QUuid::createUuid();
    h.manager->refreshGroupRoots(h.settings, gone);
    EXPECT_TRUE(h.manager->cachedRootsByGroup().contains(gone));
    EXPECT_TRUE(h.manager->cachedRootsByGroup().value(gone).isEmpty());

    h.manager->removeCachedRoot({h.a}, h.group());
    EXPECT_TRUE(h.manager->cachedRootsByGroup().value(h.group()).isEmpty());
    EXPECT_TRUE(h.tracker.syncedRootPaths().isEmpty());
}

TEST(LibraryIndexManager, CollectionRootsAndRootsChanged)
{
    Harness h;
    const QString trashed = h.dir.makeDir(QStringLiteral("Lib/.Trash/Old"));
    const QString vanished = h.dir.makeDir(QStringLiteral("Lib/Vanished"));
    h.settings.addRoot(trashed, 0);
    h.settings.addRoot(vanished, 0);
    QDir(vanished).removeRecursively();
    h.settings.addGroup(QStringLiteral("Second"), {});
    h.start();

    const QList<ResolvedCollection> roots = h.manager->collectionRoots(h.settings);
    ASSERT_EQ(roots.size(), 2);
    EXPECT_EQ(roots[0].urls, QList<QUrl>{QUrl::fromLocalFile(h.a)});
    EXPECT_EQ(roots[0].unresolvedPaths, (QStringList{trashed, vanished}));
    EXPECT_TRUE(roots[1].urls.isEmpty());

    EXPECT_TRUE(h.manager->rootsChanged(h.settings));
    h.manager->startFullIndex(h.settings, false);
    h.settle();
    EXPECT_FALSE(h.manager->rootsChanged(h.settings));
    h.settings.removeRoots({h.a}, 0); // only removed: no change that needs a walk
    EXPECT_FALSE(h.manager->rootsChanged(h.settings));
    h.settings.addRoot(h.b, 1);
    EXPECT_TRUE(h.manager->rootsChanged(h.settings));
}

TEST(LibraryIndexManager, RequestSyncSyncsWhenTheRootsChangedOrARootIsNotIndexedAndChecksOtherwise)
{
    Harness h;
    h.start();
    h.manager->startFullIndex(h.settings, false);
    h.settle();
    QSignalSpy finished(h.manager.get(), &LibraryIndexManager::libraryCheckFinished);

    h.manager->requestSync(h.settings); // every root indexed: the checks
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_TRUE(finished.first().first().toBool());
    EXPECT_FALSE(h.manager->isInitializing());

    h.settings.addRoot(h.b, 0); // a root added: a sync at once
    h.manager->requestSync(h.settings);
    EXPECT_TRUE(h.manager->isInitializing());
    h.settle();
    EXPECT_EQ(h.manager->cachedRootsByGroup().value(h.group()), (QStringList{h.a, h.b}));

    // A root in the collection's indexed roots that the store lacks: a sync once the store said so.
    const QString c = h.dir.makeDir(QStringLiteral("Lib/C"));
    h.dir.writeFile(QStringLiteral("Lib/C/tom.wav"), "x");
    h.settings.addRoot(c, 0);
    h.manager->refreshGroupRoots(h.settings, h.group());
    QSignalSpy started(h.manager.get(), &LibraryIndexManager::isInitializingChanged);
    h.manager->requestSync(h.settings);
    EXPECT_FALSE(h.manager->isInitializing());
    // The sync may start and end between two looks; its start is what counts.
    ASSERT_TRUE(waitUntil([&] { return started.count() > 0; }));
    h.settle();
    EXPECT_TRUE(h.ask<bool>([&](const CacheIndexStore &store) { return store.fileInfo(c + "/tom.wav").has_value(); }));
}

TEST(LibraryIndexManager, MovedRootsStartASyncAndAreNoticedWhenPathUpdatesAreWatched)
{
    Harness h;
    h.start();
    h.manager->startFullIndex(h.settings, false);
    h.settle();
    h.settings.removeRoots({h.a}, 0);
    h.settings.addRoot(h.b, 0); // A "moved" to B

    h.manager->checkLibrary(h.settings, true, true, false);
    EXPECT_TRUE(h.manager->isInitializing()) << "a moved root starts a sync at once";
    h.settle();

    h.settings.removeRoots({h.b}, 0);
    h.settings.addRoot(h.a, 0); // and back
    h.manager->requestSync(h.settings);
    EXPECT_TRUE(h.manager->libraryChecks().pendingMovedNotices().isEmpty()) << "\"Detect path updates\" is off";
    h.settle();
    h.settings.removeRoots({h.a}, 0);
    h.settings.addRoot(h.b, 0);
    h.syncSettings.setNotifyPathUpdates(true);
    h.manager->requestSync(h.settings);
    EXPECT_EQ(h.manager->libraryChecks().pendingMovedNotices(), (QList<MovedFolder>{{h.a, h.b}}));
}

TEST(LibraryIndexManager, FindingsOfACheckThatBeganBeforeAWorkspaceSwitchAreDropped)
{
    Harness h;
    h.start();
    h.manager->startFullIndex(h.settings, false);
    h.settle();
    h.posted.clear();
    QFile::remove(h.a + "/kick.wav");
    QSignalSpy finished(h.manager.get(), &LibraryIndexManager::libraryCheckFinished);

    h.manager->runLibraryChecks(h.settings);
    h.tracker.resetForWorkspaceSwitch(); // the switch happens while the scan runs
    ASSERT_TRUE(finished.wait(5000));
    h.settle();
    EXPECT_FALSE(finished.first().first().toBool());
    EXPECT_TRUE(h.posted.isEmpty());

    h.manager->runLibraryChecks(h.settings);
    ASSERT_TRUE(finished.wait(5000));
    h.settle();
    EXPECT_TRUE(finished.last().first().toBool());
    ASSERT_EQ(h.posted.size(), 1);
    EXPECT_EQ(h.posted.first().value("paths").toStringList(), QStringList{h.a + "/kick.wav"});
}

TEST(LibraryIndexManager, ACancelledImportFindsItsCollectionByIdAfterTheCollectionsChanged)
{
    Harness h;
    h.settings.addGroup(QStringLiteral("Import here"), {});
    h.settings.addGroup(QStringLiteral("Holds B"), {});
    h.settings.addRoot(h.b, 2);
    h.start();
    h.manager->startFullIndex(h.settings, false);
    h.settle();
    const QUuid importInto = h.group(1), holdsB = h.group(2);

    ASSERT_TRUE(h.settings.addRoot(h.b, 1));
    h.manager->beginImport({QUrl::fromLocalFile(h.b)}, importInto);
    QSignalSpy cancelled(h.manager.get(), &LibraryIndexManager::syncCancelled);
    h.manager->syncLibrary(h.settings, true, true);
    h.settings.removeGroup(0); // while the import runs: every later collection moves up one place
    h.manager->cancelSync();
    h.settle();

    ASSERT_EQ(h.settings.bookmarks().size(), 2);
    EXPECT_EQ(h.settings.bookmarks()[0].id, importInto);
    EXPECT_TRUE(h.settings.bookmarks()[0].paths.isEmpty()) << "the import's folder left its own collection";
    ASSERT_EQ(h.settings.bookmarks()[1].paths.size(), 1) << "the other collection keeps its root";
    EXPECT_EQ(Bookmark::storedPath(h.settings.bookmarks()[1].paths.first()), h.b);
    EXPECT_EQ(h.manager->cachedRootsByGroup().value(holdsB), QStringList{h.b});
    ASSERT_EQ(cancelled.size(), 1);
    EXPECT_EQ(cancelled.first().first().toStringList(), QStringList{QStringLiteral("B")});

    // A collection deleted during its import has nothing left to take out; the collection now
    // in its place keeps the same folder.
    ASSERT_TRUE(h.settings.addRoot(h.a, 1));
    ASSERT_TRUE(h.settings.addRoot(h.a, 0));
    h.manager->beginImport({QUrl::fromLocalFile(h.a)}, importInto);
    h.manager->syncLibrary(h.settings, true, true);
    h.settings.removeGroup(0);
    h.manager->cancelSync();
    h.settle();
    ASSERT_EQ(h.settings.bookmarks().size(), 1);
    EXPECT_EQ(h.settings.bookmarks()[0].id, holdsB);
    EXPECT_EQ(h.settings.bookmarks()[0].paths.size(), 2);
    EXPECT_TRUE(cancelled.last().first().toStringList().isEmpty());
}

// Drive folders laid out in the test folder: mnt/Disk is a plain folder, mnt/Stick a drive.
TEST(LibraryIndexManager, ARootInAPlainFolderWhereDrivesAreMountedIsIndexedAndAnUnpluggedDriveKeepsItsEntries)
{
    Harness h;
    FolderRules::setDriveFoldersBaseForTesting(h.dir.path());
    const QString stick = h.dir.filePath(QStringLiteral("mnt/Stick"));
    MountTable::setOverrideForTesting(MountTable(QStringList{QStringLiteral("/"), stick}));
    h.dir.writeFile(QStringLiteral("mnt/Disk/Sub/plain.wav"), "x");
    h.dir.writeFile(QStringLiteral("mnt/Stick/Samples/away.wav"), "x");
    const QString plain = h.dir.filePath(QStringLiteral("mnt/Disk/Sub"));
    const QString samples = stick + QStringLiteral("/Samples");
    ASSERT_TRUE(h.settings.addRoot(plain, 0));
    ASSERT_TRUE(h.settings.addRoot(samples, 0));
    const auto found = [&](const QString &query) { return h.found(query); };

    h.start();
    h.manager->startFullIndex(h.settings, false);
    h.settle();
    EXPECT_EQ(found(QStringLiteral("plain")), QStringList{plain + QStringLiteral("/plain.wav")});
    EXPECT_EQ(found(QStringLiteral("away")), QStringList{samples + QStringLiteral("/away.wav")});

    // The drive is unplugged; its mount folder stays behind, empty. After a restart the plain
    // folder is still found and the drive is away, not emptied.
    ASSERT_TRUE(QDir().rename(samples, h.dir.filePath(QStringLiteral("Unplugged"))));
    MountTable::setOverrideForTesting(MountTable(QStringList{QStringLiteral("/")}));
    h.start();
    // The settings of a new run look at each root.
    h.settings.lookAgainAtRoots();
    QSignalSpy checked(h.manager.get(), &LibraryIndexManager::libraryCheckFinished);
    h.manager->loadOrSync(h.settings, false);
    ASSERT_TRUE(checked.wait(5000));
    h.settle();
    EXPECT_EQ(found(QStringLiteral("plain")), QStringList{plain + QStringLiteral("/plain.wav")});
    EXPECT_EQ(found(QStringLiteral("away")), QStringList{samples + QStringLiteral("/away.wav")});
    EXPECT_EQ(h.tracker.missingPaths(), (QSet<QString>{samples, samples + QStringLiteral("/away.wav")}));
    EXPECT_EQ(h.manager->collectionRoots(h.settings).value(0).unresolvedPaths, QStringList{samples});

    MountTable::setOverrideForTesting(std::nullopt);
    FolderRules::setDriveFoldersBaseForTesting({});
}

TEST(LibraryIndexManager, ARootThatDoesNotAnswerIsUnreachableUntouchedAndKeptThenComesBack)
{
    Harness h;
    ASSERT_TRUE(h.settings.addRoot(h.b, 0));
    h.overrides.setBPM(96, {h.b + QStringLiteral("/hat.wav")});
    h.start();
    h.manager->startFullIndex(h.settings, false);
    h.settle();
    const auto found = [&](const QString &query) { return h.found(query); };
    const QString hat = h.b + QStringLiteral("/hat.wav");
    const QString tom = h.dir.writeFile(QStringLiteral("Lib/B/tom.wav"), "x");
    ASSERT_EQ(found(QStringLiteral("hat")), QStringList{hat});

    // The next start: B's share stops answering. The start-up check waits for it no longer than
    // its patience and reports it as a drive that cannot be reached; nothing looks at it (a look
    // would find it there), and nothing of it leaves the index or the user's data.
    StuckRoot stuck(h.b);
    CapturedConsole console;
    UserSettings later(h.defaults, stuck.setup());
    h.start();
    QSignalSpy checked(h.manager.get(), &LibraryIndexManager::libraryCheckFinished);
    h.manager->loadOrSync(later, false);
    ASSERT_TRUE(checked.wait(10000));
    h.settle();
    ASSERT_EQ(h.tracker.promptQueue().size(), 1);
    EXPECT_EQ(h.tracker.promptQueue().first().kind, SyncIssue::Kind::unreachableDrive);
    EXPECT_EQ(h.tracker.promptQueue().first().path, h.b);
    EXPECT_EQ(h.tracker.missingPaths(), (QSet<QString>{h.b, hat}));
    // A sync walks the other roots and keeps B as it was.
    h.manager->syncLibrary(later, false, false);
    h.settle();
    EXPECT_EQ(found(QStringLiteral("hat")), QStringList{hat});
    EXPECT_TRUE(found(QStringLiteral("tom")).isEmpty());
    EXPECT_EQ(found(QStringLiteral("kick")), QStringList{h.a + QStringLiteral("/kick.wav")});
    EXPECT_EQ(h.manager->cachedRootsByGroup().value(h.group()), (QStringList{h.a, h.b}));
    EXPECT_EQ(h.overrides.bpmOverrides().keys(), QStringList{hat});
    const QStringList lines = console.lines();
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.first().contains(h.b)) << lines.first().toStdString();

    // It answers again: it resolves, and the next check finds it there with its new file.
    QSignalSpy again(&later, &UserSettings::rootAnsweredAgain);
    stuck.release();
    ASSERT_TRUE(again.wait(10000));
    h.manager->runLibraryChecks(later);
    ASSERT_TRUE(checked.wait(10000));
    h.settle();
    EXPECT_TRUE(h.tracker.missingPaths().isEmpty());
    EXPECT_TRUE(h.tracker.promptQueue().isEmpty());
    EXPECT_EQ(found(QStringLiteral("tom")), QStringList{tom});
}

namespace {

// A root's answers lead to checks as in the application: one that answers again, or stops
// answering while the application runs, is checked.
void checkOnRootAnswers(UserSettings &settings, LibraryIndexManager &manager)
{
    QObject::connect(&settings, &UserSettings::rootAnsweredAgain, &manager,
                     [&] { manager.runLibraryChecks(settings); });
    QObject::connect(&settings, &UserSettings::rootStoppedAnswering, &manager,
                     [&] { manager.runLibraryChecks(settings); });
}

} // namespace

TEST(LibraryIndexManager, ARootOnAShareThatAnswersLateIsWaitedForAndCheckedOnce)
{
    Harness h;
    ASSERT_TRUE(h.settings.addRoot(h.b, 0));
    h.start();
    h.manager->startFullIndex(h.settings, false);
    h.settle();

    // The next start: each look at B's share lasts longer than the patience, each of its calls
    // answering within it. The start waits for it; it is never reported unreachable, and its
    // answer asks for no other look, so no other check follows.
    SlowRoot slow(h.b);
    UserSettings later(h.defaults, slow.setup());
    h.start();
    checkOnRootAnswers(later, *h.manager);
    QSignalSpy checked(h.manager.get(), &LibraryIndexManager::libraryCheckFinished);
    h.manager->loadOrSync(later, false);
    ASSERT_TRUE(checked.wait(10000));
    h.settle();
    EXPECT_TRUE(h.tracker.promptQueue().isEmpty());
    EXPECT_TRUE(h.tracker.missingPaths().isEmpty());
    EXPECT_EQ(*slow.asks, 1);
    EXPECT_EQ(checked.size(), 1);
}

TEST(LibraryIndexManager, ARootThatStopsAnsweringWhileRunningIsUnreachableThenBackWithOneCheck)
{
    Harness h;
    ASSERT_TRUE(h.settings.addRoot(h.b, 0));
    h.start();
    h.manager->startFullIndex(h.settings, false);
    h.settle();

    StuckRoot share(h.b, false);
    CapturedConsole console;
    UserSettings later(h.defaults, share.setup());
    h.start();
    checkOnRootAnswers(later, *h.manager);
    QSignalSpy checked(h.manager.get(), &LibraryIndexManager::libraryCheckFinished);
    h.manager->loadOrSync(later, false);
    ASSERT_TRUE(checked.wait(10000));
    h.settle();
    EXPECT_TRUE(h.tracker.promptQueue().isEmpty());

    // B's share stops; the window comes back and looks at the roots again: B does not answer and
    // shows as a drive that cannot be reached, as at a start.
    share.stop();
    later.lookAgainAtRoots();
    ASSERT_TRUE(waitUntil([&] { return checked.size() == 2; }));
    h.settle();
    ASSERT_EQ(h.tracker.promptQueue().size(), 1);
    EXPECT_EQ(h.tracker.promptQueue().first().kind, SyncIssue::Kind::unreachableDrive);
    EXPECT_EQ(h.tracker.promptQueue().first().path, h.b);

    // It answers again: one check finds it there, and that check looks at no root again.
    share.release();
    ASSERT_TRUE(waitUntil([&] { return checked.size() == 3; }));
    h.settle();
    EXPECT_TRUE(h.tracker.promptQueue().isEmpty());
    EXPECT_TRUE(h.tracker.missingPaths().isEmpty());
    EXPECT_EQ(*share.stuckAsks, 2);
    EXPECT_EQ(checked.size(), 3);
}

TEST(LibraryIndexManager, ALookAfterAReadThatDidNotAnswerWaitsBehindACheckOfItsShareThatAnswersAndStartsNoCheck)
{
    Harness h;
    ASSERT_TRUE(h.settings.addRoot(h.b, 0));
    h.start();
    h.manager->startFullIndex(h.settings, false);
    h.settle();

    // The roots are looked at as in the application: in their mount's lane, judged by its clock.
    UserSettings later(h.defaults, {&Bookmark::resolve, RootResolver::inMountLanes()});
    h.start();
    checkOnRootAnswers(later, *h.manager);
    QSignalSpy checked(h.manager.get(), &LibraryIndexManager::libraryCheckFinished);
    QSignalSpy stopped(&later, &UserSettings::rootStoppedAnswering);
    h.manager->loadOrSync(later, false);
    ASSERT_TRUE(checked.wait(10000));
    h.settle();
    checked.clear();

    // A check lists B's folder on a share that answers slowly, call after call, for twice the
    // patience; once it lists, the previews' reads take the share's lane (the check's own first
    // look at B runs in that lane, so they come after it), and a look at B waits in it.
    struct Listing {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
    };
    auto listing = std::make_shared<Listing>();
    const QString b = h.b;
    DirectoryListing::setFaultForTesting([listing, b](const QString &folder, int step) {
        {
            const std::lock_guard lock(listing->mutex);
            if (QDir::cleanPath(folder) != QDir::cleanPath(b) || step != DirectoryListing::openStep || listing->entered)
                return 0;
            listing->entered = true;
        }
        listing->changed.notify_all();
        for (int call = 0; call < 20; ++call) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            FileThreads::heard();
        }
        return 0;
    });
    h.manager->runLibraryChecks(later);
    {
        std::unique_lock lock(listing->mutex);
        ASSERT_TRUE(listing->changed.wait_for(lock, std::chrono::seconds(30), [&] { return listing->entered; }));
    }
    LaneReads reads(h.b);
    // A read of B did not answer in time: its root is looked at again, behind the reads.
    later.lookAgainAtRootHolding(h.b + QStringLiteral("/hat.wav"));
    ASSERT_TRUE(waitUntil([&] { return FileThreads::waitingOn(h.b) > 0; }));
    ASSERT_TRUE(waitUntil([&] { return !checked.isEmpty(); }, 30000));
    reads.letGo();
    bool answered = false;
    later.whenRootsAnswered(&later, [&] { answered = true; });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    h.settle();
    DirectoryListing::setFaultForTesting({});

    // The look waited for the check's calls and answered: B never showed as unreachable, and no
    // other check followed.
    EXPECT_EQ(later.rootAnswer(Bookmark::create(h.b).data).kind, RootResolver::Answer::Kind::resolved);
    EXPECT_EQ(stopped.size(), 0);
    EXPECT_EQ(checked.size(), 1);
    EXPECT_TRUE(h.tracker.promptQueue().isEmpty());
    EXPECT_TRUE(h.tracker.missingPaths().isEmpty());
}

// A first build (a start with no saved index, or a workspace switch) with a share stopped below
// the disk root, through a folder link or a share mounted on a folder of the root: the build ends
// with the disk's files, the share's folder counts as missing, and once the share answers the
// library check's round walks it.
TEST(LibraryIndexManager, AFirstBuildPassesAStoppedShareByAndWalksItOnceItAnswers)
{
    for (const bool mounted : {false, true}) {
        SCOPED_TRACE(mounted ? "mounted in root" : "link in root");
        Harness h;
        h.dir.writeFile(QStringLiteral("Source/Pack/boom.wav"), "x");
        WatchedMount share(mounted ? h.dir.makeDir(QStringLiteral("Lib/A/Mounted")) : h.dir.makeDir(QStringLiteral("Mount")),
                           h.path(mounted ? QStringLiteral("Source/Pack") : QStringLiteral("Source")));
        if (!share.mounted())
            GTEST_SKIP() << "mounting needs root and /dev/fuse";
        const QString folder = h.path(mounted ? QStringLiteral("Lib/A/Mounted") : QStringLiteral("Lib/A/NAS"));
        if (!mounted) {
            ASSERT_TRUE(QFile::link(h.path(QStringLiteral("Mount/Pack")), folder));
        }
        share.setState(WatchedMount::State::stopped);
        h.start();
        h.manager->startFullIndex(h.settings, false);
        const bool ended = waitUntil([&] { return h.manager->isLoaded() && !h.manager->isInitializing(); }, 60000);
        if (!ended)
            share.setState(WatchedMount::State::answering);
        ASSERT_TRUE(ended) << "the build waited on the share";
        EXPECT_EQ(h.found(QStringLiteral("kick")), QStringList{h.a + QStringLiteral("/kick.wav")});
        EXPECT_TRUE(h.found(QStringLiteral("boom")).isEmpty());
        EXPECT_EQ(h.manager->passedBy(), QStringList{folder});
        EXPECT_TRUE(h.tracker.missingPaths().contains(folder));

        share.setState(WatchedMount::State::answering);
        const QString mount = FileThreads::mountOf(mounted ? folder : h.path(QStringLiteral("Mount/Pack")));
        ASSERT_TRUE(waitUntil([&] { return FileThreads::answers(mount); }, 60000));
        h.settle();
        h.manager->runLibraryChecks(h.settings);
        ASSERT_TRUE(waitUntil([&] { return h.manager->passedBy().isEmpty(); }, 30000));
        h.settle();
        EXPECT_EQ(h.found(QStringLiteral("boom")), QStringList{folder + QStringLiteral("/boom.wav")});
        EXPECT_FALSE(h.tracker.missingPaths().contains(folder));
    }
}
