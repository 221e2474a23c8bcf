#pragma once

#include "library/checks/LibraryCheckFindings.h"
#include "library/index/ResolvedCollection.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QThreadPool>

#include <functional>

class CacheIndexStore;
class SyncSettings;
class UserSettings;

// The library checks of the index manager: which root folders moved, which drives are
// unplugged, what is gone, new or moved below the roots. The manager owns one and supplies
// what belongs to it (its root table, its moved-root detection, its sync, the tracker's
// generation, what to do with the findings). The disk scan runs on a worker thread of its
// own; everything else, and every hook, runs on the main thread.
class LibraryChecks : public QObject {
    Q_OBJECT
public:
    struct MovedRoots {
        QList<MovedFolder> moved; // root folders found at a new place
        QStringList stillMissing; // missing root folders not found elsewhere
    };

    struct Hooks {
        std::function<QList<ResolvedCollection>(UserSettings &)> collectionRoots;
        std::function<MovedRoots(UserSettings &)> detectMovedRoots;
        // True when the collections' roots differ from the indexed ones.
        std::function<bool(UserSettings &)> rootsChanged;
        // An animated sync that shows moved-root notices and ends with runLibraryChecks.
        std::function<void(UserSettings &)> syncLibrary;
        // The missing-items tracker's generation; a workspace switch raises it.
        std::function<quint64()> trackerGeneration;
        // The findings of a check whose generation still holds: the tracker's updateFromScan,
        // then refreshFolders with the new items, then the moved-folder handling.
        std::function<void(const LibraryCheckFindings &, UserSettings &)> deliverFindings;
    };

    // The store must outlive this object; so must the settings handed to the operations.
    LibraryChecks(CacheIndexStore &store, SyncSettings &syncSettings, Hooks hooks, QObject *parent = nullptr);
    ~LibraryChecks() override;

    // The check with the user's three check settings.
    void runLibraryChecks(UserSettings &settings);
    // The toolbar's and the settings screen's sync: a sync when the roots changed or a root is
    // not indexed yet, the checks otherwise.
    void requestSync(UserSettings &settings);
    // The check itself. An empty index is not checked; findings of a check that began before a
    // workspace switch are dropped.
    void checkLibrary(UserSettings &settings, bool checkDriveState, bool detectMissingItems, bool notifyPathUpdates);

    // Moved root folders waiting for the next check (first found, first shown).
    const QList<MovedFolder> &pendingMovedNotices() const { return pendingMovedNotices_; }
    void appendPendingMovedNotices(const QList<MovedFolder> &moved) { pendingMovedNotices_.append(moved); }

    // Blocks until every scan started so far has finished (tests, shutdown).
    void waitForScans() { scans_.waitForDone(); }

signals:
    // A check ended; delivered says whether its findings were handed over.
    void checkFinished(bool delivered);

private:
    CacheIndexStore &store_;
    SyncSettings &syncSettings_;
    Hooks hooks_;
    QList<MovedFolder> pendingMovedNotices_;
    QThreadPool scans_;
};
