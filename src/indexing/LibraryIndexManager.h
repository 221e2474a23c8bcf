#pragma once

#include "library/store/CacheIndexStore.h"
#include "library/scan/IndexProgress.h"
#include "library/checks/LibraryChecks.h"
#include "library/index/ResolvedCollection.h"
#include "indexing/SerialExecutor.h"
#include "platform/ThreadHandOver.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

class HiddenFileManager;
class MetadataOverrideStore;
class MissingFileTracker;
class SyncSettings;
class TagStore;
class UserSettings;

// The main-thread coordinator of the library index. It owns the index store and publishes the
// indexing state the screens show; every store operation runs as a job on one worker thread,
// in the order the jobs were asked for, and its result comes back to the main thread as a
// queued call. The main thread never waits for the store.
//
// Creating it starts loading the cache file; every later store job runs after that load. A full
// index or a collection sync runs at most once at a time (`isInitializing` guards it) and ends
// in finishSync or, when cancelled, in handleSyncCancelled.
class LibraryIndexManager : public QObject {
    Q_OBJECT
public:
    using GroupRoots = CacheIndexStore::GroupRoots;
    using Clock = std::function<QDateTime()>;

    // Seconds after which a cache is too old to be reused at start.
    static constexpr double cacheMaxAge = 86400;
    // Seconds after which a reused cache is rebuilt silently in the background.
    static constexpr double staleRebuildAge = 21600;

    // Root folders just added to a collection, taken out again when their indexing is cancelled.
    struct PendingImport {
        QUuid groupID; // the collection, by id: the user may reorder or delete collections meanwhile
        QStringList paths; // normalised paths of the folders this import added
    };

    // The manager of the given store. `now` defaults to the system clock.
    LibraryIndexManager(std::unique_ptr<CacheIndexStore> store, SyncSettings &syncSettings, MissingFileTracker &tracker,
                        Clock now = {}, QObject *parent = nullptr);
    ~LibraryIndexManager() override;

    // The one instance of the application, on the default cache file; created on first use.
    static LibraryIndexManager &shared();

    // ---- Published state ---------------------------------------------------------------------
    bool isInitializing() const { return isInitializing_; }
    double initializationProgress() const { return initializationProgress_; }
    const IndexProgress &indexProgress() const { return indexProgress_; }
    bool canCancelSync() const { return canCancelSync_; }
    // A full index or sync runs.
    bool hasIndexTask() const { return bool(indexTask_); }
    const std::optional<PendingImport> &pendingImport() const { return pendingImport_; }
    // The root folders of each collection as last indexed.
    const GroupRoots &cachedRootsByGroup() const { return cachedRootsByGroup_; }
    bool hasData() const { return hasData_; }
    const std::optional<QDateTime> &lastCacheUpdate() const { return lastCacheUpdate_; }
    // The start-up load of the cache file has finished.
    bool isLoaded() const { return isLoaded_; }
    // hasData with a cache younger than cacheMaxAge: callers that changed the roots sync then,
    // and rebuild otherwise.
    bool hasFreshData() const;
    // The folders and roots the last full index or sync passed by, as their drive did not
    // answer, and that no walk has reached since: they count as missing (MissingFileTracker) and
    // are walked again on the library check's schedule, through the gate, once their drive answers.
    const QStringList &passedBy() const { return passedBy_; }
    // The check settings the manager follows.
    SyncSettings &syncSettings() const { return syncSettings_; }

    // ---- Start-up, full index, sync ------------------------------------------------------------
    // Once the cache has loaded: a full index when there is no usable cache (or when forced), a
    // sync when the collections' roots changed, else the stale rebuild and the library checks.
    void loadOrSync(UserSettings &settings, bool force);
    void startFullIndex(UserSettings &settings, bool animated);
    // Empties the store and the cache file, then runs a full index.
    void rebuildIndex(UserSettings &settings, bool animated);
    // Walks only the roots that are new or not indexed yet, and drops what no collection holds.
    void syncLibrary(UserSettings &settings, bool animated, bool showMovedNotices);
    // The folders the next run imports into the collection; only folders really added.
    void beginImport(const QList<QUrl> &addedFolders, const QUuid &groupID);
    void cancelSync();
    // A silent full rebuild when the cache is older than staleRebuildAge.
    void refreshIfStale(UserSettings &settings);

