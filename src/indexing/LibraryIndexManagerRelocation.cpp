// The index manager's handling of folders that moved: relocating roots and folders to a place the
// user chose, the cascade over other missing roots found at that place, moved-root detection,
// moved folders found by the library check, and taking a root out of every collection.
#include "indexing/LibraryIndexManager.h"

#include "platform/Bookmark.h"
#include "platform/FileThreads.h"
#include "platform/FolderRules.h"
#include "platform/ThreadHandOver.h"
#include "platform/Logging.h"
#include "upkeep/HiddenFileManager.h"
#include "library/index/IndexSync.h"
#include "library/index/IndexTokens.h"
#include "library/annotations/MetadataOverrideStore.h"
#include "upkeep/MissingFileTracker.h"
#include "library/annotations/TagStore.h"
#include "settings/UserSettings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

#include <dirent.h>

namespace {

// The path of a chosen folder as roots are recorded: absolute, normalised, no trailing "/".
QString folderPathOf(const QUrl &url)
{
    return IndexSync::rootPath(QUrl::fromLocalFile(FolderRules::normalizedPath(IndexSync::rootPath(url))));
}

// Whether the folder can be opened for listing. Only the folder is opened, nothing is read
// below it. File thread: the folder may lie on a share that does not answer.
bool canList(const QString &folderPath)
{
    DIR *dir = ::opendir(QFile::encodeName(folderPath).constData());
    if (!dir)
        return false;
    ::closedir(dir);
    return true;
}

// Asks on a file thread, in the lane of the folder's mount, whether the folder can be listed and
// hands the answer to `then` on the main thread, unless the manager is gone by then. A folder
// that never answers never calls `then`.
void whenListingChecked(LibraryIndexManager *manager, const QString &folderPath, std::function<void(bool)> then)
{
    FileThreads::startOn(folderPath, handOver([manager = QPointer<LibraryIndexManager>(manager), folderPath, then = std::move(then)] {
        const bool listable = canList(folderPath);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), handOver([manager, then, listable] {
                if (manager)
                    then(listable);
            }),
            Qt::QueuedConnection);
    }));
}

QString folderPrefix(const QString &path)
{
    return path.endsWith(u'/') ? path : path + u'/';
}

} // namespace

// ---- User data that follows a move -----------------------------------------------------------------

void LibraryIndexManager::setMetadataStores(MetadataStores stores)
{
    metadataStores_ = stores;
}

LibraryIndexManager::MetadataStores LibraryIndexManager::metadataStores() const
{
    MetadataStores stores = metadataStores_;
    if (!stores.hidden)
        stores.hidden = &HiddenFileManager::shared();
    if (!stores.overrides)
        stores.overrides = &MetadataOverrideStore::shared();
    if (!stores.tags)
        stores.tags = &TagStore::shared();
    return stores;
}

void LibraryIndexManager::remapUserData(const QString &oldPath, const QString &newPath)
{
    if (oldPath == newPath)
        return;
    // Always in this order: hidden and skipped paths, BPM and key values, tags.
    const MetadataStores stores = metadataStores();
    stores.hidden->remapPaths(oldPath, newPath);
    stores.overrides->remapFileMetadata(oldPath, newPath);
    stores.tags->movePaths(oldPath, newPath);
}

// ---- Relocation ----------------------------------------------------------------------------------

