// The quick refresh the application runs when it becomes active, and the folder refresh that
// brings new files and folders into the index.
#include "indexing/LibraryIndexManager.h"

#include "platform/Bookmark.h"
#include "library/checks/DirectorySnapshot.h"
#include "library/index/IndexSync.h"
#include "upkeep/MissingFileTracker.h"

#include <cstdlib>
#include <vector>

// What one quick refresh carries from its gate to its end: the tracker generation it began in
// (a workspace switch raises it) and the access to the roots it compares.
struct LibraryIndexManager::QuickRefreshRun {
    quint64 generation = 0;
    std::vector<Bookmark::AccessScope> access;
};

namespace {

// Each root folder once, in collection order, with its access held; and the resolved roots of
// each collection.
void openRoots(const QList<ResolvedCollection> &collections, std::vector<Bookmark::AccessScope> &access,
               QStringList *paths = nullptr, QSet<QString> *unresolved = nullptr,
               QList<QStringList> *collectionPaths = nullptr)
{
    for (const ResolvedCollection &collection : collections) {
        QStringList *own = collectionPaths ? &collectionPaths->emplace_back() : nullptr;
        for (const QUrl &url : collection.urls) {
            access.emplace_back(IndexSync::rootPath(url));
            if (paths)
                paths->append(access.back().path());
            if (own)
                own->append(access.back().path());
        }
        if (unresolved)
            unresolved->unite(QSet<QString>(collection.unresolvedPaths.cbegin(), collection.unresolvedPaths.cend()));
    }
}

} // namespace

bool LibraryIndexManager::quickRefresh(UserSettings &settings)
{
    if (!hasData_ || isInitializing_ || isQuickRefreshing_ || (isWorkspaceLoading_ && isWorkspaceLoading_()))
        return false;
    const QDateTime now = now_();
    // Either way: a clock set back must not hold refreshes off until it has caught up again.
    if (lastQuickRefresh_ && std::abs(lastQuickRefresh_->msecsTo(now)) < quickRefreshMinInterval * 1000)
        return false;

    auto run = std::make_shared<QuickRefreshRun>();
    QStringList rootPaths;
    QSet<QString> unresolved;
    QList<QStringList> rootsByCollection;
    openRoots(collectionRoots(settings), run->access, &rootPaths, &unresolved, &rootsByCollection);
    if (rootPaths.isEmpty())
        return false;

    lastQuickRefresh_ = now;
    isQuickRefreshing_ = true;
    run->generation = tracker_.generation();

    // The snapshots are taken on the store (after the cache load, as every store job is), the
    // comparison away from both the main thread and the store.
    runOnStore<QList<DirectorySnapshot>>(
        [](CacheIndexStore &store) { return makeDirectorySnapshots(store); },
        [this, run, rootPaths, unresolved, rootsByCollection](QList<DirectorySnapshot> snapshots) {
            if (snapshots.isEmpty()) {
                finishQuickRefresh();
                return;
            }
            quickRefreshWalks_.start(handOver([this, run, snapshots = std::move(snapshots), rootPaths, unresolved,
                                               rootsByCollection] {
                const QuickRefreshDelta delta = computeQuickRefreshDelta(snapshots, rootPaths, unresolved, rootsByCollection);
                QMetaObject::invokeMethod(
                    this, handOver([this, run, delta] { applyQuickRefresh(delta, run); }), Qt::QueuedConnection);
            }));
        });
    return true;
}

void LibraryIndexManager::applyQuickRefresh(const QuickRefreshDelta &delta, const std::shared_ptr<QuickRefreshRun> &run)
{
    // Nothing was listed again or found new, or the index the comparison started from is being
    // replaced.
    if (delta.isEmpty() || tracker_.generation() != run->generation || isInitializing_) {
        finishQuickRefresh();
        return;
    }
    recheckFolders(
        delta.movedFolders, delta.removedFolders, delta.removedFiles, delta.newFolders, delta.newFiles,
        [this, run, delta](QStringList removed) {
            runOnStore(
                [delta](CacheIndexStore &store) { store.applyQuickRefreshDelta(delta.freshMTimes, delta.freshInodes); },
                [this, run, delta, removed] {
                    const bool changed = !delta.newFiles.isEmpty() || !delta.newFolders.isEmpty()
                        || !delta.removedFiles.isEmpty() || !delta.removedFolders.isEmpty();
                    if (changed) {
                        postLibraryChange(removed, true, delta.newFiles + delta.newFolders);
                    } else {
                        // Only the fresh times: kept so the next refresh passes these folders by.
                        const QDateTime now = now_();
                        lastCacheUpdate_ = now;
                        saveCache(now);
                    }
                    finishQuickRefresh();
                });
        });
}

void LibraryIndexManager::finishQuickRefresh()
{
    isQuickRefreshing_ = false;
    emit quickRefreshFinished();
}

void LibraryIndexManager::recheckFolders(const QList<FolderMove> &moves, const QStringList &removedFolders,
                                         const QStringList &removedFiles, const QStringList &newFolders,
                                         const QStringList &newFiles, std::function<void(QStringList)> done)
{
    // The user's data moves first, at once, so nothing keyed by an old path is lost while the
    // index catches up.
    for (const FolderMove &move : moves)
        remapUserData(move.from, move.to);

    runOnStore<QStringList>(
        [removedFolders, removedFiles, newFolders, newFiles,
         stop = backgroundStop_.get_token()](CacheIndexStore &store) {
            // A removed folder is named after its files, as every change report names it: the
            // screen takes its row out of the parent's list.
            QStringList removed;
            for (const QString &folder : removedFolders) {
                removed.append(store.updateFolders(folder));
                removed.append(folder);
            }
            for (const QString &file : removedFiles)
                store.updateFiles(file);
            removed.append(removedFiles);
            if (!newFiles.isEmpty() || !newFolders.isEmpty())
                store.refreshFolders(newFiles, newFolders, stop);
            return removed;
        },
        [done = std::move(done)](QStringList removed) {
            if (done)
                done(std::move(removed));
        });
}

void LibraryIndexManager::refreshFolders(const QSet<QString> &files, const QSet<QString> &folders,
                                         UserSettings &settings)
{
    if (files.isEmpty() && folders.isEmpty())
        return;
    const QStringList fileList(files.cbegin(), files.cend());
    const QStringList folderList(folders.cbegin(), folders.cend());
    auto access = std::make_shared<std::vector<Bookmark::AccessScope>>();
    openRoots(collectionRoots(settings), *access);
    runOnStore(
        [fileList, folderList, access, stop = backgroundStop_.get_token()](CacheIndexStore &store) {
            store.refreshFolders(fileList, folderList, stop);
        },
        [this, fileList, folderList] { postLibraryChange({}, true, fileList + folderList); });
}
