/*
 * Stores the library index compactly, with small Ids in place of repeated strings. A file path is
 * a folder Id plus a slice of the shared text buffer names_; file records hang on such paths,
 * folder records on folder Ids, and the token postings list path Ids. Paths are interned first,
 * then records are added, then the path's record link is set by rebuildFileIndex,
 * addToTokenIndexes or merge. That link decides which files count as indexed, so it has to be in
 * place before rebuildKeywordIndex runs.
 */
#include "IndexData.h"

#include "CacheDate.h"
#include "IndexTokens.h"
#include "StableFileID.h"

#include <algorithm>
#include <functional>

namespace {

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

IndexData::Id IndexData::findFolder(QStringView path) const
{
    return folderIds_.value(path.toString(), none);
}

// The new Id is the index into folderPaths_, folderRecords_ and recordPosition_ alike, so the
// three must grow together. Interning gives the folder no record; the position 0 is a filler until
// setFolderRecord sets the real one.
IndexData::Id IndexData::internFolder(const QString &path)
{
    const auto found = folderIds_.constFind(path);
    if (found != folderIds_.constEnd())
        return found.value();
    const Id id = Id(folderPaths_.size());
    folderPaths_.push_back(path);
    folderRecords_.emplace_back();
    recordPosition_.push_back(0);
    folderIds_.insert(path, id);
    return id;
}

// Mixes in the folder so that equal file names in different folders spread over the table.
// Collisions are harmless because findFilePath compares the folder and the text of each candidate.
size_t IndexData::filePathHash(Id folder, std::string_view component)
{
    return std::hash<std::string_view>()(component) ^ (size_t(folder) * 0x9E3779B97F4A7C15ull);
}

// Splits at the last slash: "/a/b.wav" is looked up as folder "/a" and component "b.wav". A path
// without a slash has the folder none. An unknown folder ends the search at once, since
// internFilePath interns the folder of each path it stores.
IndexData::Id IndexData::findFilePath(QStringView path) const
{
    const qsizetype slash = path.lastIndexOf(u'/');
    Id folder = none;
    if (slash >= 0) {
        folder = findFolder(path.left(slash));
        if (folder == none)
            return none;
    }
    const QByteArray component = path.mid(slash + 1).toUtf8();
    const std::string_view key(component.constData(), size_t(component.size()));
    const auto [first, last] = filePathIds_.equal_range(filePathHash(folder, key));
    for (auto it = first; it != last; ++it) {
        const FilePathEntry &entry = filePaths_[it->second];
        if (entry.folder == folder && text(entry.offset, entry.length) == key)
            return it->second;
    }
    return none;
}

IndexData::Id IndexData::internFilePath(QStringView path)
{
    const Id existing = findFilePath(path);
    if (existing != none)
        return existing;
    const qsizetype slash = path.lastIndexOf(u'/');
    FilePathEntry entry;
    if (slash >= 0)
        entry.folder = internFolder(path.left(slash).toString());
    entry.offset = storeText(path.mid(slash + 1), entry.length);
    const Id id = Id(filePaths_.size());
    filePaths_.push_back(entry);
    filePathIds_.emplace(filePathHash(entry.folder, text(entry.offset, entry.length)), id);
    return id;
}

QString IndexData::filePath(Id path) const
{
    const FilePathEntry &entry = filePaths_[path];
    const QString component = fromUtf8(text(entry.offset, entry.length));
    if (entry.folder == none)
        return component;
    return folderPaths_[entry.folder] + u'/' + component;
}

// Null both for an Id out of range and for a folder that is merely interned, such as the parent of
// a file path that never got a record.
const IndexData::FolderRecord *IndexData::folderRecord(Id folder) const
{
    if (folder >= folderRecords_.size() || !folderRecords_[folder])
        return nullptr;
    return &*folderRecords_[folder];
}

IndexData::FolderRecord *IndexData::folderRecord(Id folder)
{
    if (folder >= folderRecords_.size() || !folderRecords_[folder])
        return nullptr;
    return &*folderRecords_[folder];
}

// The folder must come from internFolder, as its Id is not range-checked here. Replacing a record
// keeps its place in recordOrder_. A folder whose record was removed and set again goes to the
// end: its old entry stays in the list, and recordPosition_ names the newer one.
void IndexData::setFolderRecord(Id folder, FolderRecord record)
{
    if (!folderRecords_[folder]) {
        ++folderRecordCount_;
        recordPosition_[folder] = quint32(recordOrder_.size());
        recordOrder_.push_back(folder);
    }
    folderRecords_[folder] = std::move(record);
}

void IndexData::removeFolderRecord(Id folder)
{
    if (folder >= folderRecords_.size() || !folderRecords_[folder])
        return;
    folderRecords_[folder].reset();
    --folderRecordCount_;
}

// Offset and length count UTF-8 bytes, not QString characters. With 10 bytes stored, "é.wav" gets
// offset 10 and length 6.
quint32 IndexData::storeText(QStringView value, quint32 &length)
{
    const QByteArray utf8 = value.toUtf8();
    const quint32 offset = quint32(names_.size());
    names_.append(utf8.constData(), size_t(utf8.size()));
    length = quint32(utf8.size());
    return offset;
}

// The view points into names_, so it must not be used after a later storeText, which may move the
// buffer.
std::string_view IndexData::text(quint32 offset, quint32 length) const
{
    return std::string_view(names_).substr(offset, length);
}

// Appends a new record on each call, even for a path that has one, and leaves the path's record
// link alone; the caller links it. The path must be an Id from internFilePath.
IndexData::Id IndexData::addFileRecord(Id path, QStringView name, std::optional<qint64> bpm,
                                       const std::optional<QString> &key, std::optional<double> duration)
{
    FileRecord record;
    record.path = path;
    // Most names are the path's last component: share its text.
    const FilePathEntry &entry = filePaths_[path];
    const std::string_view component = text(entry.offset, entry.length);
    const QByteArray utf8 = name.toUtf8();
    if (std::string_view(utf8.constData(), size_t(utf8.size())) == component) {
        record.nameOffset = entry.offset;
        record.nameLength = entry.length;
    } else {
        record.nameOffset = storeText(name, record.nameLength);
    }
    fileRecords_.push_back(record);
    const Id id = Id(fileRecords_.size() - 1);
    setFileMetadata(id, bpm, key, duration);
    return id;
}

void IndexData::setFileMetadata(Id record, std::optional<qint64> bpm, const std::optional<QString> &key,
                                std::optional<double> duration)
{
    FileRecord &file = fileRecords_[record];
    // The flags keep a missing value apart from a real 0.
    file.hasBPM = bpm.has_value();
    file.bpm = bpm.value_or(0);
    file.hasDuration = duration.has_value();
    file.duration = duration.value_or(0);
    file.key = internKey(key);
}

// Returns 0 for no key and otherwise the position in keys_ plus one: the first key is stored at
// keys_[0] and gets 1. fileInfo subtracts the one again.
quint32 IndexData::internKey(const std::optional<QString> &key)
{
    if (!key)
        return 0;
    auto found = keyIds_.constFind(*key);
    if (found == keyIds_.constEnd()) {
        keys_.push_back(*key);
        found = keyIds_.insert(*key, quint32(keys_.size()));
    }
    return found.value();
}

QString IndexData::fileName(Id record) const
{
    const FileRecord &file = fileRecords_[record];
    return fromUtf8(text(file.nameOffset, file.nameLength));
}

FileInfo IndexData::fileInfo(Id record) const
{
    const FileRecord &file = fileRecords_[record];
    const FilePathEntry &entry = filePaths_[file.path];
    FileInfo info;
    const QString component = fromUtf8(text(entry.offset, entry.length));
    if (entry.folder == none) {
        info.path = component;
    } else {
        const QString &folder = folderPaths_[entry.folder];
        info.path.reserve(folder.size() + 1 + component.size());
        info.path.append(folder).append(u'/').append(component);
    }
    info.id = stableFileID(info.path);
    // Most names are the last component itself: share its text.
    info.name = file.nameOffset == entry.offset ? component : fileName(record);
    if (file.hasBPM)
        info.bpm = file.bpm;
    if (file.key)
        info.key = keys_[file.key - 1];
    if (file.hasDuration)
        info.duration = file.duration;
    return info;
}

qsizetype IndexData::fileIndexCount() const
{
    // Interned paths stay in filePaths_ without a record, so the size of that list would count too
    // many; this walks all of it.
    return std::count_if(filePaths_.begin(), filePaths_.end(), [](const FilePathEntry &e) { return e.record != none; });
}

// Keeps each list ascending and free of duplicates, which the binary searches here and in
// removePosting depend on. With [2, 5], adding 7 appends directly, 3 goes between the two, and 5
// changes nothing.
void IndexData::addPosting(Postings &postings, TokenVocabulary::Id token, Id path)
{
    std::vector<Id> &paths = postings[token];
    if (paths.empty() || paths.back() < path) {
        paths.push_back(path);
        return;
    }
    const auto at = std::lower_bound(paths.begin(), paths.end(), path);
    if (at == paths.end() || *at != path)
        paths.insert(at, path);
}

void IndexData::removePosting(Postings &postings, TokenVocabulary::Id token, Id path)
{
    const auto found = postings.find(token);
    if (found == postings.end())
        return;
    std::vector<Id> &paths = found->second;
    const auto at = std::lower_bound(paths.begin(), paths.end(), path);
    if (at == paths.end() || *at != path)
        return;
    paths.erase(at);
    // A token with no paths left is dropped, so removal leaves no empty lists behind.
    if (paths.empty())
        postings.erase(found);
}

// Ids of the two objects are unrelated, so paths, records and tokens are carried over by their
// text and get Ids of this object. Where both have a record for a folder or file, the other's
// wins; postings are only added. groupRoots stays as it is.
void IndexData::merge(const IndexData &other)
{
    std::vector<Id> pathMap(other.filePaths_.size(), none);
    const auto mapPath = [&](Id path) {
        if (pathMap[path] == none)
            pathMap[path] = internFilePath(other.filePath(path));
        return pathMap[path];
    };
    // Remembers each copied record, so that a folder's file list and the file's path link end up
    // at the same new record instead of two copies.
    std::vector<Id> recordMap(other.fileRecords_.size(), none);
    const auto mapRecord = [&](Id record) {
        if (recordMap[record] == none) {
            const FileRecord &file = other.fileRecords_[record];
            const FileInfo info = other.fileInfo(record);
            recordMap[record] = addFileRecord(mapPath(file.path), info.name, info.bpm, info.key, info.duration);
        }
        return recordMap[record];
    };

    other.forEachFolderRecord([&](Id folder, const FolderRecord &record) {
        FolderRecord copy = record;
        for (Id &file : copy.files)
            file = mapRecord(file);
        for (Id &subdirectory : copy.subdirectories)
            subdirectory = internFolder(other.folderPath(subdirectory));
        setFolderRecord(internFolder(other.folderPath(folder)), std::move(copy));
    });
    for (Id path = 0; path < other.filePaths_.size(); ++path) {
        if (other.filePaths_[path].record != none)
            filePaths_[mapPath(path)].record = mapRecord(other.filePaths_[path].record);
    }
    const auto unite = [&](QMap<QUuid, Postings> &into, const QMap<QUuid, Postings> &from) {
        for (auto collection = from.cbegin(); collection != from.cend(); ++collection) {
            Postings &target = into[collection.key()];
            for (const auto &[token, paths] : collection.value()) {
                const TokenVocabulary::Id mapped = vocabulary_.intern(other.vocabulary_.token(token));
                // Ascending path Ids of the other object may map to any order here, hence
                // addPosting rather than a plain append.
                for (const Id path : paths)
                    addPosting(target, mapped, mapPath(path));
            }
        }
    };
    unite(searchIndex, other.searchIndex);
    unite(keywordIndex, other.keywordIndex);
}

QList<QUuid> IndexData::groupsContaining(QStringView path) const
{
    QList<QUuid> groups;
    for (auto it = groupRoots.cbegin(); it != groupRoots.cend(); ++it) {
        for (const QString &root : it.value()) {
            if (IndexTokens::isPathUnder(path, root)) {
                groups.append(it.key());
                // One covering root is enough; going on would list the collection twice when its
                // roots overlap.
                break;
            }
        }
    }
    return groups;
}

void IndexData::rebuildFileIndex()
{
    // Clears every link first, so a path that no folder record lists any more drops out of the
    // file index.
    for (FilePathEntry &entry : filePaths_)
        entry.record = none;
    forEachFolderRecord([&](Id, const FolderRecord &folder) {
        for (const Id record : folder.files)
            filePaths_[fileRecords_[record].path].record = record;
    });
}

std::vector<TokenVocabulary::Id> IndexData::keywordTokens(QStringView folderPath, QStringView rootPath)
{
    std::vector<TokenVocabulary::Id> tokens;
    IndexTokens::forEachToken(IndexTokens::keywordText(folderPath, rootPath), 1, [&](std::string_view token) {
        tokens.push_back(vocabulary_.intern(token));
    });
    // Sorted by Id because unique removes only neighbouring duplicates; a word found twice in the
    // keyword text then counts once.
    std::sort(tokens.begin(), tokens.end());
    tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
    return tokens;
}

// Reads the path links and groupRoots, so both must be up to date before the call.
void IndexData::rebuildKeywordIndex()
{
    keywordIndex.clear();
    // Files of one folder share their keywords: compute them once per (collection, folder, root).
    QHash<QString, std::vector<TokenVocabulary::Id>> memo;
    // Going through the paths in ascending Id order lets addPosting take its cheap append each
    // time.
    for (Id path = 0; path < filePaths_.size(); ++path) {
        if (filePaths_[path].record == none)
            continue;
        const QString fullPath = filePath(path);
        const QString folder = IndexTokens::deletingLastPathComponent(fullPath).toString();
        for (const QUuid &group : groupsContaining(fullPath)) {
            const QStringList &roots = groupRoots[group];
            // When several roots of the collection cover the file, the first in list order decides
            // the keywords.
            const auto root = std::find_if(roots.begin(), roots.end(),
                                           [&](const QString &r) { return IndexTokens::isPathUnder(fullPath, r); });
            if (root == roots.end())
                continue;
            // A null character cannot occur in a path, so it separates the parts without doubt:
            // "/a" with "/b/c" and "/a/b" with "/c" stay different keys. The collection is left
            // out because the tokens depend on folder and root alone.
            const QString memoKey = folder + QChar(0) + *root;
            auto tokens = memo.constFind(memoKey);
            if (tokens == memo.constEnd())
                tokens = memo.insert(memoKey, keywordTokens(folder, *root));
            Postings &postings = keywordIndex[group];
            for (const TokenVocabulary::Id token : tokens.value())
                addPosting(postings, token, path);
        }
    }
}

// Makes the record its path's current one and posts that path under the name's tokens and the
// given keywords. The keywords must be Ids of this object's vocabulary, as keywordTokens returns
// them. Nothing is taken out, so postings of an earlier name remain.
void IndexData::addToTokenIndexes(Id record, const QUuid &groupID, const std::vector<TokenVocabulary::Id> &keywords)
{
    const Id path = fileRecords_[record].path;
    filePaths_[path].record = record;
    Postings &names = searchIndex[groupID];
    IndexTokens::forEachToken(fileName(record), 1,
                              [&](std::string_view token) { addPosting(names, vocabulary_.intern(token), path); });
    Postings &folderKeywords = keywordIndex[groupID];
    for (const TokenVocabulary::Id token : keywords)
        addPosting(folderKeywords, token, path);
}
