#include "audition/AudioPlayerManager.h"
#include "platform/Bookmark.h"
#include "library/store/CacheIndexStore.h"
#include "platform/Defaults.h"
#include "indexing/LibraryIndexManager.h"
#include "upkeep/MissingFileTracker.h"
#include "platform/NotificationCenter.h"
#include "ui/PopUpPresenter.h"
#include "indexing/SyncCancelledPopUp.h"
#include "settings/SyncSettings.h"
#include "settings/UserSettings.h"

#include "TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

QStringList titles(const AppPopUpConfig &config)
{
    QStringList result;
    for (const PopUpBottomButton &button : config.bottomButtons)
        result.append(button.title);
    return result;
}

// A manager over a private cache file and settings, with a clock the test sets.
struct Harness {
    TempDir dir;
    Defaults defaults{dir.filePath(QStringLiteral("defaults.plist"))};
    UserSettings settings{defaults};
    SyncSettings syncSettings{defaults};
    MissingFileTracker tracker;
    PopUpPresenter popUps;
    QDateTime now = QDateTime::currentDateTimeUtc();
    QString cachePath = dir.filePath(QStringLiteral("SearchIndex.json"));
    std::unique_ptr<LibraryIndexManager> manager;
    QString a, b;
    int pathsSynced = 0;
    ObserverToken syncedObserver = NotificationCenter::defaultCenter().observe(
        UserSettings::pathsSyncedNotification, [this](const Notification &) { ++pathsSynced; });

    Harness()
    {
        for (const char *file : {"Lib/A/kick.wav", "Lib/A/Sub/snare.wav", "Lib/B/hat.wav"})
            dir.writeFile(QString::fromUtf8(file), "x");
        a = dir.filePath(QStringLiteral("Lib/A"));
        b = dir.filePath(QStringLiteral("Lib/B"));
        settings.addRoot(a, 0);
    }

    ~Harness()
    {
        if (manager)
            settle();
    }

    QUuid group() const { return settings.bookmarks().first().id; }

    void start()
    {
        manager = std::make_unique<LibraryIndexManager>(std::make_unique<CacheIndexStore>(cachePath), syncSettings,
                                                        tracker, popUps, [this] { return now; });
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

    // Waits until no run is going and every store job and reply has been handled.
    void settle()
    {
        EXPECT_TRUE(waitUntil([&] { return manager->isLoaded() && !manager->isInitializing(); }));
        manager->waitForStoreJobs();
        manager->libraryChecks().waitForScans();
        QCoreApplication::processEvents();
        manager->waitForStoreJobs();
        QCoreApplication::processEvents();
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

TEST(LibraryIndexManager, CancelledSyncKeepsTheCollectionsAndOffersAResync)
{
    Harness h;
    h.writeCache(60);
    h.start();
    h.settle();
    h.settings.addRoot(h.b, 0);
    const auto rootsBefore = h.manager->cachedRootsByGroup();

    h.manager->cancelSync(); // nothing runs: nothing happens
    EXPECT_FALSE(h.popUps.isShowing());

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
    ASSERT_TRUE(h.popUps.isShowing());
    EXPECT_EQ(h.popUps.config()->title, QStringLiteral("Sync cancelled"));
    EXPECT_EQ(titles(*h.popUps.config()), (QStringList{QStringLiteral("Attempt re-sync"), QStringLiteral("Dismiss")}));

    // "Attempt re-sync" closes the pop-up and syncs the changed roots.
    h.popUps.config()->bottomButtons.first().action();
    EXPECT_FALSE(h.popUps.isShowing());
    EXPECT_TRUE(h.manager->isInitializing());
    h.settle();
    EXPECT_EQ(h.manager->cachedRootsByGroup().value(h.group()), (QStringList{h.a, h.b}));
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
    h.manager->beginImport(added, 0);
    h.manager->syncLibrary(h.settings, true, true);
    h.manager->cancelSync();
    h.settle();

    ASSERT_EQ(h.settings.bookmarks().first().paths.size(), 1);
    EXPECT_EQ(Bookmark::storedPath(h.settings.bookmarks().first().paths.first()), h.a);
    EXPECT_EQ(h.manager->cachedRootsByGroup().value(h.group()), QStringList{h.a});
    EXPECT_FALSE(h.manager->pendingImport());
    ASSERT_TRUE(h.popUps.isShowing());
    EXPECT_EQ(h.popUps.config()->title, QStringLiteral("Import cancelled"));
    EXPECT_EQ(h.popUps.config()->message,
              QStringLiteral("The indexing of “B” was cancelled and the folder has been removed from the browser."));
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

    QList<QVariantMap> posted;
    ObserverToken observer = NotificationCenter::defaultCenter().observe(
        libraryFileRemovedNotification, [&](const Notification &n) { posted.append(n.userInfo); });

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

TEST(LibraryIndexManager, SyncCancelledPopUpTexts)
{
    PopUpPresenter popUps;
    int resyncs = 0;
    syncCancelledPopUp({}, popUps, [&] { ++resyncs; });
    ASSERT_TRUE(popUps.isShowing());
    EXPECT_EQ(popUps.config()->title, QStringLiteral("Sync cancelled"));
    EXPECT_EQ(popUps.config()->message, QStringLiteral("The sync was cancelled. Your library may not be up to date."));
    popUps.config()->bottomButtons.first().action();
    EXPECT_FALSE(popUps.isShowing());
    EXPECT_EQ(resyncs, 1);

    syncCancelledPopUp({QStringLiteral("Drums")}, popUps, {});
    syncCancelledPopUp({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, popUps, {}); // replaces it
    EXPECT_EQ(popUps.config()->title, QStringLiteral("Import cancelled"));
    EXPECT_EQ(popUps.config()->message,
              QStringLiteral("The indexing of 3 folders was cancelled and they have been removed from the browser."));
    EXPECT_EQ(titles(*popUps.config()), QStringList{QStringLiteral("OK")});
    EXPECT_EQ(resyncs, 1);
}
