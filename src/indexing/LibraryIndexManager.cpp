/*
 * Keeps the cached index of the library's root folders current: loads it at start-up, rebuilds or
 * syncs it, applies smaller changes and passes the findings of library checks to the missing-file
 * tracker. Changes to the store are posted to one serial executor, and their results come back to
 * this object's thread, where the run state and the cached tables live. loadOrSync picks a full
 * index, a sync or a check; the first two share startRun and end in finishSync or, when cancelled,
 * in handleSyncCancelled. indexTask_ identifies the current run, and callbacks of an ended run
 * compare against it and drop out.
 */
#include "indexing/LibraryIndexManager.h"

#include "platform/Bookmark.h"
#include "platform/FolderRules.h"
#include "library/index/IndexSync.h"
#include "library/index/IndexTokens.h"
#include "upkeep/MissingFileTracker.h"
#include "platform/NotificationCenter.h"
#include "settings/SyncSettings.h"
#include "settings/UserSettings.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>

// An empty clock is replaced by the current UTC time, so now_ can be called without a test.
// checks_ is built from *store_, so store_ has to be declared before it.
LibraryIndexManager::LibraryIndexManager(std::unique_ptr<CacheIndexStore> store, SyncSettings &syncSettings,
                                         MissingFileTracker &tracker, Clock now, QObject *parent)
    : QObject(parent)
    , store_(std::move(store))
    , syncSettings_(syncSettings)
    , tracker_(tracker)
    , now_(now ? std::move(now) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
    , checks_(std::make_unique<LibraryChecks>(*store_))
    , executor_(std::make_unique<SerialExecutor>())
{
    connect(checks_.get(), &LibraryChecks::findingsReady, this,
            [this](const LibraryCheckFindings &findings, quint64 generation, UserSettings *settings) {
                handleFindings(findings, generation, *settings);
            });
    // A dropped check still reports its end, with false, so that a listener waiting for the check
    // is not left waiting.
    connect(checks_.get(), &LibraryChecks::checkDropped, this, [this] { emit libraryCheckFinished(false); });
    // The reply to checkRootsIndexed in requestSync. The sync branch needs no check of its own:
    // its last argument makes finishSync run the checks once the sync is done.
    connect(checks_.get(), &LibraryChecks::rootsIndexed, this, [this](bool allIndexed, UserSettings *settings) {
        if (allIndexed)
            runLibraryChecks(*settings);
        else
            syncLibrary(*settings, true, true);
    });
    queries_.setMaxThreadCount(2);
    // The first store job: every later one runs after the cache has loaded.
    runOnStore<CacheIndexStore::DiskSnapshot>(
        [this](CacheIndexStore &store) {
            CacheIndexStore::DiskSnapshot snapshot = store.loadCache();
            {
                // The flag changes under the mutex so that a thread in loadedStore() cannot read
                // it as false and then miss the notification before it starts to wait.
                std::lock_guard lock(storeLoadMutex_);
                storeLoaded_ = true;
            }
            storeLoadedCondition_.notify_all();
            return snapshot;
        },
        [this](CacheIndexStore::DiskSnapshot snapshot) {
            setCachedRootsByGroup(snapshot.roots);
            hasData_ = snapshot.hasData;
            lastCacheUpdate_ = snapshot.lastUpdate;
            // Set before the waiting callbacks run, and the list is swapped out first: a callback
            // that calls whenLoaded again is queued instead of growing the list being walked.
            isLoaded_ = true;
            for (const std::function<void()> &fn : std::exchange(afterLoad_, {}))
                fn();
            emit loaded();
        });
}

LibraryIndexManager::~LibraryIndexManager()
{
    // The stop requests come first so that running walks can end early instead of holding up the
    // waits below.
    if (indexTask_)
        indexTask_->stop.request_stop();
    backgroundStop_.request_stop();
    // The executor goes before the other members because its jobs use store_ and this object; the
    // queries are waited for next for the same reason.
    executor_.reset();
    queries_.waitForDone();
    handOverAcquire(&queries_); // the queries' ends
}

LibraryIndexManager &LibraryIndexManager::shared()
{
    // Built once, on the first call, and not deleted here, so stopping at exit is left to shutDown
    // through aboutToQuit. That connection is made when an application object exists at the first
    // call.
    static LibraryIndexManager *manager = [] {
        auto *created = new LibraryIndexManager(std::make_unique<CacheIndexStore>(), SyncSettings::shared(),
                                                MissingFileTracker::shared());
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, created, &LibraryIndexManager::shutDown);
        return created;
    }();
    return *manager;
}

