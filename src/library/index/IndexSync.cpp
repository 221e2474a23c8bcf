/*
 * Edits an IndexData in place so that it matches a changed set of collections and roots or a file
 * or folder that has gone, and works out which roots still need a walk. Removals run on path ids:
 * entries are picked by a test on their paths, unlinked from the folder and file maps, and the
 * resulting bitmap of path ids then filters the token sets. prepareSync ties the steps together:
 * it drops collections, then roots, then records unresolved roots, and reads what is left to build
 * the work list. The functions take no lock, so the caller must hold the index still.
 */
#include "library/index/IndexSync.h"

#include "library/index/IndexTokens.h"

#include <QHash>

#include <algorithm>
#include <set>
#include <vector>

namespace IndexSync {
namespace {

using Id = IndexData::Id;

// False for an empty root list. An empty list of exceptions therefore shields nothing, and a
// collection given no folders in keepOnlyBelow loses all its paths.
bool isUnderAny(QStringView path, const QStringList &roots)
{
    return std::any_of(roots.cbegin(), roots.cend(), [&](const QString &root) { return IndexTokens::isPathUnder(path, root); });
}

// Takes the marked paths out of every token set of one collection; tokens left empty go.
void dropPaths(QMap<QUuid, IndexData::Postings> &maps, const QUuid &groupID, const std::vector<bool> &gone)
{
    // The bitmap is indexed by file path id. An id past its end counts as not marked and stays,
    // and a collection without token sets is left as it is, with no empty entry made for it.
    const auto found = maps.find(groupID);
    if (found == maps.end())
        return;
    IndexData::Postings &postings = found.value();
    for (auto token = postings.begin(); token != postings.end();) {
        std::vector<Id> &paths = token->second;
        std::erase_if(paths, [&](Id path) { return path < gone.size() && gone[path]; });
        // Erasing yields the next iterator, so the loop never steps from an erased token.
        token = paths.empty() ? postings.erase(token) : std::next(token);
    }
}

// The file paths that a prefix test on paths selects (isPathUnder, startsWith). The test runs
// once per folder, on the folder path followed by "/": every file of the folder passes exactly
// when that does, since a file's path is its folder's path, "/" and a name without "/".
template <typename Test>
std::vector<bool> filePathsWhere(const IndexData &index, Test &&test)
{
    std::vector<char> folders(index.folderCount(), 0);
    for (Id folder = 0; folder < index.folderCount(); ++folder)
        folders[folder] = test(index.folderPath(folder) + u'/') ? 1 : 0;
    std::vector<bool> selected(index.filePathCount(), false);
    for (Id path = 0; path < index.filePathCount(); ++path) {
        const Id folder = index.folderOfFilePath(path);
        selected[path] = folder != IndexData::none ? folders[folder] != 0 : test(index.filePath(path));
    }
    return selected;
}

// Removes the folder and file entries whose paths match. Returns which file paths went.
template <typename Matches>
std::vector<bool> removeEntriesWhere(IndexData &index, Matches &&matches)
{
    // The ids are gathered first and removed afterwards, so the record order is not edited while
    // it is being walked.
    std::vector<Id> folders;
    index.forEachFolderRecord([&](Id folder, const IndexData::FolderRecord &) {
        if (matches(index.folderPath(folder)))
            folders.push_back(folder);
    });
    for (const Id folder : folders)
        index.removeFolderRecord(folder);

    // The test covers every interned path, including those whose record was already gone, so the
    // bitmap also clears leftover ids of such paths from token sets.
    const std::vector<bool> gone = filePathsWhere(index, matches);
    for (Id path = 0; path < index.filePathCount(); ++path) {
        if (gone[path])
            index.setFileRecordOf(path, IndexData::none);
    }
    return gone;
}

// Removes the folder and file entries that lie under one of `roots` and, when `unless` is
// given, under none of `unless`. Returns which file paths went.
std::vector<bool> removeEntriesUnder(IndexData &index, const QStringList &roots, const QStringList *unless = nullptr)
{
    return removeEntriesWhere(index, [&](QStringView path) { return isUnderAny(path, roots) && !(unless && isUnderAny(path, *unless)); });
}

// Sorted, duplicate-free ids of the tokens in the text. Tokens are looked up and not interned: one
// the vocabulary lacks has no id that a token set could be keyed by, so it can be skipped, and a
// removal does not grow the vocabulary.
std::vector<TokenVocabulary::Id> knownTokens(const IndexData &index, QStringView text)
{
    std::vector<TokenVocabulary::Id> tokens;
    IndexTokens::forEachToken(text, 1, [&](std::string_view token) {
        const TokenVocabulary::Id id = index.vocabulary().find(token);
        if (id != TokenVocabulary::none)
            tokens.push_back(id);
    });
    std::sort(tokens.begin(), tokens.end());
    tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
    return tokens;
}

} // namespace

// Gives a root the one spelling used in groupRoots, where roots are compared as whole strings:
// "/Music//" becomes "/Music". The length check keeps "/" from being cut to nothing.
QString rootPath(const QUrl &url)
{
    QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// A collection is stale when any of the three maps knows it and `keep` does not, so one with token
// sets but no roots is dropped too. Ids in `keep` that the index lacks are ignored.
void keepGroups(IndexData &index, const QSet<QUuid> &keep)
{
    QSet<QUuid> stale;
    for (const auto *map : {&index.searchIndex, &index.keywordIndex}) {
        for (auto it = map->cbegin(); it != map->cend(); ++it) {
            if (!keep.contains(it.key()))
                stale.insert(it.key());
        }
    }
    for (auto it = index.groupRoots.cbegin(); it != index.groupRoots.cend(); ++it) {
        if (!keep.contains(it.key()))
            stale.insert(it.key());
    }

    QStringList removedRoots;
    for (const QUuid &id : std::as_const(stale)) {
        removedRoots.append(index.groupRoots.value(id));
        index.groupRoots.remove(id);
        index.searchIndex.remove(id);
        index.keywordIndex.remove(id);
    }
    if (removedRoots.isEmpty())
        return;

    // Roots may overlap between collections. If a dropped one had "/Music" and a kept one has
    // "/Music/Live", the entries under "/Music/Live" must survive while the rest of "/Music" goes.
    QStringList keptRoots;
    for (const QUuid &id : keep) {
        const auto found = index.groupRoots.constFind(id);
        if (found != index.groupRoots.constEnd())
            keptRoots.append(found.value());
    }
    removeEntriesUnder(index, removedRoots, &keptRoots);
}

// Cuts the index down to the given folders of each collection. Collections that are not keys of
// `folders` vanish from all three maps; the groupRoots of the others are not narrowed.
void keepOnlyBelow(IndexData &index, const QMap<QUuid, QStringList> &folders)
{
    QSet<QUuid> others;
    for (const QUuid &id : index.searchIndex.keys() + index.keywordIndex.keys() + index.groupRoots.keys()) {
        if (!folders.contains(id))
            others.insert(id);
    }
    for (const QUuid &id : std::as_const(others)) {
        index.searchIndex.remove(id);
        index.keywordIndex.remove(id);
        index.groupRoots.remove(id);
    }
    QStringList all;
    for (const QStringList &below : folders)
        all.append(below);
    removeEntriesWhere(index, [&](QStringView path) { return !isUnderAny(path, all); });
    for (auto it = folders.cbegin(); it != folders.cend(); ++it) {
        // The entries were kept if any collection's folders hold them, so each collection's token
        // sets still need a filter by its own folders: a file kept for one collection may lie
        // outside those of another.
        const std::vector<bool> outside = filePathsWhere(index, [&](QStringView path) { return !isUnderAny(path, it.value()); });
        dropPaths(index.searchIndex, it.key(), outside);
        dropPaths(index.keywordIndex, it.key(), outside);
    }
}

// Folder and file entries under the roots go whichever collection put them there, while token sets
// and the root list are edited for this collection alone. prepareSync queues other collections'
// roots whose folder record went this way.
void removeRoots(IndexData &index, const QStringList &roots, const QUuid &groupID)
{
    if (roots.isEmpty())
        return;
    const std::vector<bool> gone = removeEntriesUnder(index, roots);
    dropPaths(index.searchIndex, groupID, gone);
    dropPaths(index.keywordIndex, groupID, gone);
    const auto list = index.groupRoots.find(groupID);
    if (list != index.groupRoots.end())
        list.value().removeIf([&](const QString &root) { return roots.contains(root); });
}

namespace {

// Takes files out of every map; returns the paths of those fileIndex held, in the given order.
// Each token set is filtered once, however many of the files it holds.
QStringList removeFilePaths(IndexData &index, const std::vector<Id> &paths)
{
    std::vector<bool> gone(index.filePathCount(), false);
    std::set<TokenVocabulary::Id> nameTokens;
    QHash<QUuid, std::set<TokenVocabulary::Id>> keywordTokens;
    QHash<QString, std::vector<std::pair<QUuid, QString>>> rootsOfFolder; // folder -> (collection, root)
    QStringList removed;
    for (const Id path : paths) {
        const Id record = index.fileRecordOf(path);
        // Skips paths fileIndex does not hold. It also makes a repeated id harmless, since its
        // first turn has already cleared the record.
        if (record == IndexData::none)
            continue;
        index.setFileRecordOf(path, IndexData::none);
        gone[path] = true;
        const QString filePath = index.filePath(path);
        removed.append(filePath);

        const QString folderPath = IndexTokens::deletingLastPathComponent(filePath).toString();
        // Matching by path rather than by record id takes out every record the folder lists for
        // this file.
        if (IndexData::FolderRecord *folder = index.folderRecord(index.findFolder(folderPath)))
            std::erase_if(folder->files, [&](Id file) { return index.fileRecord(file).path == path; });
        // The record is unlinked but still in its table, so its name can be read here to find the
        // token lists that may hold the path.
        const std::vector<TokenVocabulary::Id> names = knownTokens(index, index.fileName(record));
        nameTokens.insert(names.begin(), names.end());

        // The keywords the walk filed the file under: those of its folder below the first root of
        // each collection that holds it.
        auto roots = rootsOfFolder.find(folderPath);
        // Keywords depend on the folder and root, not on the file name, so they are worked out for
        // the first file of a folder and reused: 500 files in one folder cost one pass over the
        // collections.
        if (roots == rootsOfFolder.end()) {
            std::vector<std::pair<QUuid, QString>> found;
            for (auto it = index.keywordIndex.cbegin(); it != index.keywordIndex.cend(); ++it) {
                const QStringList groupRoots = index.groupRoots.value(it.key());
                const auto root = std::find_if(groupRoots.cbegin(), groupRoots.cend(),
                                               [&](const QString &r) { return IndexTokens::isPathUnder(filePath, r); });
                if (root != groupRoots.cend())
                    found.emplace_back(it.key(), *root);
            }
            roots = rootsOfFolder.insert(folderPath, std::move(found));
            for (const auto &[group, root] : roots.value()) {
                const std::vector<TokenVocabulary::Id> keywords = knownTokens(index, IndexTokens::keywordText(folderPath, root));
                keywordTokens[group].insert(keywords.begin(), keywords.end());
            }
        }
    }
    if (removed.isEmpty())
        return removed;

    // Visits just the token lists the removed files could be in, instead of the whole map as
    // dropPaths does. Indexing `gone` directly relies on no path being interned since it was
    // sized.
    const auto filter = [&](IndexData::Postings &postings, const std::set<TokenVocabulary::Id> &tokens) {
        for (const TokenVocabulary::Id token : tokens) {
            const auto found = postings.find(token);
            if (found == postings.end())
                continue;
            std::erase_if(found->second, [&](Id path) { return gone[path]; });
            if (found->second.empty())
                postings.erase(found);
        }
    };
    for (auto it = index.searchIndex.begin(); it != index.searchIndex.end(); ++it)
        filter(it.value(), nameTokens);
    // Name tokens are the same in every collection, but keywords depend on the root, so each
    // collection is filtered by its own set.
    for (auto it = index.keywordIndex.begin(); it != index.keywordIndex.end(); ++it) {
        const auto tokens = keywordTokens.constFind(it.key());
        if (tokens != keywordTokens.constEnd())
            filter(it.value(), tokens.value());
    }
    return removed;
}

} // namespace

// False when the path is unknown, and also when it is interned but has no file record.
bool removeFile(IndexData &index, const QString &filePath)
{
    const Id path = index.findFilePath(filePath);
    return path != IndexData::none && !removeFilePaths(index, {path}).isEmpty();
}

QStringList removeFolder(IndexData &index, const QString &folderPath)
{
    // The closing slash keeps siblings apart: removing "/Music/Live" must not touch
    // "/Music/Live2/a.wav".
    const QString prefix = folderPath.endsWith(u'/') ? folderPath : folderPath + u'/';

    const std::vector<bool> below = filePathsWhere(index, [&](QStringView path) { return path.startsWith(prefix); });
    std::vector<Id> files;
    for (Id path = 0; path < index.filePathCount(); ++path) {
        if (below[path] && index.fileRecordOf(path) != IndexData::none)
            files.push_back(path);
    }
    // Files go before the folder records, because removeFilePaths also edits the file lists of
    // those records.
    const QStringList removed = removeFilePaths(index, files);

    std::vector<Id> folders;
    index.forEachFolderRecord([&](Id folder, const IndexData::FolderRecord &) {
        const QString &path = index.folderPath(folder);
        if (path == folderPath || path.startsWith(prefix))
            folders.push_back(folder);
    });
    for (const Id folder : folders)
        index.removeFolderRecord(folder);

    // The folder's id outlives its record, so it can still be found and taken out of the parent's
    // listing. groupRoots is untouched: if the folder was a root, prepareSync finds no record for
    // it and queues it again.
    const Id self = index.findFolder(folderPath);
    IndexData::FolderRecord *parent = index.folderRecord(index.findFolder(IndexTokens::deletingLastPathComponent(folderPath)));
    if (self != IndexData::none && parent && parent != index.folderRecord(self))
        std::erase(parent->subdirectories, self);
    return removed;
}

// Swaps the string at its place in the list, because removeFilePaths takes the first root that
// holds a file. Records and token sets keep their old paths.
void replaceRoot(IndexData &index, const QString &oldRoot, const QString &newRoot, const QList<QUuid> &groupIDs)
{
    for (const QUuid &id : groupIDs) {
        const auto list = index.groupRoots.find(id);
        if (list == index.groupRoots.end())
            continue;
        const qsizetype at = list.value().indexOf(oldRoot);
        if (at >= 0)
            list.value()[at] = newRoot;
    }
}

QList<WorkItem> prepareSync(IndexData &index, const QList<ResolvedCollection> &collections)
{
    QSet<QUuid> ids;
    for (const ResolvedCollection &collection : collections)
        ids.insert(collection.groupID);
    keepGroups(index, ids);

    for (const ResolvedCollection &collection : collections) {
        QStringList wanted;
        for (const QUrl &url : collection.urls)
            wanted.append(rootPath(url));
        // Unresolved roots count as wanted, so what is indexed below them is kept although they
        // cannot be walked now.
        wanted.append(collection.unresolvedPaths);
        QStringList gone;
        for (const QString &root : index.groupRoots.value(collection.groupID)) {
            if (!wanted.contains(root))
                gone.append(root);
        }
        if (!gone.isEmpty())
            removeRoots(index, gone, collection.groupID);
    }

    for (const ResolvedCollection &collection : collections) {
        for (const QString &path : collection.unresolvedPaths) {
            // Lists the root without queueing it. Once it resolves, it is found in groupRoots but
            // has no folder record, which puts it in the work list.
            if (!index.groupRoots.value(collection.groupID).contains(path))
                index.groupRoots[collection.groupID].append(path);
        }
    }

    // Built after all removals, since one collection's can hit another: if A drops "/Music" while
    // B has "/Music/Live", that folder's record goes too, and B's root must be walked again.
    QList<WorkItem> work;
    for (const ResolvedCollection &collection : collections) {
        const QStringList roots = index.groupRoots.value(collection.groupID);
        for (const QUrl &url : collection.urls) {
            const QString path = rootPath(url);
            if (!roots.contains(path) || !index.folderRecord(index.findFolder(path)))
                work.append({collection.groupID, url, path});
        }
    }
    return work;
}

} // namespace IndexSync