LibraryIndexManager::RelocationResult LibraryIndexManager::relocateRoot(const QString &oldPath, const QUrl &newURL,
                                                                        UserSettings &settings,
                                                                        std::optional<RelocationScope> scope,
                                                                        RelocationDone done)
{
    if (!scope)
        scope = RelocationScope{oldPath, newURL};
    if (isIndexedRoot(cachedRootsByGroup_, oldPath))
        return applyRelocation(oldPath, newURL, settings, scope, std::move(done));

    // A folder below a root. Whether it can be listed is asked on a file thread first.
    const QString newPath = folderPathOf(newURL);
    QPointer<UserSettings> target(&settings);
    whenListingChecked(this, newPath, [this, target, oldPath, newPath, scope = *scope, done](bool listable) {
        if (!listable || !target) {
            if (done)
                done(RelocationResult::Unlistable);
            return;
        }
        const auto mapped = mapRelocatedPath(newPath, *target);
        const QList<QUuid> collections = mapped.first;
        const bool reindex = mapped.second.has_value() && !collections.isEmpty();
        runOnStore<CacheIndexStore::Relocation>(
            [oldPath, newPath, collections, reindex, stop = backgroundStop_.get_token()](CacheIndexStore &store) {
                // In no collection's roots: the old entries only leave the index.
                return store.relocateRoot(oldPath, newPath, reindex ? collections : QList<QUuid>(), stop);
            },
            [this, target, oldPath, newPath, reindex, scope, done](CacheIndexStore::Relocation relocation) {
                const RelocationResult result = outcomeOf(relocation, oldPath, newPath);
                if (result == RelocationResult::Relocated) {
                    remapUserData(oldPath, newPath);
                    relocation.removed.append(oldPath);
                    postLibraryChange(relocation.removed, reindex, reindex ? QStringList{newPath} : QStringList());
                }
                if (done)
                    done(result);
                // The scope's other missing roots are each examined on their own.
                if (result != RelocationResult::Stopped && target)
                    verifyRelocationTarget(scope, oldPath, *target);
            });
    });
    return RelocationResult::Started;
}

LibraryIndexManager::RelocationResult LibraryIndexManager::applyRelocation(const QString &oldPath,
                                                                           const QUrl &newURL,
                                                                           UserSettings &settings,
                                                                           std::optional<RelocationScope> scope,
                                                                           RelocationDone done)
{
    const QString newPath = folderPathOf(newURL);
    if (settings.collectionsHoldingRoot(oldPath).isEmpty())
        return RelocationResult::NotARoot;
    // Before anything is asked of the store: a folder that cannot be listed gives nothing. That
    // is asked on a file thread.
    QPointer<UserSettings> target(&settings);
    whenListingChecked(this, newPath, [this, target, oldPath, newPath, scope, done](bool listable) {
        const QList<QUuid> collections = target ? target->collectionsHoldingRoot(oldPath) : QList<QUuid>();
        if (!listable || collections.isEmpty()) {
            if (done)
                done(!listable ? RelocationResult::Unlistable : RelocationResult::NotARoot);
            return;
        }
        struct Walked {
            CacheIndexStore::Relocation relocation;
            // The new place's bookmark, made on the store's thread: making it looks at the folder.
            Bookmark::Created bookmark;
        };
        // The new place is walked before anything changes; only what it gives replaces the old
        // entries, and only then do the collections, the root table and the user's data follow.
        runOnStore<Walked>(
            [oldPath, newPath, collections, stop = backgroundStop_.get_token()](CacheIndexStore &store) {
                Walked walked{store.relocateRoot(oldPath, newPath, collections, stop, true), {}};
                if (walked.relocation.outcome == CacheIndexStore::Relocation::Outcome::Moved)
                    walked.bookmark = Bookmark::create(newPath);
                return walked;
            },
            [this, target, oldPath, newPath, scope, done](Walked walked) {
                CacheIndexStore::Relocation &relocation = walked.relocation;
                const RelocationResult result = outcomeOf(relocation, oldPath, newPath);
                if (result == RelocationResult::Relocated) {
                    const QList<QUuid> replaced
                        = target ? target->replaceRelocatedRoot(oldPath, walked.bookmark) : QList<QUuid>();
                    remapUserData(oldPath, newPath);
                    GroupRoots roots = cachedRootsByGroup_;
                    bool renamed = false;
                    for (const QUuid &id : replaced) {
                        const auto entry = roots.find(id);
                        if (entry == roots.end())
                            continue;
                        const qsizetype at = entry->indexOf(oldPath);
                        if (at >= 0) {
                            (*entry)[at] = newPath;
                            renamed = true;
                        }
                    }
                    if (renamed)
                        setCachedRootsByGroup(std::move(roots));
                    if (target) {
                        target->setSyncedBookmarks(target->bookmarks());
                        target->setIsSynced(true);
                    }
                    relocation.removed.append(oldPath);
                    postLibraryChange(relocation.removed, true, {newPath});
                }
                if (done)
                    done(result);
                // The scope's other missing roots are each examined on their own.
                if (result != RelocationResult::Stopped && scope && target)
                    verifyRelocationTarget(*scope, oldPath, *target);
            });
    });
    return RelocationResult::Started;
}