// Asks all background work to stop and waits for it within one shared time limit. Returns true
// when the store jobs, the check scans and the refresh walks have all ended in time.
bool LibraryIndexManager::shutDown()
{
    if (indexTask_)
        indexTask_->stop.request_stop();
    backgroundStop_.request_stop();
    // The deadline is set by the first call and kept, so a second call gets what is left of it and
    // not a new full wait.
    if (!shutDownDeadline_)
        shutDownDeadline_ = QDeadlineTimer(shutDownWaitMs);
    // Read anew before each wait: when the store jobs take 60 percent of the limit, the scans get
    // the other 40 and the walks what those leave. Past the deadline it gives 0, which turns a
    // wait into a plain look.
    const auto left = [this] { return std::max<qint64>(0, shutDownDeadline_->remainingTime()); };
    const bool store = executor_->waitForIdle(std::chrono::milliseconds(left()));
    const bool checks = checks_->waitForScans(int(left()));
    const bool walks = quickRefreshWalks_.waitForDone(int(left()));
    return store && checks && walks;
}

// ---- State ---------------------------------------------------------------------------------------

void LibraryIndexManager::setIsInitializing(bool value)
{
    // The workspace actions follow this signal: they are refused while an index runs.
    isInitializing_ = value;
    // Emitted even when the value did not change, unlike the signal of setCanCancelSync.
    emit isInitializingChanged();
}

void LibraryIndexManager::setInitializationProgress(double value)
{
    initializationProgress_ = value;
    emit initializationProgressChanged();
}

void LibraryIndexManager::setIndexProgress(const IndexProgress &value)
{
    indexProgress_ = value;
    emit indexProgressChanged();
}

void LibraryIndexManager::setCanCancelSync(bool value)
{
    // A cancel passes here twice, from cancelSync and again while the run is ended; listeners get
    // one signal.
    if (canCancelSync_ == value)
        return;
    canCancelSync_ = value;
    emit canCancelSyncChanged();
}

// Replaces the whole table and hands the tracker the roots of all groups as one flat list. A root
// held by two groups is listed once: [/x, /y] and [/y] give /x and /y.
void LibraryIndexManager::setCachedRootsByGroup(GroupRoots roots)
{
    cachedRootsByGroup_ = std::move(roots);
    QStringList all;
    QSet<QString> seen;
    for (const QStringList &list : std::as_const(cachedRootsByGroup_)) {
        for (const QString &root : list) {
            if (!seen.contains(root)) {
                seen.insert(root);
                all.append(root);
            }
        }
    }
    tracker_.setSyncedRootPaths(all);
    emit cachedRootsByGroupChanged();
}

// Age in seconds, so 90000 ms give 90.0. Without a last update it is 0, which does not mean fresh:
// callers test lastCacheUpdate_ as well. A last update later than now gives a negative age.
double LibraryIndexManager::cacheAge() const
{
    return lastCacheUpdate_ ? double(lastCacheUpdate_->msecsTo(now_())) / 1000.0 : 0.0;
}

bool LibraryIndexManager::hasFreshData() const
{
    // An age of exactly cacheMaxAge is no longer fresh, which matches the >= test in loadOrSync.
    return hasData_ && lastCacheUpdate_ && cacheAge() < cacheMaxAge;
}

// ---- Store jobs ------------------------------------------------------------------------------------

void LibraryIndexManager::whenLoaded(std::function<void()> fn)
{
    // Once loaded, the function is queued and so never runs inside this call; before that it waits
    // for the reply of the load job. Callers can rely on the code after their call running first.
    if (isLoaded_)
        QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
    else
        afterLoad_.append(std::move(fn));
}

