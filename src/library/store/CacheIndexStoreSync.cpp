// The collection sync of the store and the edits that take roots, files and folders out.
#include "library/store/CacheIndexStore.h"

#include "platform/Bookmark.h"
#include "library/index/IndexSync.h"

CacheIndexStore::GroupRoots CacheIndexStore::syncGroups(const QList<ResolvedCollection> &collections,
                                                        const IndexProgressHandler &handler, std::stop_token stop)
{
    std::lock_guard scanning(scanMutex_);
    QList<IndexSync::WorkItem> work;
    {
        std::unique_lock lock(mutex_);
        work = IndexSync::prepareSync(*data_, collections);
    }

    ScanProgress progress(handler);
    progress.reset();
    if (work.isEmpty()) {
        progress.send({1.0, 0, 0, 0, false});
        return groupRoots();
    }
    progress.send({0.0, 0, 0, 0, true});

    // Each walk's collection roots as groupRoots lists them once that walk's root is added:
    // the walk bounds itself and files keywords by them.
    QList<QStringList> rootsOf;
    {
        std::shared_lock lock(mutex_);
        QHash<QUuid, QStringList> roots;
        for (const IndexSync::WorkItem &item : std::as_const(work)) {
            auto known = roots.find(item.groupID);
            if (known == roots.end())
                known = roots.insert(item.groupID, data_->groupRoots.value(item.groupID));
            if (!known->contains(item.rootPath))
                known->append(item.rootPath);
            rootsOf.append(*known);
        }
    }

    DirectoryIndexer::CountedFolders listings;
    for (qsizetype i = 0; i < work.size(); ++i) {
        const IndexSync::WorkItem &item = work[i];
        const Bookmark::AccessScope access(item.rootPath);
        countAudioFiles(access.path(), progress, stop, &listings, rootsOf[i]);
        if (stop.stop_requested())
            return groupRoots();
    }
    progress.countingFinished();
    progress.send(progress.current(false));

    IndexBuilder builder;
    for (qsizetype i = 0; i < work.size(); ++i) {
        const IndexSync::WorkItem &item = work[i];
        if (stop.stop_requested())
            break;
        {
            const Bookmark::AccessScope access(item.rootPath);
            indexDirectory(item.rootPath, item.groupID, item.rootPath, builder, &progress, stop, &listings, rootsOf[i]);
        }
        if (stop.stop_requested())
            break;
        // A root passed by whole (its drive does not answer) is not walked yet: a later sync walks it.
        if (builder.passedBy().value(item.groupID).contains(item.rootPath))
            continue;
        // A root is listed once walked, also when nothing could be read below it.
        std::unique_lock lock(mutex_);
        QStringList &roots = data_->groupRoots[item.groupID];
        if (!roots.contains(item.rootPath))
            roots.append(item.rootPath);
    }
    if (stop.stop_requested())
        return groupRoots();

    progress.progIndexed = progress.progTotal;
    progress.send({1.0, progress.progTotal, progress.progTotal, progress.progFolders, false});
    notePassedBy(builder);
    std::unique_lock lock(mutex_);
    // A folder another collection's walk indexed too keeps the subfolders that walk found.
    data_->merge(builder.data(), IndexData::Subfolders::Unite);
    reclaimRemoved();
    return data_->groupRoots;
}

void CacheIndexStore::removeRoot(const QStringList &roots, const QUuid &groupID)
{
    std::unique_lock lock(mutex_);
    IndexSync::removeRoots(*data_, roots, groupID);
    reclaimRemoved();
}

void CacheIndexStore::setGroupRoots(const QUuid &groupID, const QStringList &roots)
{
    std::unique_lock lock(mutex_);
    data_->groupRoots.insert(groupID, roots);
}

void CacheIndexStore::updateFiles(const QString &filePath)
{
    std::unique_lock lock(mutex_);
    IndexSync::removeFile(*data_, filePath);
    reclaimRemoved();
}

QStringList CacheIndexStore::updateFolders(const QString &folderPath)
{
    std::unique_lock lock(mutex_);
    QStringList removed = IndexSync::removeFolder(*data_, folderPath);
    reclaimRemoved();
    return removed;
}

void CacheIndexStore::replaceRoot(const QString &oldRoot, const QString &newRoot, const QList<QUuid> &groupIDs)
{
    std::unique_lock lock(mutex_);
    IndexSync::replaceRoot(*data_, oldRoot, newRoot, groupIDs);
}