    // ---- Smaller changes ----------------------------------------------------------------------
    void removeCachedRoot(const QStringList &paths, const QUuid &groupID);
    // The collection's currently resolvable roots, in their order, become its indexed roots.
    void refreshGroupRoots(UserSettings &settings, const QUuid &groupID);
    // Takes a file, or a folder with everything below it, out of the index and announces it.
    void reindexFiles(const QString &path);
    void reindexFolders(const QString &path);
    // Stamps and saves the index and emits libraryChanged.
    void postLibraryChange(const QStringList &paths, bool reindexed, const QStringList &addedPaths);

    // ---- Library checks ------------------------------------------------------------------------
    // The check with the user's three check settings, on the roots' latest answers.
    void runLibraryChecks(UserSettings &settings);
    // The check the user asks for: each root is looked at again, and once each has answered or
    // stopped answering the check runs: moved roots start a sync at once; the findings of a check
    // whose tracker generation still holds go to the missing-items tracker, then new items are
    // read in and moved folders handled. Every check ends with libraryCheckFinished.
    void checkLibrary(UserSettings &settings, bool checkDriveState, bool detectMissingItems, bool notifyPathUpdates);
    // The toolbar's and the settings screen's sync: each root is looked at again, then a sync
    // when the roots changed or a root is not indexed yet, the checks otherwise.
    void requestSync(UserSettings &settings);
    LibraryChecks &libraryChecks() { return *checks_; }

    // ---- Roots ---------------------------------------------------------------------------------
    // One entry per collection, in order: the roots that resolve (not in a trash folder) and the
    // recorded paths of those that do not.
    QList<ResolvedCollection> collectionRoots(const UserSettings &settings) const;
    // True when a root that resolves is not yet indexed for its collection.
    bool rootsChanged(const UserSettings &settings) const;

    // ---- Relocation and moved folders (LibraryIndexManagerRelocation.cpp) ------------------------
    // The folder that held missing roots before they moved, and the folder that holds them now.
    struct RelocationScope {
        QString oldPath;
        QUrl newURL;
    };
    // How a relocation request went. Started: the new place is being walked, and the outcome
    // follows. Only Relocated changed anything: the caller clears the missing item then, and
    // keeps it otherwise.
    enum class RelocationResult {
        Started, // the store walks the new place; the outcome comes to the callback
        Relocated, // the index, the collections and the user's data moved to the new place
        NotARoot, // no collection holds the old root: nothing changed
        Unlistable, // the new folder is not a folder that can be listed: nothing changed
        FoundNothing, // no file could be indexed at the new place, where the old one had some: nothing changed
        Stopped, // the walk was stopped at shutdown: nothing changed
    };
    // Gets the outcome of a started relocation, on the main thread.
    using RelocationDone = std::function<void(RelocationResult)>;
    // The user data that follows a moved folder; each defaults to the shared instance.
    struct MetadataStores {
        HiddenFileManager *hidden = nullptr;
        MetadataOverrideStore *overrides = nullptr;
        TagStore *tags = nullptr;
    };
    void setMetadataStores(MetadataStores stores);