// Runs the job on the store's executor and then, if given, the second function on this object's
// thread. Jobs posted later see what earlier ones did to the store.
void LibraryIndexManager::runOnStore(std::function<void(CacheIndexStore &)> job, std::function<void()> then)
{
    executor_->post([this, job = std::move(job), then = std::move(then)] {
        job(*store_);
        // The lambda runs on the executor's thread, so the follow-up is queued to this object,
        // whose members it may then use without a lock.
        if (then)
            QMetaObject::invokeMethod(this, handOver(then), Qt::QueuedConnection);
    });
}

// Blocks the calling thread until the load job is done. The predicate covers both a load that
// finished before the call and a wake-up without a notification.
const CacheIndexStore &LibraryIndexManager::loadedStore() const
{
    std::unique_lock lock(storeLoadMutex_);
    storeLoadedCondition_.wait(lock, [this] { return storeLoaded_; });
    return *store_;
}

void LibraryIndexManager::waitForStoreJobs()
{
    // Waits for the jobs only. Their follow-ups are queued to this object and may still be
    // undelivered when this returns.
    executor_->waitForIdle();
}

void LibraryIndexManager::saveCache(const QDateTime &time)
{
    runOnStore([time](CacheIndexStore &store) { store.saveCache(time); });
}

// ---- Start-up ------------------------------------------------------------------------------------

void LibraryIndexManager::loadOrSync(UserSettings &settings, bool force)
{
    // The same test is repeated after each wait below, because another run can start while the
    // cache loads or the roots answer.
    if (isInitializing_)
        return;
    // The callbacks run later, when the settings may have been destroyed; the guarded pointer then
    // reads null.
    QPointer<UserSettings> target(&settings);
    whenLoaded([this, target, force] {
        if (!target || isInitializing_)
            return;
        // What follows goes by the roots' answers: the first ones come at once from disks that
        // answer, and a root that does not answer is waited for no longer than its patience.
        target->whenRootsAnswered(this, [this, target, force] {
            if (!target || isInitializing_)
                return;
            UserSettings &settings = *target;
            // A full index is needed when there is nothing usable to start from: forced, no data,
            // no known time, or too old. The explicit date test matters because cacheAge() gives 0
            // without one.
            if (force || !hasData_ || !lastCacheUpdate_ || cacheAge() >= cacheMaxAge) {
                startFullIndex(settings, false);
                return;
            }
            if (rootsChanged(settings)) {
                if (syncSettings_.notifyPathUpdates())
                    checks_->appendPendingMovedNotices(detectMovedRoots(settings).moved);
                // No check is started here: the sync runs the checks when it finishes.
                syncLibrary(settings, true, true);
                return;
            }
            refreshIfStale(settings);
            runLibraryChecks(settings);
        });
    });
}

// Rebuilds a cache that is still usable but ageing, without the progress, the busy state or the
// cancel of a run. It is stopped through backgroundStop_, so cancelSync does not reach it.
void LibraryIndexManager::refreshIfStale(UserSettings &settings)
{
    if (!lastCacheUpdate_ || cacheAge() <= staleRebuildAge)
        return;
    const QList<ResolvedCollection> roots = collectionRoots(settings);
    runOnStore<std::pair<GroupRoots, QStringList>>(
        [roots, stop = backgroundStop_.get_token()](CacheIndexStore &store) {
            // What the walk passed by is taken in the same job, before a later job can walk and
            // mix its own paths in.
            GroupRoots built = store.buildIndex(roots, {}, stop);
            return std::pair(std::move(built), store.takePassedBy());
        },
        [this](std::pair<GroupRoots, QStringList> result) {
            // A stopped build may be partial, so neither the table nor the cache time takes it
            // over.
            if (backgroundStop_.stop_requested())
                return;
            notePassedBy(result.second);
            setCachedRootsByGroup(std::move(result.first));
            hasData_ = true;
            const QDateTime now = now_();
            lastCacheUpdate_ = now;
            saveCache(now);
        });
}

