// The folder refresh of the store: what a quick refresh or a library check found new on disk
// goes into the index without a full scan, and the times and file numbers a quick refresh read
// are kept so that the next one passes unchanged folders by.
#include "library/store/CacheIndexStore.h"

#include "library/metadata/AudioMetadataReader.h"
#include "library/index/IndexTokens.h"
#include "library/scan/DirectoryListing.h"
#include "library/scan/WalkBounds.h"
#include "platform/MountTable.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace {

using Id = IndexData::Id;

// The first root of the list that holds the path.
std::optional<QString> rootHolding(const QStringList &roots, QStringView path)
{
    for (const QString &root : roots) {
        if (IndexTokens::isPathUnder(path, root))
            return root;
    }
    return std::nullopt;
}

// Files the builder's folder keywords for every collection but the first (which the walk did),
// each below the first of that collection's roots that holds the folder, as a full index of that
// collection would.
void fileKeywordsForOtherCollections(IndexData &built, const QList<QUuid> &groupIDs, const QList<QStringList> &roots)
{
    std::vector<Id> folders;
    built.forEachFolderRecord([&](Id folder, const IndexData::FolderRecord &) { folders.push_back(folder); });
    for (qsizetype i = 1; i < groupIDs.size(); ++i) {
        if (roots[i] == roots[0]) {
            built.keywordIndex.insert(groupIDs[i], built.keywordIndex.value(groupIDs[0]));
            continue;
        }
        IndexData::Postings &postings = built.keywordIndex[groupIDs[i]];
        for (const Id folder : folders) {
            const QString path = built.folderPath(folder);
            const std::optional<QString> root = rootHolding(roots[i], path);
            if (!root)
                continue;
            const std::vector<TokenVocabulary::Id> tokens = built.keywordTokens(path, *root);
            for (const Id file : built.folderRecord(folder)->files) {
                for (const TokenVocabulary::Id token : tokens)
                    IndexData::addPosting(postings, token, built.fileRecord(file).path);
            }
        }
    }
}

} // namespace