    // Relocates a missing folder (a root, or a folder below one) to newURL. For a root this is
    // applyRelocation. For a folder below a root the index walks the new folder for the
    // collections whose roots hold it and, unless that finds nothing where the index held
    // files, drops the old folder, moves the hidden and skipped paths, BPM and key values and
    // tags; either way the scope's other missing roots are then relocated. A folder in no
    // collection's roots only leaves the index (its user data still moves).
    // Main thread; answers Started, or NotARoot when nothing was begun; `done` gets the outcome
    // of a started relocation (Unlistable among them). Whether the new folder can be listed is
    // asked on a file thread (FileThreads): a folder that never answers never calls `done`.
    RelocationResult relocateRoot(const QString &oldPath, const QUrl &newURL, UserSettings &settings,
                                  std::optional<RelocationScope> scope = std::nullopt, RelocationDone done = {});
    // Relocates a root folder of one or more collections: checks that newURL can be listed and
    // that a collection holds oldPath, then has the store walk the new folder. When the walk
    // gives files, or the old root held none, the store drops the old root's entries, files the
    // new ones and renames the root in one step; then the root's bookmark is replaced in every
    // collection that holds it, the hidden and skipped paths, BPM and key values and tags move,
    // the root is renamed in the indexed roots, the collections count as synced,
    // libraryChanged is emitted. A walk that finds nothing where the old root had files changes
    // nothing and says so on the console (FoundNothing). Either way, with a scope, the scope's
    // other missing roots are then relocated (verifyRelocationTarget). The new root's bookmark
    // is made on the store's thread.
    // Main thread; answers Started, or NotARoot when nothing was begun; `done` gets the outcome
    // of a started relocation (Unlistable among them). Whether the new folder can be listed is
    // asked on a file thread (FileThreads): a folder that never answers never calls `done`.
    RelocationResult applyRelocation(const QString &oldPath, const QUrl &newURL, UserSettings &settings,
                                     std::optional<RelocationScope> scope = std::nullopt, RelocationDone done = {});
    // Relocates the other missing roots the scope covers: every unresolved root below
    // scope.oldPath (except oldPath) whose counterpart below scope.newURL is a folder holding an
    // indexed file among its first 20001 entries is relocated with applyRelocation and cleared
    // from the missing-items tracker. The folders are examined on a worker thread; the
    // relocations and `done` (with the relocated root paths, in order) follow on the main thread.
    void verifyRelocationTarget(const RelocationScope &scope, const QString &oldPath, UserSettings &settings,
                                std::function<void(QStringList)> done = {});
    // How many other missing roots share the parent folder of path (0 directly below "/").
    // Main thread, no disk access beyond resolving the bookmarks.
    int rootsSharingParent(const QString &path, const UserSettings &settings) const;
    // The collections whose resolved roots hold path, and the first such root.
    std::pair<QList<QUuid>, std::optional<QUrl>> mapRelocatedPath(const QString &path,
                                                                  const UserSettings &settings) const;
    // Takes the root out of every collection whose indexed roots hold exactly that path (roots
    // below it stay); returns how many collections it left. Main thread; the store follows.
    int removeRootEverywhere(const QString &path);
    // The number of distinct indexed roots equal to the folder or below it. Main thread.
    int countRootsInside(const QString &folderPath) const;
    // The roots each collection lost against its indexed roots, paired by position with the
    // roots it gained (moves), and the lost ones left over (still missing). No disk access.
    LibraryChecks::MovedRoots detectMovedRoots(const UserSettings &settings) const;
    // Folders that moved below the roots: their user data follows each move at once, then the
    // left-behind files and folders leave the index; when something left, the index is saved and
    // libraryChanged emitted. Both sets empty: nothing happens, moves included. Main thread.
    void handleMovedFolders(const QSet<QString> &files, const QSet<QString> &folders,
                            const QList<FolderMove> &moves);
    // Whether the folder holds an indexed file among its first 20001 entries, asked on a worker
    // thread; `answer` runs on the main thread while `context` lives.
    void probeAudioContent(const QUrl &folder, QObject *context, std::function<void(bool)> answer);

    // ---- Quick refresh and folder refresh (LibraryIndexManagerRefresh.cpp) ------------------------
    // Seconds that must lie between the starts of two quick refreshes.
    static constexpr qint64 quickRefreshMinInterval = 8;
    // Whether a workspace is being loaded: no quick refresh starts meanwhile. Unset: never.
    void setWorkspaceLoading(std::function<bool()> isLoading) { isWorkspaceLoading_ = std::move(isLoading); }
    bool isQuickRefreshing() const { return isQuickRefreshing_; }
    // When the last quick refresh passed the gate, whether or not it found anything.
    const std::optional<QDateTime> &lastQuickRefresh() const { return lastQuickRefresh_; }
    // Run when the application becomes active: compares the indexed folders whose modification
    // time changed with the disk, off the main thread, and applies what it finds (recheckFolders,
    // then the fresh times into the store, then save and libraryChanged when something
    // came or went). Only with data, not while indexing, refreshing or loading a workspace, at
    // most once every quickRefreshMinInterval seconds, and with at least one resolved root.
    // A result arriving after a workspace switch or the start of a full index is dropped whole.
    // Returns whether the gate let it through.
    bool quickRefresh(UserSettings &settings);
    // Applies differences found on disk: every move carries the user data of its folder along
    // (hidden and skipped paths, BPM and key values, tags), then the removed folders and files
    // leave the index and the new ones are read into it. `done` gets the paths that left the
    // index, on the main thread: the files, and each removed folder after its files.
    void recheckFolders(const QList<FolderMove> &moves, const QStringList &removedFolders,
                        const QStringList &removedFiles, const QStringList &newFolders, const QStringList &newFiles,
                        std::function<void(QStringList)> done = {});
    // Has the store read new files and folders (a library check's findings), then saves the index
    // and emits libraryChanged with them as added paths. Both sets empty: nothing happens.
    void refreshFolders(const QSet<QString> &files, const QSet<QString> &folders, UserSettings &settings);