// ---- Full index and sync ------------------------------------------------------------------------

void LibraryIndexManager::startFullIndex(UserSettings &settings, bool animated)
{
    // Differs from syncLibrary in the scan it hands over: buildIndex here, syncGroups there.
    // Everything around the scan is shared in startRun.
    startRun(settings, animated, true,
             [](CacheIndexStore &store, const QList<ResolvedCollection> &roots, const IndexProgressHandler &progress,
                std::stop_token stop) { return store.buildIndex(roots, progress, stop); });
}

void LibraryIndexManager::syncLibrary(UserSettings &settings, bool animated, bool showMovedNotices)
{
    startRun(settings, animated, showMovedNotices,
             [](CacheIndexStore &store, const QList<ResolvedCollection> &roots, const IndexProgressHandler &progress,
                std::stop_token stop) { return store.syncGroups(roots, progress, stop); });
}

void LibraryIndexManager::rebuildIndex(UserSettings &settings, bool animated)
{
    QPointer<UserSettings> target(&settings);
    // The clearing waits its turn behind jobs already posted, and the members are reset in its
    // follow-up, so table and store are emptied before the new index starts.
    runOnStore([](CacheIndexStore &store) { store.clearAll(); },
               [this, target, animated] {
                   // Another library: what the old one passed by is no longer walked.
                   passedBy_.clear();
                   setCachedRootsByGroup({});
                   hasData_ = false;
                   lastCacheUpdate_.reset();
                   if (target)
                       startFullIndex(*target, animated);
               });
}

void LibraryIndexManager::startRun(UserSettings &settings, bool animated, bool showMovedNotices, Scan scan)
{
    // One run at a time: a request made during a run is dropped, not kept for later.
    if (isInitializing_)
        return;
    setIsInitializing(true);
    setInitializationProgress(0);
    setIndexProgress({0, 0, 0, 0, true});
    if (animated)
        settings.setIsSyncing(true);
    auto task = std::make_shared<IndexTask>();
    task->settings = &settings;
    task->animated = animated;
    const IndexProgressHandler progress = progressHandler(task);
    setCanCancelSync(true);
    // Set before the roots are waited for, because the callback below takes itself for outdated
    // when indexTask_ is not its own task.
    indexTask_ = task;
    // A root added a moment ago, or read anew by a workspace switch, may still be resolving: the
    // run walks what each root answered (a root that does not answer is kept, not walked).
    settings.whenRootsAnswered(this, [this, task, showMovedNotices, scan = std::move(scan), progress] {
        // A run cancelled while its roots answered ended at the cancel.
        if (indexTask_ != task)
            return;
        if (!task->settings) {
            endCancelledRun();
            return;
        }
        // Read after the answers have come, not when the run was asked for, so a root that
        // resolved meanwhile is walked too.
        const QList<ResolvedCollection> roots = collectionRoots(*task->settings);
        runOnStore<std::pair<GroupRoots, QStringList>>(
            [scan, roots, progress, stop = task->stop.get_token()](CacheIndexStore &store) {
                GroupRoots scanned = scan(store, roots, progress, stop);
                return std::pair(std::move(scanned), store.takePassedBy());
            },
            [this, task, showMovedNotices](std::pair<GroupRoots, QStringList> result) {
                // A run cancelled ended at the cancel; what its walk gave since is dropped.
                if (indexTask_ != task)
                    return;
                // Here the run is still the current one although a stop was requested: shutDown
                // asks for the stop without ending the run, so it is ended now.
                if (task->stop.stop_requested() || !task->settings) {
                    endCancelledRun();
                    return;
                }
                // Noted before finishSync, which may start the checks, and these retry what
                // passedBy_ holds.
                notePassedBy(result.second);
                finishSync(result.first, *task->settings, task->animated, showMovedNotices);
            });
    });
}

