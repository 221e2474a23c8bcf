#pragma once

#include "indexing/LibraryIndexManager.h"
#include "library/annotations/MetadataOverrideStore.h"
#include "library/annotations/TagStore.h"
#include "library/store/CacheIndexStore.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "settings/SyncSettings.h"
#include "settings/UserSettings.h"
#include "upkeep/HiddenFileManager.h"
#include "upkeep/MissingFileTracker.h"

#include "TempDir.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

// An index manager over a private cache file, settings and user-data stores, with a clock the
// test sets. It records every library change report and every paths-synced announcement. Tests
// derive from it to lay out their library, then call start(). Main thread.
struct IndexManagerHarness {
    TempDir dir;
    Defaults defaults{dir.filePath(QStringLiteral("defaults.plist"))};
    UserSettings settings{defaults};
    SyncSettings syncSettings{defaults};
    MissingFileTracker tracker;
    HiddenFileManager hidden{defaults, tracker};
    MetadataOverrideStore overrides{defaults};
    TagStore tags{defaults};
    QDateTime now = QDateTime::currentDateTimeUtc();
    QString cachePath = dir.filePath(QStringLiteral("SearchIndex.json"));
    std::unique_ptr<LibraryIndexManager> manager;
    // Each library change report ("paths", "reindexed", "addedPaths"), in order.
    QList<QVariantMap> posted;
    int pathsSynced = 0;
    ObserverToken syncedObserver = NotificationCenter::defaultCenter().observe(
        UserSettings::pathsSyncedNotification, [this](const Notification &) { ++pathsSynced; });

    IndexManagerHarness() = default;
    IndexManagerHarness(const IndexManagerHarness &) = delete;
    IndexManagerHarness &operator=(const IndexManagerHarness &) = delete;
    virtual ~IndexManagerHarness()
    {
        if (manager)
            settle();
    }

    QString path(const QString &relative) const { return dir.filePath(relative); }
    QUuid group(int index = 0) const { return settings.bookmarks()[index].id; }

    // A new manager over the cache file (the old one goes first), on the harness's clock and
    // user-data stores.
    void start()
    {
        manager.reset();
        manager = std::make_unique<LibraryIndexManager>(std::make_unique<CacheIndexStore>(cachePath), syncSettings,
                                                        tracker, [this] { return now; });
        manager->setMetadataStores({&hidden, &overrides, &tags});
        QObject::connect(manager.get(), &LibraryIndexManager::libraryChanged,
                         [this](const QStringList &removed, const QStringList &added, bool reindexed) {
                             posted.append({{QStringLiteral("paths"), removed},
                                            {QStringLiteral("reindexed"), reindexed},
                                            {QStringLiteral("addedPaths"), added}});
                         });
    }

    // Looks at the disk again as the application does after a restart (a new manager over the
    // cache, then its start-up check) or when its window is shown again (a quick refresh, past
    // its pause), and waits for it to end. False when the quick refresh would not run.
    [[nodiscard]] bool checkAgain(bool startUp)
    {
        if (startUp) {
            start();
            manager->loadOrSync(settings, false);
        } else {
            now = now.addSecs(10);
            if (!manager->quickRefresh(settings))
                return false;
        }
        settle();
        return true;
    }

    // Waits until no run or quick refresh is going and every store job, scan and reply has been
    // handled.
    void settle()
    {
        EXPECT_TRUE(waitUntil([&] {
            return manager->isLoaded() && !manager->isInitializing() && !manager->isQuickRefreshing();
        }));
        for (int round = 0; round < 3; ++round) {
            manager->waitForStoreJobs();
            manager->libraryChecks().waitForScans();
            QCoreApplication::processEvents();
        }
    }

    // A read of the store, answered through the manager.
    template <typename T>
    T ask(std::function<T(const CacheIndexStore &)> read)
    {
        std::optional<T> answer;
        QObject context;
        manager->query<T>(read, &context, [&](T value) { answer = value; });
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
        return answer.value_or(T());
    }
};

// File systems stamp times from a coarse clock: changes made right after an index could keep
// the folders' modification times, and a quick refresh would rightly pass them by.
inline void letTheClockMove()
{
    QThread::msleep(25);
}