    // ---- Queries ---------------------------------------------------------------------------------
    // Runs a read of the store once the cache has loaded, off the main thread, and hands the
    // answer to `answer` on the main thread while `context` lives.
    template <typename Result>
    void query(std::function<Result(const CacheIndexStore &)> ask, QObject *context,
               std::function<void(Result)> answer);
    // The index's subfolders of a folder; empty when the folder is not indexed.
    void directoryInfo(const QString &path, QObject *context, std::function<void(QStringList)> answer);

    // The store once its start-up load has finished. Blocks the calling thread until then, so
    // it is for worker threads (the browser's queries), never the main thread.
    const CacheIndexStore &loadedStore() const;

    // Blocks until every store job asked for so far has run (tests and shutdown only).
    void waitForStoreJobs();
    // Milliseconds the quit waits, over all its calls of shutDown, for the store's worker, the
    // checks and the quick refresh's comparisons.
    static constexpr int shutDownWaitMs = 3000;
    // At quit: stops the running scans and lets the queued store jobs (saves) finish, waiting for
    // them, the checks and the quick refresh's comparisons until shutDownWaitMs after the first
    // call at most. Returns whether everything ended. A worker still reading a file that does not
    // answer (a share that stopped) is left running, and the caller ends the process without it:
    // the shared manager is never destroyed, as its destructor would wait. The cache file stays
    // the last one saved: a stopped walk installs nothing, and a save cut short leaves it whole
    // (SafeFile). Main thread.
    bool shutDown();

signals:
    void isInitializingChanged();
    void initializationProgressChanged();
    void indexProgressChanged();
    void canCancelSyncChanged();
    void cachedRootsByGroupChanged();
    void loaded();
    // A quick refresh that passed the gate has ended, applied or dropped.
    void quickRefreshFinished();
    // A library check ended; delivered says whether its findings were acted on.
    void libraryCheckFinished(bool delivered);
    // A full index or sync was cancelled; names are the folders of the cancelled import that
    // left their collection again. The shell tells the user.
    void syncCancelled(const QStringList &names);
    // Files and folders left the index (removed) or came into it (added); reindexed: the
    // change came from reading the disk again (a refresh, a sync, a relocation).
    void libraryChanged(const QStringList &removed, const QStringList &added, bool reindexed);

private:
    // A running full index or sync.
    struct IndexTask {
        std::stop_source stop;
        QPointer<UserSettings> settings;
        bool animated = false;
    };
    // Ends the running full index or sync as a cancelled one.
    void endCancelledRun();
    // The check on the roots' latest answers; what checkLibrary runs once they answered.
    void startCheck(UserSettings &settings, bool checkDriveState, bool detectMissingItems, bool notifyPathUpdates);

    void setIsInitializing(bool value);
    void setInitializationProgress(double value);
    void setIndexProgress(const IndexProgress &value);
    void setCanCancelSync(bool value);
    void setCachedRootsByGroup(GroupRoots roots);
    double cacheAge() const;

    // The shared start of startFullIndex and syncLibrary; `scan` runs on the store.
    using Scan = std::function<GroupRoots(CacheIndexStore &, const QList<ResolvedCollection> &,
                                          const IndexProgressHandler &, std::stop_token)>;
    void startRun(UserSettings &settings, bool animated, bool showMovedNotices, Scan scan);
    void finishSync(const GroupRoots &roots, UserSettings &settings, bool animated, bool showMovedNotices);
    // A scan passed these by: they count as missing until a walk reaches them.
    void notePassedBy(const QStringList &paths);
    // Walks the passed-by folders again (a store job; each is passed by again while its drive
    // does not answer). Not while a full index or sync runs, nor while an earlier retry does.
    void retryPassedBy();
    void handleSyncCancelled(UserSettings &settings, bool animated);
    IndexProgressHandler progressHandler(const std::shared_ptr<IndexTask> &task);
    void saveCache(const QDateTime &time);