void CacheIndexStore::refreshFolders(const QStringList &files, const QStringList &folders, std::stop_token stop)
{
    WalkBoundsCache bounds;
    // The folders the index holds, and those walked here as they are merged in. Of two new paths
    // to one real folder, the first in path order keeps it, whatever order they came in.
    IndexedFolders indexed;
    QStringList ordered = folders;
    if (!ordered.isEmpty()) {
        ordered.sort();
        std::shared_lock lock(mutex_);
        data_->forEachFolderRecord([&](Id folder, const IndexData::FolderRecord &record) {
            if (record.inode)
                indexed.add(*record.inode, data_->folderPath(folder));
        });
    }
    for (const QString &folder : std::as_const(ordered)) {
        if (stop.stop_requested())
            return;
        // Which collections hold the folder, and the roots of each.
        QList<QUuid> groupIDs;
        QList<QStringList> roots;
        {
            std::shared_lock lock(mutex_);
            groupIDs = data_->groupsContaining(folder);
            for (const QUuid &id : std::as_const(groupIDs))
                roots.append(data_->groupRoots.value(id));
        }

        // Collections whose walks are bounded by the same root walk the folder once, for all of
        // them; each other bound walks it again, so that every collection gets what a walk of
        // its own finds (one whose walk never comes here gets nothing).
        bool listed = false;
        QList<bool> walked(groupIDs.size(), false);
        for (qsizetype first = 0; first < groupIDs.size(); ++first) {
            if (walked[first])
                continue;
            const QString bound = WalkBounds::boundingRoot(folder, roots[first]);
            QList<QUuid> alike;
            QList<QStringList> alikeRoots;
            for (qsizetype other = first; other < groupIDs.size(); ++other) {
                if (!walked[other] && WalkBounds::boundingRoot(folder, roots[other]) == bound) {
                    walked[other] = true;
                    alike.append(groupIDs[other]);
                    alikeRoots.append(roots[other]);
                }
            }
            IndexBuilder builder;
            indexDirectory(folder, alike.first(), rootHolding(alikeRoots.first(), folder).value_or(folder), builder, nullptr,
                           stop, nullptr, alikeRoots.first(), &indexed);
            notePassedBy(builder);
            if (stop.stop_requested())
                return;
            IndexData &built = builder.data();
            // A folder the walk left out (a link within its bounds) is no subfolder of its parent
            // for these collections; one it could not read is, as a full walk lists it.
            const bool found = built.folderRecord(built.findFolder(folder))
                || std::any_of(builder.unreadable().cbegin(), builder.unreadable().cend(),
                               [&](const QStringList &unread) { return unread.contains(folder); });
            if (!found)
                continue;
            if (alike.size() > 1 && built.fileRecordCount() > 0) {
                const IndexData::Postings names = built.searchIndex.value(alike.first());
                for (qsizetype i = 1; i < alike.size(); ++i)
                    built.searchIndex.insert(alike[i], names);
                fileKeywordsForOtherCollections(built, alike, alikeRoots);
            }
            built.forEachFolderRecord([&](Id id, const IndexData::FolderRecord &record) {
                if (record.inode)
                    indexed.add(*record.inode, built.folderPath(id));
            });
            std::unique_lock lock(mutex_);
            // The first walk's records replace what the index held; the next ones add their
            // subfolders to them.
            data_->merge(built, listed ? IndexData::Subfolders::Unite : IndexData::Subfolders::Replace);
            reclaimRemoved();
            listed = true;
        }

        std::unique_lock lock(mutex_);
        const QStringView parentPath = IndexTokens::deletingLastPathComponent(folder);
        if (!listed || parentPath == folder)
            continue;
        const Id parentID = data_->findFolder(parentPath);
        if (!data_->folderRecord(parentID))
            continue;
        // Interning may grow the record table: the parent's record is looked up after it.
        const Id child = data_->internFolder(folder);
        std::vector<Id> &siblings = data_->folderRecord(parentID)->subdirectories;
        if (std::find(siblings.begin(), siblings.end(), child) == siblings.end())
            siblings.push_back(child);
    }

    // The collections whose walks enter a folder, by the folder, for its new files.
    QHash<QString, QList<QUuid>> reachingByFolder;
    // Asked of every new file: the mount table is read at most once for all of them.
    VirtualDevices virtualDevices;
    for (const QString &file : files) {
        if (stop.stop_requested())
            return;
        const QString folder = IndexTokens::deletingLastPathComponent(file).toString();
        QList<QUuid> groupIDs;
        QList<QStringList> roots;
        {
            std::shared_lock lock(mutex_);
            const Id path = data_->findFilePath(file);
            if (path != IndexData::none && data_->fileRecordOf(path) != IndexData::none)
                continue;
            groupIDs = data_->groupsContaining(file);
            for (const QUuid &id : std::as_const(groupIDs))
                roots.append(data_->groupRoots.value(id));
        }
        auto reaching = reachingByFolder.find(folder);
        if (reaching == reachingByFolder.end()) {
            QList<QUuid> entering;
            for (qsizetype i = 0; i < groupIDs.size(); ++i) {
                if (bounds.wouldEnter(folder, roots[i]))
                    entering.append(groupIDs[i]);
            }
            reaching = reachingByFolder.insert(folder, entering);
        }
        const qsizetype firstReaching = groupIDs.indexOf(reaching->value(0));
        if (reaching->isEmpty() || firstReaching < 0)
            continue;
        const std::optional<QString> root = rootHolding(roots[firstReaching], file);
        // Only a regular file a listing would take: not one the kernel makes up, whose reading
        // may take what it gives from every other reader.
        if (!root || DirectoryListing::itemKind(file, virtualDevices) != DirectoryListing::Kind::File)
            continue;

        const QString name = IndexTokens::displayName(file);
        AudioFileMetadata metadata = AudioMetadataReader::resolveFileMetadata(file, name, *root, &virtualDevices);
        // A length that is not a finite number has no JSON form: such a file has no duration.
        if (metadata.duration && !std::isfinite(*metadata.duration))
            metadata.duration.reset();

        // Filed against the index as it is now: the file may have come in, or its collections
        // changed, while its metadata was read. Only the collections whose walks come to its
        // folder get it.
        std::unique_lock lock(mutex_);
        const Id path = data_->internFilePath(file);
        if (data_->fileRecordOf(path) != IndexData::none)
            continue;
        QList<QUuid> filing = data_->groupsContaining(file);
        filing.removeIf([&](const QUuid &id) { return !reaching->contains(id); });
        if (filing.isEmpty())
            continue;
        const Id record = data_->addFileRecord(path, name, metadata.bpm, metadata.key, metadata.duration);
        for (const QUuid &id : std::as_const(filing)) {
            const std::optional<QString> groupRoot = rootHolding(data_->groupRoots.value(id), file);
            const std::vector<TokenVocabulary::Id> keywords =
                groupRoot ? data_->keywordTokens(folder, *groupRoot) : std::vector<TokenVocabulary::Id>();
            data_->addToTokenIndexes(record, id, keywords);
        }
        if (IndexData::FolderRecord *parent = data_->folderRecord(data_->findFolder(folder)))
            parent->files.push_back(record);
    }
}

void CacheIndexStore::applyQuickRefreshDelta(const QHash<QString, double> &freshMTimes,
                                             const QHash<QString, quint64> &freshInodes)
{
    std::unique_lock lock(mutex_);
    for (auto it = freshMTimes.cbegin(); it != freshMTimes.cend(); ++it) {
        IndexData::FolderRecord *record = data_->folderRecord(data_->findFolder(it.key()));
        if (!record)
            continue;
        record->contentModified = it.value();
        // A stored file number is the one the folder was indexed with; it is never replaced.
        if (!record->inode) {
            const auto inode = freshInodes.constFind(it.key());
            if (inode != freshInodes.constEnd())
                record->inode = inode.value();
        }
    }
}