IndexProgressHandler LibraryIndexManager::progressHandler(const std::shared_ptr<IndexTask> &task)
{
    // A run that ended at its cancel reports no more.
    return queuedProgressHandler(this, [this, run = std::weak_ptr<IndexTask>(task)](const IndexProgress &progress) {
        // The weak pointer keeps a handler held by a walk from keeping the task alive. Progress
        // already queued when the run ended finds the task gone or replaced and is ignored.
        if (const std::shared_ptr<IndexTask> current = run.lock(); !current || current != indexTask_)
            return;
        setIndexProgress(progress);
        setInitializationProgress(progress.fraction);
    });
}

void LibraryIndexManager::finishSync(const GroupRoots &roots, UserSettings &settings, bool animated,
                                     bool showMovedNotices)
{
    setCachedRootsByGroup(roots);
    hasData_ = true;

    // Cleared before the checks at the end: retryPassedBy and startRun both refuse to work while
    // an index runs.
    setIsInitializing(false);
    indexTask_.reset();
    setCanCancelSync(false);
    // The imported folders are now part of the library; forgetting the import keeps a later cancel
    // from taking them out again.
    pendingImport_.reset();

    setInitializationProgress(1.0);
    // The copy keeps the counts last reported and changes just the fraction and the scanning flag.
    IndexProgress done = indexProgress_;
    done.fraction = 1.0;
    done.scanning = false;
    setIndexProgress(done);

    const QDateTime now = now_();
    lastCacheUpdate_ = now;
    saveCache(now);

    // Records the bookmarks this index stands for; after a later cancel, handleSyncCancelled
    // compares against them.
    settings.setSyncedBookmarks(settings.bookmarks());
    settings.setIsSynced(true);
    if (animated)
        settings.finishSync();
    NotificationCenter::defaultCenter().post(UserSettings::pathsSyncedNotification);
    if (showMovedNotices)
        runLibraryChecks(settings);
}

void LibraryIndexManager::notePassedBy(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (!passedBy_.contains(path))
            passedBy_.append(path);
    }
    // The tracker gets all the paths, including those already listed in passedBy_.
    tracker_.markUnreachable(paths);
}

// Walks again the folders that earlier walks could not enter. Those reached leave the list and are
// announced as a library change; the rest stay for the next try.
void LibraryIndexManager::retryPassedBy()
{
    if (passedBy_.isEmpty() || retryingPassedBy_ || isInitializing_)
        return;
    retryingPassedBy_ = true;
    // A copy, since other walks may add to passedBy_ while the job runs; the follow-up judges just
    // the folders this job was given.
    const QStringList folders = passedBy_;
    runOnStore<QStringList>(
        [folders, stop = backgroundStop_.get_token()](CacheIndexStore &store) {
            // The result is dropped on purpose: it empties what earlier walks left, so that the
            // second take returns what this walk passed by.
            store.takePassedBy();
            store.refreshFolders({}, folders, stop);
            return store.takePassedBy();
        },
        [this, folders](QStringList still) {
            // Reset before the stop test, so that no way out leaves the retry blocked.
            retryingPassedBy_ = false;
            if (backgroundStop_.stop_requested())
                return;
            QStringList walked;
            for (const QString &folder : folders) {
                // A folder stays on the list while it lies under a path still passed by. When /a/b
                // was retried and /a/b/c was passed by, /a/b counts as walked and /a/b/c is added
                // on its own below.
                if (std::any_of(still.cbegin(), still.cend(),
                                [&](const QString &left) { return IndexTokens::isPathUnder(folder, left); }))
                    continue;
                walked.append(folder);
                passedBy_.removeAll(folder);
                tracker_.clearMissing(folder);
            }
            // What the walks passed by below them waits for its own drive.
            for (const QString &left : std::as_const(still)) {
                if (!passedBy_.contains(left))
                    passedBy_.append(left);
            }
            tracker_.markUnreachable(still);
            if (!walked.isEmpty())
                postLibraryChange({}, true, walked);
        });
}

void LibraryIndexManager::cancelSync()
{
    if (!indexTask_)
        return;
    setCanCancelSync(false);
    indexTask_->stop.request_stop();
    // The run ends now, without waiting for its walk to see the stop: the walk may wait on a
    // file that never answers (a share that stopped). The store keeps what a stopped run leaves;
    // its later jobs run after that.
    endCancelledRun();
}

