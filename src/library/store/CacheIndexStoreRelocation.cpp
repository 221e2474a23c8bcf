// Moving a root folder's entries to the folder's new place, and the path rules of moved folders.
#include "library/store/CacheIndexStore.h"

#include "library/metadata/AudioFileTypes.h"
#include "platform/Bookmark.h"
#include "library/scan/DirectoryListing.h"
#include "library/index/IndexSync.h"
#include "library/index/IndexTokens.h"

#include <algorithm>
#include <unordered_set>

namespace {

// The collection's first root under which the path lies; the path itself when none.
QString rootHolding(const QStringList &roots, const QString &path)
{
    for (const QString &root : roots) {
        if (IndexTokens::isPathUnder(path, root))
            return root;
    }
    return path;
}

// Lists the new folder in its parent's record, when the parent is indexed, so that the tree
// shows a folder that moved within the library at its new place.
void linkIntoParent(IndexData &index, const QString &folderPath)
{
    const QString parentPath = IndexTokens::deletingLastPathComponent(folderPath).toString();
    if (parentPath == folderPath)
        return;
    const IndexData::Id parent = index.findFolder(parentPath);
    if (parent == IndexData::none)
        return;
    IndexData::FolderRecord *record = index.folderRecord(parent);
    if (!record)
        return;
    const IndexData::Id folder = index.internFolder(folderPath);
    record = index.folderRecord(parent); // interning may have moved the records
    if (std::find(record->subdirectories.begin(), record->subdirectories.end(), folder) == record->subdirectories.end())
        record->subdirectories.push_back(folder);
}

// Takes the removed files out of every token set still naming them. Removing a folder finds a
// file's keywords through its collection's roots; once a moved root has been renamed there, the
// keywords of the old place cannot be found that way and would be left naming files that are gone.
void dropFromTokenMaps(IndexData &index, const QStringList &removed)
{
    std::unordered_set<IndexData::Id> gone;
    for (const QString &path : removed) {
        const IndexData::Id id = index.findFilePath(path);
        if (id != IndexData::none && index.fileRecordOf(id) == IndexData::none)
            gone.insert(id);
    }
    if (gone.empty())
        return;
    for (auto *maps : {&index.searchIndex, &index.keywordIndex}) {
        for (IndexData::Postings &postings : *maps) {
            for (auto token = postings.begin(); token != postings.end();) {
                std::erase_if(token->second, [&](IndexData::Id id) { return gone.contains(id); });
                token = token->second.empty() ? postings.erase(token) : std::next(token);
            }
        }
    }
}

// The files the index's folder records hold at or below the folder.
qsizetype filesAtOrBelow(const IndexData &index, const QString &folderPath)
{
    qsizetype files = 0;
    index.forEachFolderRecord([&](IndexData::Id folder, const IndexData::FolderRecord &record) {
        if (IndexTokens::isPathUnder(index.folderPath(folder), folderPath))
            files += qsizetype(record.files.size());
    });
    return files;
}

// Depth first, in listing order, as a recursive directory enumerator yields the entries: each
// folder's contents follow it. `seen` counts the visible entries looked at.
bool holdsIndexedEntry(const QString &folderPath, int &seen, std::stop_token stop)
{
    const std::optional<std::vector<DirectoryListing::Entry>> entries = DirectoryListing::list(folderPath);
    if (!entries)
        return false;
    for (const DirectoryListing::Entry &entry : *entries) {
        if (stop.stop_requested() || seen >= audioProbeEntryLimit)
            return false;
        if (entry.name.startsWith(u'.'))
            continue;
        if (AudioFileTypes::isIndexedName(entry.name))
            return true;
        ++seen;
        if (seen >= audioProbeEntryLimit)
            return false;
        if (entry.kind == DirectoryListing::Kind::Folder
            && holdsIndexedEntry(IndexTokens::appendingPathComponent(folderPath, entry.name), seen, stop))
            return true;
    }
    return false;
}

} // namespace

CacheIndexStore::Relocation CacheIndexStore::relocateRoot(const QString &oldPath, const QString &newPath,
                                                          const QList<QUuid> &groupIDs, std::stop_token stop,
                                                          bool renameRoot)
{
    using Outcome = Relocation::Outcome;
    std::lock_guard scanning(scanMutex_);
    if (groupIDs.isEmpty()) {
        std::unique_lock lock(mutex_);
        Relocation relocation{Outcome::Moved, IndexSync::removeFolder(*data_, oldPath), 0};
        reclaimRemoved();
        return relocation;
    }
    // Checked before anything is taken out: a folder that cannot be read must not cost the
    // user the old root's entries.
    if (!DirectoryListing::list(newPath))
        return {Outcome::Unlistable, {}, 0};

    const QUuid first = groupIDs.first();
    QStringList roots;
    {
        std::shared_lock lock(mutex_);
        roots = data_->groupRoots.value(first);
    }
    // The walk is bounded, and its keywords rooted, as it will be once the root is renamed.
    if (renameRoot) {
        if (const qsizetype at = roots.indexOf(oldPath); at >= 0)
            roots[at] = newPath;
    }
    const QString root = rootHolding(roots, newPath);

    // The walk runs without the lock: queries keep reading the old entries meanwhile.
    IndexBuilder builder;
    {
        const Bookmark::AccessScope access(newPath);
        indexDirectory(newPath, first, root, builder, nullptr, stop, nullptr, roots);
    }
    if (stop.stop_requested())
        return {Outcome::Stopped, {}, 0};

    // Every collection holding the root gets the tokens computed for the first one.
    IndexData &found = builder.data();
    for (const QUuid &other : groupIDs) {
        if (other == first)
            continue;
        if (found.searchIndex.contains(first))
            found.searchIndex.insert(other, found.searchIndex.value(first));
        if (found.keywordIndex.contains(first))
            found.keywordIndex.insert(other, found.keywordIndex.value(first));
    }

    std::unique_lock lock(mutex_);
    // A walk that found nothing where the index holds files is no sign that they moved there
    // (a place the walk cannot enter, a folder emptied meanwhile): they stay where they were.
    if (filesAtOrBelow(found, newPath) == 0) {
        if (const qsizetype kept = filesAtOrBelow(*data_, oldPath); kept > 0)
            return {Outcome::FoundNothing, {}, kept};
    }
    Relocation relocation{Outcome::Moved, IndexSync::removeFolder(*data_, oldPath), 0};
    dropFromTokenMaps(*data_, relocation.removed);
    if (renameRoot)
        IndexSync::replaceRoot(*data_, oldPath, newPath, groupIDs);
    data_->merge(found);
    if (found.folderRecord(found.findFolder(newPath)))
        linkIntoParent(*data_, newPath);
    reclaimRemoved();
    return relocation;
}

QString remapPathPrefix(const QString &path, const QString &oldPrefix, const QString &newPrefix)
{
    if (!IndexTokens::isPathUnder(path, oldPrefix))
        return path;
    return newPrefix + path.sliced(oldPrefix.size());
}

bool isIndexedRoot(const CacheIndexStore::GroupRoots &roots, const QString &path)
{
    return std::any_of(roots.cbegin(), roots.cend(), [&](const QStringList &list) { return list.contains(path); });
}

bool containsAudioFiles(const QString &folderPath, std::stop_token stop)
{
    const Bookmark::AccessScope access(folderPath);
    int seen = 0;
    return holdsIndexedEntry(folderPath, seen, stop);
}