    // Runs fn on the main thread once the cache has loaded (queued when it has already).
    void whenLoaded(std::function<void()> fn);
    // A store job; `then` gets its result on the main thread.
    void runOnStore(std::function<void(CacheIndexStore &)> job, std::function<void()> then = {});
    template <typename Result>
    void runOnStore(std::function<Result(CacheIndexStore &)> job, std::function<void(Result)> then);

    // A check's findings, when the tracker's generation still matches.
    void handleFindings(const LibraryCheckFindings &findings, quint64 generation, UserSettings &settings);
    MetadataStores metadataStores() const;
    // The result of the store's relocation, said on the console when it changed nothing.
    static RelocationResult outcomeOf(const CacheIndexStore::Relocation &relocation, const QString &oldPath,
                                      const QString &newPath);
    // Moves hidden and skipped paths, BPM and key values and tags from oldPath to newPath.
    void remapUserData(const QString &oldPath, const QString &newPath);
    // One quick refresh between its gate and its end.
    struct QuickRefreshRun;
    void applyQuickRefresh(const QuickRefreshDelta &delta, const std::shared_ptr<QuickRefreshRun> &run);
    void finishQuickRefresh();

    std::unique_ptr<CacheIndexStore> store_;
    // Set by the first store job when the cache has loaded; loadedStore waits on it.
    mutable std::mutex storeLoadMutex_;
    mutable std::condition_variable storeLoadedCondition_;
    bool storeLoaded_ = false;
    SyncSettings &syncSettings_;
    MissingFileTracker &tracker_;
    Clock now_;
    MetadataStores metadataStores_;

    bool isInitializing_ = false;
    double initializationProgress_ = 0;
    IndexProgress indexProgress_;
    bool canCancelSync_ = false;
    std::shared_ptr<IndexTask> indexTask_;
    std::optional<PendingImport> pendingImport_;
    GroupRoots cachedRootsByGroup_;
    bool hasData_ = false;
    std::optional<QDateTime> lastCacheUpdate_;
    bool isLoaded_ = false;
    QList<std::function<void()>> afterLoad_;
    std::stop_source backgroundStop_; // the stale rebuild, stopped at shutdown
    QStringList passedBy_;
    bool retryingPassedBy_ = false;
    bool isQuickRefreshing_ = false;
    std::optional<QDateTime> lastQuickRefresh_;
    std::function<bool()> isWorkspaceLoading_;
    std::optional<QDeadlineTimer> shutDownDeadline_; // set by the first shutDown

    // Destroyed before the store, in this order: the executor, the query threads, the checks.
    std::unique_ptr<LibraryChecks> checks_;
    QThreadPool queries_;
    std::unique_ptr<SerialExecutor> executor_;
    // The quick refresh's comparisons with the disk; they never touch the store. Waited for
    // before anything else goes.
    QThreadPool quickRefreshWalks_;
};

template <typename Result>
void LibraryIndexManager::runOnStore(std::function<Result(CacheIndexStore &)> job, std::function<void(Result)> then)
{
    executor_->post([this, job = std::move(job), then = std::move(then)] {
        Result result = job(*store_);
        // The executor is joined before this object goes, so `this` is alive here; Qt drops the
        // call when the object is destroyed before it runs.
        QMetaObject::invokeMethod(this, handOver([then, result] { then(result); }), Qt::QueuedConnection);
    });
}

template <typename Result>
void LibraryIndexManager::query(std::function<Result(const CacheIndexStore &)> ask, QObject *context,
                                std::function<void(Result)> answer)
{
    QPointer<QObject> receiver(context);
    whenLoaded([this, ask = std::move(ask), receiver, answer = std::move(answer)] {
        queries_.start(handOver([this, ask, receiver, answer] {
            Result result = ask(*store_);
            QMetaObject::invokeMethod(
                this, handOver([receiver, answer, result] { if (receiver) answer(result); }), Qt::QueuedConnection);
        }, &queries_));
    });
}