void LibraryIndexManager::endCancelledRun()
{
    // The local pointer keeps the task alive while handleSyncCancelled resets indexTask_. Callers
    // must have made sure that a run is current, as there is no null test here.
    const std::shared_ptr<IndexTask> task = indexTask_;
    if (task->settings) {
        handleSyncCancelled(*task->settings, task->animated);
        return;
    }
    // The settings are gone (only at shutdown): just end the run.
    indexTask_.reset();
    setCanCancelSync(false);
    setIsInitializing(false);
}

// Returns to the state before the run and takes out the folders of an import that the run was to
// index. The names of those folders go out with syncCancelled; the list is empty when nothing was
// taken out.
void LibraryIndexManager::handleSyncCancelled(UserSettings &settings, bool animated)
{
    setIsInitializing(false);
    indexTask_.reset();
    setCanCancelSync(false);
    setInitializationProgress(0);
    setIndexProgress({0, 0, 0, 0, false});
    if (animated)
        settings.setIsSyncing(false);

    QStringList names;
    // The exchange forgets the import as it reads it, so it is undone at most once.
    if (const std::optional<PendingImport> import = std::exchange(pendingImport_, std::nullopt)) {
        // The collection is found again by its id; when it was deleted meanwhile nothing is left
        // to take out.
        const QList<BookmarkGroup> &groups = settings.bookmarks();
        const auto group = std::find_if(groups.cbegin(), groups.cend(),
                                        [&](const BookmarkGroup &candidate) { return candidate.id == import->groupID; });
        // removeRoots wants the collection's position, worked out afresh because the list may have
        // changed since the import. Names and cached roots follow only when at least one root was
        // really removed.
        if (group != groups.cend()
            && settings.removeRoots(import->paths, int(std::distance(groups.cbegin(), group))) >= 1) {
            for (const QString &path : import->paths)
                names.append(IndexTokens::lastPathComponent(path).toString());
            removeCachedRoot(import->paths, import->groupID);
        }
    }
    // When the import was the only change since the last sync, taking it out makes the two lists
    // equal again and the library counts as synced; any other pending change leaves it unsynced.
    settings.setIsSynced(settings.bookmarks() == settings.syncedBookmarks());
    NotificationCenter::defaultCenter().post(UserSettings::pathsSyncedNotification);
    emit syncCancelled(names);
}

// ---- Import and smaller changes -----------------------------------------------------------------

void LibraryIndexManager::beginImport(const QList<QUrl> &addedFolders, const QUuid &groupID)
{
    // Remembered for the case that the run is cancelled. A second import replaces the first, so a
    // cancel takes out the latest one alone.
    PendingImport import;
    import.groupID = groupID;
    for (const QUrl &url : addedFolders)
        import.paths.append(FolderRules::normalizedPath(url.isLocalFile() ? url.toLocalFile() : url.path()));
    pendingImport_ = std::move(import);
}

void LibraryIndexManager::removeCachedRoot(const QStringList &paths, const QUuid &groupID)
{
    const auto entry = cachedRootsByGroup_.constFind(groupID);
    // Looked up first because the index operator below would add an empty entry for an unknown
    // group. The store is told to remove the paths in either case.
    if (entry != cachedRootsByGroup_.constEnd()) {
        GroupRoots roots = cachedRootsByGroup_;
        roots[groupID].removeIf([&](const QString &root) { return paths.contains(root); });
        setCachedRootsByGroup(std::move(roots));
    }
    const QDateTime now = now_();
    lastCacheUpdate_ = now;
    // Removal and save form one job, so no other store job comes between them, and the saved time
    // equals lastCacheUpdate_.
    runOnStore([paths, groupID, now](CacheIndexStore &store) {
        store.removeRoot(paths, groupID);
        store.saveCache(now);
    });
}