LibraryIndexManager::RelocationResult LibraryIndexManager::outcomeOf(const CacheIndexStore::Relocation &relocation,
                                                                     const QString &oldPath, const QString &newPath)
{
    using Outcome = CacheIndexStore::Relocation::Outcome;
    switch (relocation.outcome) {
    case Outcome::Moved: return RelocationResult::Relocated;
    case Outcome::Unlistable:
        qCWarning(lcLibrary).noquote() << QStringLiteral("Error relocating “%1”: “%2” can no longer be read; nothing was changed.")
                                              .arg(oldPath, newPath);
        return RelocationResult::Unlistable;
    case Outcome::FoundNothing:
        qCWarning(lcLibrary).noquote()
            << QStringLiteral("Error relocating “%1”: no audio or MIDI file could be indexed in “%2”; the library keeps "
                              "the %3 files of the old place.")
                   .arg(oldPath, newPath)
                   .arg(relocation.keptFiles);
        return RelocationResult::FoundNothing;
    case Outcome::Stopped: return RelocationResult::Stopped;
    }
    return RelocationResult::Stopped;
}

void LibraryIndexManager::verifyRelocationTarget(const RelocationScope &scope, const QString &oldPath,
                                                 UserSettings &settings, std::function<void(QStringList)> done)
{
    struct Candidate {
        QString root; // the missing root as recorded
        QString folder; // where it would be now
    };
    const QString prefix = folderPrefix(scope.oldPath);
    const QString newBase = folderPathOf(scope.newURL);
    QSet<QString> seen{oldPath};
    QList<Candidate> candidates;
    for (const ResolvedCollection &collection : collectionRoots(settings)) {
        for (const QString &path : collection.unresolvedPaths) {
            if (!path.startsWith(prefix) || seen.contains(path))
                continue;
            seen.insert(path);
            candidates.append({path, IndexTokens::appendingPathComponent(newBase, QStringView(path).sliced(prefix.size()))});
        }
    }
    if (candidates.isEmpty()) {
        if (done)
            QMetaObject::invokeMethod(this, [done] { done({}); }, Qt::QueuedConnection);
        return;
    }

    // The candidates are examined on a worker (each walk may look at 20001 entries of a slow
    // drive); the relocations then run here, in the order the candidates were found.
    QPointer<UserSettings> target(&settings);
    queries_.start(handOver([this, candidates, target, done, stop = backgroundStop_.get_token()] {
        QList<Candidate> found;
        for (const Candidate &candidate : candidates) {
            if (stop.stop_requested())
                return;
            if (QFileInfo(candidate.folder).isDir() && containsAudioFiles(candidate.folder, stop))
                found.append(candidate);
        }
        QMetaObject::invokeMethod(
            this,
            handOver([this, found, target, done] {
                // The relocations end in the order they were started (one store job each);
                // `done` follows the last.
                struct Cascade {
                    QStringList relocated;
                    int pending = 0;
                    std::function<void(QStringList)> done;
                };
                auto cascade = std::make_shared<Cascade>();
                cascade->done = done;
                const auto finish = [cascade] {
                    if (--cascade->pending == 0 && cascade->done)
                        cascade->done(cascade->relocated);
                };
                ++cascade->pending;
                if (target) {
                    for (const Candidate &candidate : found) {
                        ++cascade->pending;
                        // No scope: the cascade goes one level deep.
                        const RelocationResult started = applyRelocation(
                            candidate.root, QUrl::fromLocalFile(candidate.folder), *target, std::nullopt,
                            [this, root = candidate.root, cascade, finish](RelocationResult result) {
                                if (result == RelocationResult::Relocated) {
                                    tracker_.clearMissing(root);
                                    cascade->relocated.append(root);
                                }
                                finish();
                            });
                        if (started != RelocationResult::Started)
                            finish();
                    }
                }
                finish();
            }),
            Qt::QueuedConnection);
    }, &queries_));
}

