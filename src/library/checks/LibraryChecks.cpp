#include "library/checks/LibraryChecks.h"

#include "library/store/CacheIndexStore.h"
#include "library/checks/DirectorySnapshot.h"
#include "library/checks/LibraryScan.h"
#include "settings/SyncSettings.h"

#include <QPointer>
#include <QSet>

LibraryChecks::LibraryChecks(CacheIndexStore &store, SyncSettings &syncSettings, Hooks hooks, QObject *parent)
    : QObject(parent)
    , store_(store)
    , syncSettings_(syncSettings)
    , hooks_(std::move(hooks))
{
}

LibraryChecks::~LibraryChecks()
{
    scans_.waitForDone();
}

void LibraryChecks::runLibraryChecks(UserSettings &settings)
{
    checkLibrary(settings, syncSettings_.checkDriveState(), syncSettings_.detectMissingItems(),
                 syncSettings_.notifyPathUpdates());
}

void LibraryChecks::requestSync(UserSettings &settings)
{
    if (syncSettings_.notifyPathUpdates())
        pendingMovedNotices_.append(hooks_.detectMovedRoots(settings).moved);
    if (hooks_.rootsChanged(settings)) {
        hooks_.syncLibrary(settings);
        return;
    }
    QStringList rootPaths;
    for (const ResolvedCollection &collection : hooks_.collectionRoots(settings)) {
        for (const QUrl &url : collection.urls)
            rootPaths.append(url.toLocalFile());
    }
    // The store is asked off the main thread: a build may hold it for a moment.
    QPointer<LibraryChecks> self(this);
    scans_.start([self, &store = store_, rootPaths, &settings] {
        const bool allIndexed = std::all_of(rootPaths.cbegin(), rootPaths.cend(),
                                            [&](const QString &root) { return store.directoryInfo(root).has_value(); });
        QMetaObject::invokeMethod(
            self.data(),
            [self, allIndexed, &settings] {
                if (!self)
                    return;
                if (allIndexed)
                    self->runLibraryChecks(settings);
                else
                    self->hooks_.syncLibrary(settings);
            },
            Qt::QueuedConnection);
    });
}

void LibraryChecks::checkLibrary(UserSettings &settings, bool checkDriveState, bool detectMissingItems,
                                 bool notifyPathUpdates)
{
    const QList<ResolvedCollection> roots = hooks_.collectionRoots(settings);
    MovedRoots detection = hooks_.detectMovedRoots(settings);

    QList<MovedFolder> notices;
    const QList<MovedFolder> taken = std::exchange(pendingMovedNotices_, {});
    if (notifyPathUpdates) {
        QList<MovedFolder> found = taken;
        found.append(detection.moved);
        QSet<QString> oldPaths;
        for (const MovedFolder &move : std::as_const(found)) {
            if (oldPaths.contains(move.oldPath))
                continue;
            oldPaths.insert(move.oldPath);
            notices.append(move);
        }
    }
    if (!detectMissingItems)
        detection.stillMissing.clear();
    if (!detection.moved.isEmpty())
        hooks_.syncLibrary(settings);

    const quint64 generation = hooks_.trackerGeneration();
    QPointer<LibraryChecks> self(this);
    scans_.start([self, &store = store_, &settings, roots, notices, stillMissing = detection.stillMissing, generation,
                  checkDriveState, detectMissingItems] {
        const QStringList filePaths = store.indexedFilePaths();
        if (filePaths.isEmpty()) {
            QMetaObject::invokeMethod(self.data(), [self] { if (self) emit self->checkFinished(false); },
                                      Qt::QueuedConnection);
            return;
        }
        const QList<DirectorySnapshot> snapshots = makeDirectorySnapshots(store);
        LibraryCheckFindings findings = scanLibrary(filePaths, snapshots, roots, checkDriveState, detectMissingItems);
        findings.movedFolders = notices;
        for (const QString &root : stillMissing) {
            findings.missingPaths.insert(root);
            findings.missingRoots.insert(root);
        }
        QMetaObject::invokeMethod(
            self.data(),
            [self, findings = std::move(findings), generation, &settings] {
                if (!self)
                    return;
                const bool current = self->hooks_.trackerGeneration() == generation;
                if (current)
                    self->hooks_.deliverFindings(findings, settings);
                emit self->checkFinished(current);
            },
            Qt::QueuedConnection);
    });
}