void LibraryIndexManager::refreshGroupRoots(UserSettings &settings, const QUuid &groupID)
{
    // Stays empty when the group is unknown or none of its roots resolved; the group's entry is
    // then replaced by an empty list.
    QStringList roots;
    for (const ResolvedCollection &collection : collectionRoots(settings)) {
        if (collection.groupID != groupID)
            continue;
        for (const QUrl &url : collection.urls)
            roots.append(IndexSync::rootPath(url));
        break;
    }
    GroupRoots table = cachedRootsByGroup_;
    table.insert(groupID, roots);
    setCachedRootsByGroup(std::move(table));
    const QDateTime now = now_();
    lastCacheUpdate_ = now;
    runOnStore([groupID, roots, now](CacheIndexStore &store) {
        store.setGroupRoots(groupID, roots);
        store.saveCache(now);
    });
}

void LibraryIndexManager::reindexFiles(const QString &path)
{
    // The change is announced in the follow-up, so listeners that ask the store find it already
    // updated.
    runOnStore([path](CacheIndexStore &store) { store.updateFiles(path); },
               [this, path] { postLibraryChange({path}, false, {}); });
}

void LibraryIndexManager::reindexFolders(const QString &path)
{
    runOnStore<QStringList>([path](CacheIndexStore &store) { return store.updateFolders(path); },
                            [this, path](QStringList removed) {
                                // The folder itself joins the paths the store reports, so
                                // listeners hear of it even when that list is empty.
                                removed.append(path);
                                postLibraryChange(removed, false, {});
                            });
}

// Common end of changes outside a full run: moves the cache time forward, saves it, then tells the
// listeners.
void LibraryIndexManager::postLibraryChange(const QStringList &paths, bool reindexed, const QStringList &addedPaths)
{
    const QDateTime now = now_();
    lastCacheUpdate_ = now;
    saveCache(now);
    emit libraryChanged(paths, addedPaths, reindexed);
}

// ---- Library checks ----------------------------------------------------------------------------

void LibraryIndexManager::runLibraryChecks(UserSettings &settings)
{
    // Folders passed by earlier are retried first; this does nothing when there are none or a run
    // or retry is going on.
    retryPassedBy();
    startCheck(settings, syncSettings_.checkDriveState(), syncSettings_.detectMissingItems(),
               syncSettings_.notifyPathUpdates());
}

void LibraryIndexManager::checkLibrary(UserSettings &settings, bool checkDriveState, bool detectMissingItems,
                                       bool notifyPathUpdates)
{
    // A check with explicit options has the roots looked at again. This is done here and not in
    // startCheck, which runLibraryChecks also uses.
    settings.lookAgainAtRoots();
    startCheck(settings, checkDriveState, detectMissingItems, notifyPathUpdates);
}

void LibraryIndexManager::startCheck(UserSettings &settings, bool checkDriveState, bool detectMissingItems,
                                     bool notifyPathUpdates)
{
    // A check looks at each root as it answered; one that does not answer it reports unreachable.
    // It never asks a root again itself: a check follows a root's answer, and an answer that asked
    // again would be followed by another check, and so on for as long as the root is slow.
    QPointer<UserSettings> target(&settings);
    settings.whenRootsAnswered(this, [this, target, checkDriveState, detectMissingItems, notifyPathUpdates] {
        if (!target)
            return;
        UserSettings &settings = *target;
        LibraryChecks::Request request;
        request.roots = collectionRoots(settings);
        request.movedRoots = detectMovedRoots(settings);
        request.checkDriveState = checkDriveState;
        request.detectMissingItems = detectMissingItems;
        request.notifyPathUpdates = notifyPathUpdates;
        // Without effect while a run is going on; the check below is started either way.
        if (!request.movedRoots.moved.isEmpty())
            syncLibrary(settings, true, true);
        // Travels with the request and comes back with the findings. A check begun at generation 4
        // that ends at 5 is recognised as outdated in handleFindings.
        request.generation = tracker_.generation();
        checks_->checkLibrary(request, settings);
    });
}