int LibraryIndexManager::rootsSharingParent(const QString &path, const UserSettings &settings) const
{
    const QString parent = IndexTokens::deletingLastPathComponent(path).toString();
    if (parent.size() < 2)
        return 0;
    QSet<QString> sharing;
    for (const ResolvedCollection &collection : collectionRoots(settings)) {
        for (const QString &other : collection.unresolvedPaths) {
            if (other != path && IndexTokens::deletingLastPathComponent(other) == parent)
                sharing.insert(other);
        }
    }
    return int(sharing.size());
}

std::pair<QList<QUuid>, std::optional<QUrl>> LibraryIndexManager::mapRelocatedPath(const QString &path,
                                                                                   const UserSettings &settings) const
{
    QList<QUuid> collections;
    std::optional<QUrl> rootURL;
    for (const ResolvedCollection &collection : collectionRoots(settings)) {
        for (const QUrl &url : collection.urls) {
            if (!IndexTokens::isPathUnder(path, IndexSync::rootPath(url)))
                continue;
            collections.append(collection.groupID);
            if (!rootURL)
                rootURL = url;
            break;
        }
    }
    return {collections, rootURL};
}

// ---- Roots -------------------------------------------------------------------------------------------

int LibraryIndexManager::removeRootEverywhere(const QString &path)
{
    int removed = 0;
    const QList<QUuid> ids = cachedRootsByGroup_.keys();
    for (const QUuid &id : ids) {
        if (!cachedRootsByGroup_.value(id).contains(path))
            continue;
        removeCachedRoot({path}, id);
        ++removed;
    }
    return removed;
}

int LibraryIndexManager::countRootsInside(const QString &folderPath) const
{
    const QString prefix = folderPrefix(folderPath);
    QSet<QString> inside;
    for (const QStringList &roots : cachedRootsByGroup_) {
        for (const QString &root : roots) {
            if (root == folderPath || root.startsWith(prefix))
                inside.insert(root);
        }
    }
    return int(inside.size());
}

LibraryChecks::MovedRoots LibraryIndexManager::detectMovedRoots(const UserSettings &settings) const
{
    LibraryChecks::MovedRoots result;
    for (const ResolvedCollection &collection : collectionRoots(settings)) {
        const QStringList indexed = cachedRootsByGroup_.value(collection.groupID);
        QStringList current;
        for (const QUrl &url : collection.urls)
            current.append(IndexSync::rootPath(url));
        current.append(collection.unresolvedPaths);

        QStringList gone;
        for (const QString &root : indexed) {
            if (!current.contains(root))
                gone.append(root);
        }
        QStringList added;
        for (const QString &root : std::as_const(current)) {
            if (!indexed.contains(root))
                added.append(root);
        }
        const qsizetype pairs = std::min(gone.size(), added.size());
        for (qsizetype i = 0; i < pairs; ++i)
            result.moved.append({gone[i], added[i]});
        result.stillMissing.append(gone.mid(pairs));
    }
    return result;
}

// ---- Moved folders ----------------------------------------------------------------------------------

void LibraryIndexManager::handleMovedFolders(const QSet<QString> &files, const QSet<QString> &folders,
                                             const QList<FolderMove> &moves)
{
    if (files.isEmpty() && folders.isEmpty())
        return;
    // Sorted so that a folder goes before the folders below it, which it takes along.
    QStringList folderList(folders.cbegin(), folders.cend());
    std::sort(folderList.begin(), folderList.end());
    QStringList fileList(files.cbegin(), files.cend());
    std::sort(fileList.begin(), fileList.end());
    recheckFolders(moves, folderList, fileList, {}, {}, [this](QStringList removed) {
        if (!removed.isEmpty())
            postLibraryChange(removed, true, {});
    });
}

void LibraryIndexManager::probeAudioContent(const QUrl &folder, QObject *context, std::function<void(bool)> answer)
{
    QPointer<QObject> receiver(context);
    const QString path = folderPathOf(folder);
    queries_.start(handOver([this, path, receiver, answer, stop = backgroundStop_.get_token()] {
        const bool found = containsAudioFiles(path, stop);
        QMetaObject::invokeMethod(
            this, handOver([receiver, answer, found] { if (receiver) answer(found); }), Qt::QueuedConnection);
    }, &queries_));
}