void LibraryIndexManager::handleFindings(const LibraryCheckFindings &findings, quint64 generation,
                                         UserSettings &settings)
{
    // A workspace switch since the check began raised the generation: its findings are stale.
    const bool current = tracker_.generation() == generation;
    if (current) {
        // What a walk passed by stays missing until a walk reaches it.
        LibraryCheckFindings withPassedBy = findings;
        // Added to a copy, so the refresh and the move handling below work on the findings as they
        // came.
        for (const QString &path : std::as_const(passedBy_))
            withPassedBy.missingPaths.insert(path);
        tracker_.updateFromScan(withPassedBy);
        refreshFolders(findings.newFiles, findings.newFolders, settings);
        handleMovedFolders(findings.removedFiles, findings.removedFolders, findings.folderMoves);
    }
    // Sent for outdated findings too, with false, so each set of findings ends in one signal.
    emit libraryCheckFinished(current);
}

void LibraryIndexManager::requestSync(UserSettings &settings)
{
    settings.lookAgainAtRoots();
    QPointer<UserSettings> target(&settings);
    settings.whenRootsAnswered(this, [this, target] {
        if (!target)
            return;
        UserSettings &settings = *target;
        if (syncSettings_.notifyPathUpdates())
            checks_->appendPendingMovedNotices(detectMovedRoots(settings).moved);
        if (rootsChanged(settings)) {
            syncLibrary(settings, true, true);
            return;
        }
        QStringList rootPaths;
        for (const ResolvedCollection &collection : collectionRoots(settings)) {
            for (const QUrl &url : collection.urls)
                rootPaths.append(url.toLocalFile());
        }
        // The answer comes back as rootsIndexed, which the constructor connects to either a check
        // or a sync.
        checks_->checkRootsIndexed(rootPaths, settings);
    });
}

// ---- Roots -----------------------------------------------------------------------------------------

QList<ResolvedCollection> LibraryIndexManager::collectionRoots(const UserSettings &settings) const
{
    // One entry per collection, in bookmark order, even when none of its roots resolved; the lists
    // inside are then short or empty.
    QList<ResolvedCollection> result;
    for (const BookmarkGroup &group : settings.bookmarks()) {
        ResolvedCollection entry{group.id, {}, {}};
        for (const QByteArray &data : group.paths) {
            // The latest answer: the window's thread never resolves a root itself.
            const RootResolver::Answer answer = settings.rootAnswer(data);
            const Bookmark::Resolved &resolved = answer.resolved;
            // A root that resolves into the trash is treated like one that did not resolve, so it
            // is not walked.
            if (answer.kind == RootResolver::Answer::Kind::resolved && !FolderRules::isInTrash(resolved.path)) {
                entry.urls.append(QUrl::fromLocalFile(resolved.path));
                continue;
            }
            // A root not answering is put in both lists, one that failed in the first alone.
            // Bookmark data without a stored path leaves no trace in the result.
            if (const std::optional<QString> stored = Bookmark::storedPath(data)) {
                entry.unresolvedPaths.append(*stored);
                if (answer.kind == RootResolver::Answer::Kind::notAnswering)
                    entry.unansweredPaths.append(*stored);
            }
        }
        result.append(entry);
    }
    return result;
}

// Looks in one direction: is a resolved root missing from the index? With [/a, /b] indexed, roots
// [/a, /c] give true but [/a] alone gives false, so a removed or unreachable root does not count
// as a change.
bool LibraryIndexManager::rootsChanged(const UserSettings &settings) const
{
    for (const ResolvedCollection &collection : collectionRoots(settings)) {
        const QStringList indexed = cachedRootsByGroup_.value(collection.groupID);
        for (const QUrl &url : collection.urls) {
            if (!indexed.contains(IndexSync::rootPath(url)))
                return true;
        }
    }
    return false;
}

// ---- Queries -------------------------------------------------------------------------------------

void LibraryIndexManager::directoryInfo(const QString &path, QObject *context, std::function<void(QStringList)> answer)
{
    query<QStringList>(
        [path](const CacheIndexStore &store) {
            const std::optional<DirectoryInfo> info = store.directoryInfo(path);
            // A folder the index does not know gives an empty list, the same answer as a folder
            // without subfolders.
            return info ? info->subdirectories : QStringList();
        },
        context, std::move(answer));
}
