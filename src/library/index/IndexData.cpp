/*
 * Keeps an index of files as tables addressed by small ids: folders, file paths (a folder id and a
 * last component), file records, and one text table of UTF-8 that paths and names point into by
 * offset and length. Interning gives equal paths the same id, so folder records, posting lists and
 * merges work on ids, and a full path string is built when it is asked for. A scan interns a path,
 * adds a record for it, then files the record's name tokens and its folder's keywords in the lists
 * of a collection. Those lists hold path ids in rising order without repeats, which the append
 * shortcuts rely on. Replacing or removing a folder record leaves its file records in the tables;
 * holdsMuchRemoved() tells when that is worth a compacted() copy.
 */
#include "library/index/IndexData.h"

#include "library/index/CacheDate.h"
#include "library/index/IndexTokens.h"
#include "library/index/StableFileID.h"
#include "platform/SharedTail.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <functional>
#include <map>
#include <numeric>
#include <thread>
#include <unordered_set>

namespace {

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The cast matters where char is signed: the byte 0xC3 would be negative there and pass as below
// 0x80. Empty text counts as ASCII.
bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ASCII text written as UTF-16 to `out`. The path is hashed as soon as it is made, in wide
// loads: written in wide stores too, its characters reach those loads straight from the stores
// instead of waiting for many narrow stores to be written to the cache first.
void widenAscii(std::string_view text, char16_t *out)
{
    // `out` must have room for one UTF-16 unit per byte. A byte of 0x80 or more would be widened
    // to a character of its own instead of being decoded, so filePath() checks isAscii() first.
    const char *in = text.data();
    const size_t size = text.size();
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    // Interleaving each byte with a zero byte gives little-endian UTF-16: 0x41 becomes 41 00.
    // Sixteen bytes read fill 32 bytes of output, hence the two stores.
    const auto widen16 = [&](size_t at) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + at));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + at), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + at + 8), _mm_unpackhi_epi8(bytes, zero));
    };
    const auto widen8 = [&](size_t at) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + at));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + at), _mm_unpacklo_epi8(bytes, zero));
    };
    // Whole blocks, then one last block ending with the text, overlapping the one before.
    if (size >= 16) {
        // With 20 characters the loop writes 0 to 15 and the last block 4 to 19. The overlap is
        // written twice with the same values, and nothing outside the text is read.
        size_t at = 0;
        for (; at + 16 <= size; at += 16)
            widen16(at);
        if (at < size)
            widen16(size - 16);
        return;
    }
    // For 8 to 15 characters two blocks of eight cover the text: with 11 they are 0 to 7 and 3 to
    // 10.
    if (size >= 8) {
        widen8(0);
        widen8(size - 8);
        return;
    }
#endif
    for (size_t i = 0; i < size; ++i)
        out[i] = char16_t(static_cast<unsigned char>(in[i]));
}

// The UTF-8 form of a text in `buffer`: names are mostly ASCII, which is copied byte by byte
// without a conversion of its own.
std::string_view utf8Of(QStringView text, std::string &buffer)
{
    // One byte per UTF-16 unit is enough as long as the text is ASCII. The returned view points
    // into `buffer`, so the caller has to keep that alive and unchanged while it uses the view.
    buffer.resize(size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80) {
            // The first character outside ASCII drops what was copied so far and converts the
            // whole text again, as the byte length then differs from the number of units: "é" is
            // one unit and two bytes.
            const QByteArray utf8 = text.toUtf8();
            buffer.assign(utf8.constData(), size_t(utf8.size()));
            return buffer;
        }
        buffer[size_t(i)] = char(c);
    }
    return buffer;
}

} // namespace

IndexData::Id IndexData::findFolder(QStringView path) const
{
    return folderIds_.value(path.toString(), none);
}

// An id is a place in folderPaths_, so folderRecords_ and recordPosition_ have to grow by one
// entry with it. A folder may stay without a record; its 0 in recordPosition_ is a placeholder
// until setFolderRecord() files one.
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

size_t IndexData::filePathHash(Id folder, std::string_view component)
{
    // The folder is mixed in because the same file name turns up in many folders and would
    // otherwise start at the same slot. The odd factor carries differences in the folder id into
    // the low bits too, which are the ones IdHashTable masks out for the slot.
    return std::hash<std::string_view>()(component) ^ (size_t(folder) * 0x9E3779B97F4A7C15ull);
}

IndexData::Id IndexData::findFilePath(QStringView path) const
{
    // Splits at the last slash: "/m/a.mp3" is folder "/m" and component "a.mp3", "/x" is folder ""
    // and component "x", and a bare "x" has no folder (none). internFilePath() splits the same
    // way, or the two would not meet.
    const qsizetype slash = path.lastIndexOf(u'/');
    Id folder = none;
    if (slash >= 0) {
        folder = findFolder(path.left(slash));
        // A folder that was never interned holds no path, so the search ends here without hashing
        // the component.
        if (folder == none)
            return none;
    }
    std::string buffer;
    return findFilePath(folder, utf8Of(path.mid(slash + 1), buffer));
}

IndexData::Id IndexData::findFilePath(Id folder, std::string_view component) const
{
    return findFilePath(folder, component, filePathHash(folder, component));
}

IndexData::Id IndexData::findFilePath(Id folder, std::string_view component, size_t hash) const
{
    // Different paths can share a slot or a whole hash, so folder and text are both compared, the
    // cheap id first. The hash passed in must be the filePathHash() of this same folder and
    // component.
    return filePathIds_.find(hash, [&](Id id) {
        const FilePathEntry &entry = filePaths_[id];
        return entry.folder == folder && text(entry.offset, entry.length) == component;
    });
}

IndexData::Id IndexData::internFilePath(QStringView path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    // Unlike findFilePath(), this adds the folder when it is new, so interning one path may create
    // two ids.
    const Id folder = slash >= 0 ? internFolder(path.left(slash).toString()) : none;
    std::string buffer;
    return internFilePath(folder, utf8Of(path.mid(slash + 1), buffer));
}

IndexData::Id IndexData::internFilePath(Id folder, std::string_view component)
{
    return internFilePath(folder, component, filePathHash(folder, component));
}

IndexData::Id IndexData::internFilePath(Id folder, std::string_view component, size_t hash)
{
    const Id existing = filePathIds_.find(hash, [&](Id id) {
        const FilePathEntry &entry = filePaths_[id];
        return entry.folder == folder && text(entry.offset, entry.length) == component;
    });
    if (existing != none)
        return existing;
    FilePathEntry entry;
    entry.folder = folder;
    entry.offset = storeText(component);
    entry.length = quint32(component.size());
    const Id id = Id(filePaths_.size());
    filePaths_.push_back(entry);
    // When the table grows it asks for the hash of ids it already holds. This must give exactly
    // what they were filed under, or later lookups would start at the wrong slot and miss them.
    filePathIds_.insert(id, hash, [&](Id filed) {
        const FilePathEntry &other = filePaths_[filed];
        return filePathHash(other.folder, text(other.offset, other.length));
    });
    return id;
}

QString IndexData::filePath(Id path) const
{
    return rowSource().filePath(path);
}

QString IndexData::RowSource::filePath(Id path) const
{
    const FilePathEntry &entry = paths[path];
    const std::string_view component = textAt(entry.offset, entry.length);
    if (entry.folder == none)
        return fromUtf8(component);
    const QString &folder = folders[entry.folder];
    if (!isAscii(component)) {
        QString full;
        full.reserve(folder.size() + 1 + qsizetype(component.size()));
        full.append(folder).append(u'/').append(fromUtf8(component));
        return full;
    }
    // Most components are plain ASCII: the path is written straight into a string of its size.
    QString full(folder.size() + 1 + qsizetype(component.size()), Qt::Uninitialized);
    // With folder "/m" and component "a.mp3" the string has 2 + 1 + 5 = 8 units, and the three
    // writes below fill exactly those. The folder is UTF-16 already and may hold any characters;
    // just the component had to be ASCII for its byte count to equal its unit count.
    char16_t *out = reinterpret_cast<char16_t *>(full.data());
    std::memcpy(out, folder.constData(), size_t(folder.size()) * sizeof(char16_t));
    out += folder.size();
    *out++ = u'/';
    widenAscii(component, out);
    return full;
}

const IndexData::FolderRecord *IndexData::folderRecord(Id folder) const
{
    // A folder can have an id and no record, for instance when it is known as a subfolder or as
    // the parent of a path. Callers have to expect null for that as well as for an id past the
    // table.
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

void IndexData::setFolderRecord(Id folder, FolderRecord record)
{
    // The folder must have been interned. A first record joins the end of recordOrder_; a
    // replacement keeps its place there, and the files of the old record are counted as possibly
    // unreferenced, though the new record may list some of them again.
    if (!folderRecords_[folder]) {
        ++folderRecordCount_;
        recordPosition_[folder] = quint32(recordOrder_.size());
        recordOrder_.push_back(folder);
    } else {
        droppedSinceCount_ += qsizetype(folderRecords_[folder]->files.size());
    }
    folderRecords_[folder] = std::move(record);
}

void IndexData::removeFolderRecord(Id folder)
{
    if (folder >= folderRecords_.size() || !folderRecords_[folder])
        return;
    // The file records stay in their table and are merely counted as possibly unused. The entry in
    // recordOrder_ stays too: a later record for this folder is appended anew, and recordPosition_
    // then names the new entry.
    droppedSinceCount_ += qsizetype(folderRecords_[folder]->files.size());
    folderRecords_[folder].reset();
    --folderRecordCount_;
}

bool IndexData::holdsMuchRemoved()
{
    // Every record removed since the count lost a reference or was replaced by one added since.
    const qsizetype added = qsizetype(fileRecordCount()) - qsizetype(recordsAtCount_);
    // A cheap upper bound that spares the full walk below. With 1000 records at the last count,
    // 100 of them unused, 50 added and 80 dropped since, it is 230; 230 * 4 = 920 is not above
    // 1050, so the answer is no without looking further.
    const qsizetype mayBeRemoved = qsizetype(removedAtCount_) + std::max<qsizetype>(0, added) + droppedSinceCount_;
    if (mayBeRemoved * 4 <= qsizetype(fileRecordCount()))
        return false;
    // The exact count: a record is in use when a folder lists it or a path points at it.
    std::vector<bool> used(fileRecords_.size(), false);
    forEachFolderRecord([&](Id, const FolderRecord &folder) {
        for (const Id file : folder.files)
            used[file] = true;
    });
    for (const FilePathEntry &entry : filePaths_) {
        if (entry.record != none)
            used[entry.record] = true;
    }
    // The exact figures become the new base for the estimate, also when the answer is no, so the
    // walk is not repeated until enough has changed again.
    recordsAtCount_ = fileRecordCount();
    removedAtCount_ = Id(std::count(used.begin(), used.end(), false));
    droppedSinceCount_ = 0;
    return qsizetype(removedAtCount_) * 4 > qsizetype(recordsAtCount_);
}

std::unique_ptr<IndexData> IndexData::compacted() const
{
    auto compact = std::make_unique<IndexData>();
    // The paths and folders that stay keep the order of their ids (listings of removed paths
    // come in that order): they are interned first, in order, and merged into after.
    std::vector<bool> pathUsed(filePaths_.size(), false);
    std::vector<bool> folderUsed(folderPaths_.size(), false);
    forEachFolderRecord([&](Id folder, const FolderRecord &record) {
        folderUsed[folder] = true;
        for (const Id file : record.files)
            pathUsed[fileRecords_[file].path] = true;
        for (const Id subdirectory : record.subdirectories)
            folderUsed[subdirectory] = true;
    });
    for (Id path = 0; path < filePaths_.size(); ++path) {
        if (filePaths_[path].record != none)
            pathUsed[path] = true;
    }
    // Paths named in posting lists are kept even if no folder or record refers to them, since
    // merge() maps each id it meets in those lists.
    for (const QMap<QUuid, Postings> *maps : {&searchIndex, &keywordIndex}) {
        for (const Postings &postings : *maps) {
            for (const auto &entry : postings) {
                for (const Id path : entry.second)
                    pathUsed[path] = true;
            }
        }
    }
    // Runs after the paths are marked in full: a kept path needs its folder, even one that has no
    // record and is nobody's subfolder.
    for (Id path = 0; path < filePaths_.size(); ++path) {
        if (pathUsed[path] && filePaths_[path].folder != none)
            folderUsed[filePaths_[path].folder] = true;
    }
    for (Id folder = 0; folder < folderPaths_.size(); ++folder) {
        if (folderUsed[folder])
            compact->internFolder(folderPaths_[folder]);
    }
    // Of the paths 0, 1, 2, 3 with 1 unused, 0, 2 and 3 become 0, 1 and 2. As the order holds, the
    // posting lists that merge() copies arrive rising and are simply appended to.
    for (Id path = 0; path < filePaths_.size(); ++path) {
        if (pathUsed[path])
            compact->internFilePath(filePath(path));
    }
    // Finds the paths interned above and copies just the records that a folder or a path refers
    // to; this is where the unused ones are left behind. Collection roots are not part of a merge,
    // so they are copied separately.
    compact->merge(*this);
    compact->groupRoots = groupRoots;
    compact->releaseSpareRoom();
    compact->recordsAtCount_ = compact->fileRecordCount();
    return compact;
}

quint32 IndexData::storeText(QStringView value, quint32 &length)
{
    std::string buffer;
    const std::string_view utf8 = utf8Of(value, buffer);
    // The length counts UTF-8 bytes, not the characters of `value`; text() cuts by bytes.
    length = quint32(utf8.size());
    return storeText(utf8);
}

quint32 IndexData::storeText(std::string_view utf8)
{
    const quint32 offset = quint32(names_.size());
    names_.append(utf8.data(), utf8.size());
    return offset;
}

std::string_view IndexData::text(quint32 offset, quint32 length) const
{
    return std::string_view(names_.data(), names_.size()).substr(offset, length);
}

IndexData::Id IndexData::addFileRecord(Id path, QStringView name, std::optional<qint64> bpm,
                                       const std::optional<QString> &key, std::optional<double> duration)
{
    std::string buffer;
    return addFileRecordUtf8(path, utf8Of(name, buffer), bpm, key ? &*key : nullptr, duration);
}

IndexData::Id IndexData::addFileRecordUtf8(Id path, std::string_view name, std::optional<qint64> bpm, const QString *key,
                                           std::optional<double> duration)
{
    // The path must be interned already. The record is not yet the one its path points at:
    // addNameTokens(), addToTokenIndexes(), merge() or rebuildFileIndex() sets that link.
    FileRecord record;
    record.path = path;
    // Most names are the path's last component: share its text.
    const FilePathEntry &entry = filePaths_[path];
    record.nameLength = quint32(name.size());
    // For the path "/m/a.mp3" and the name "a.mp3" no text is stored, and both have the same
    // offset. RowSource::fileInfo() relies on that equality to tell a shared name from one with
    // text of its own.
    record.nameOffset = text(entry.offset, entry.length) == name ? entry.offset : storeText(name);
    fileRecords_.push_back(record);
    const Id id = Id(fileRecords_.size() - 1);
    writeMetadata(id, bpm, key, duration);
    return id;
}

void IndexData::setFileMetadata(Id record, std::optional<qint64> bpm, const std::optional<QString> &key,
                                std::optional<double> duration)
{
    writeMetadata(record, bpm, key ? &*key : nullptr, duration);
}

void IndexData::writeMetadata(Id record, std::optional<qint64> bpm, const QString *key, std::optional<double> duration)
{
    FileRecord &file = fileRecords_[record];
    // The flags keep a value of 0 apart from no value at all. All three fields are overwritten, so
    // passing nothing for one clears it.
    file.hasBPM = bpm.has_value();
    file.bpm = bpm.value_or(0);
    file.hasDuration = duration.has_value();
    file.duration = duration.value_or(0);
    file.key = internKey(key);
}

quint32 IndexData::internKey(const QString *key)
{
    // Key numbers start at 1, as 0 stands for no key: the first key stored is keys_[0] and gets
    // number 1. Readers subtract one again, and records with equal keys share one string.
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
    return fromUtf8(fileNameText(record));
}

std::string_view IndexData::fileNameText(Id record) const
{
    const FileRecord &file = fileRecords_[record];
    return text(file.nameOffset, file.nameLength);
}

FileInfo IndexData::fileInfo(Id record) const
{
    return rowSource().fileInfo(record);
}

FileInfo IndexData::RowSource::fileInfo(Id record) const
{
    const FileRecord &file = records[record];
    const FilePathEntry &entry = paths[file.path];
    FileInfo info;
    info.path = filePath(file.path);
    // The id is not stored in the record but worked out from the path each time, so it depends on
    // the path alone.
    info.id = stableFileID(info.path);
    // Most names are the last component itself: share its text.
    if (file.nameOffset == entry.offset)
        info.name = entry.folder == none ? info.path : sharedTail(info.path, folders[entry.folder].size() + 1);
    else
        info.name = fromUtf8(textAt(file.nameOffset, file.nameLength));
    if (file.hasBPM)
        info.bpm = file.bpm;
    if (file.key)
        info.key = keys[file.key - 1];
    if (file.hasDuration)
        info.duration = file.duration;
    return info;
}

IndexData::RowSource IndexData::rowSource() const
{
    // These are bare pointers into the tables, good while the storage stays where it is. That
    // suits a single call here; rows that outlive the call need rowTables().
    return {fileRecords_.data(), filePaths_.data(), names_.data(), folderPaths_.data(), keys_.data()};
}

IndexData::RowTables IndexData::rowTables() const
{
    RowTables tables;
    // Fills the pointers of the base part; the views taken next hold the same tables, so that the
    // pointers stay good for the list that keeps them.
    static_cast<RowSource &>(tables) = rowSource();
    tables.recordTable = fileRecords_.view();
    tables.pathTable = filePaths_.view();
    tables.textTable = names_.view();
    tables.folderTable = folderPaths_.view();
    tables.keyTable = keys_.view();
    return tables;
}

qsizetype IndexData::fileIndexCount() const
{
    return std::count_if(filePaths_.begin(), filePaths_.end(), [](const FilePathEntry &e) { return e.record != none; });
}

void IndexData::addPosting(Postings &postings, TokenVocabulary::Id token, Id path)
{
    addToPostingList(postings[token], path);
}

void IndexData::addToPostingList(std::vector<Id> &paths, Id path)
{
    // Keeps the list rising and free of repeats. Adding 9 to [3, 7] appends, adding 5 gives [3, 5,
    // 7], and adding 7 again changes nothing. New paths have the highest ids, so the append is the
    // usual case.
    if (paths.empty() || paths.back() < path) {
        paths.push_back(path);
        return;
    }
    const auto at = std::lower_bound(paths.begin(), paths.end(), path);
    if (at == paths.end() || *at != path)
        paths.insert(at, path);
}

void IndexData::uniteSubfolders(FolderRecord &record, const FolderRecord &earlier)
{
    // Both walks list mostly the same subfolders: the earlier one's are looked up among them.
    const std::unordered_set<Id> own(record.subdirectories.cbegin(), record.subdirectories.cend());
    // The record's own subfolders keep their order and the missing ones follow: [a, b] with an
    // earlier [b, c] becomes [a, b, c].
    for (const Id subfolder : earlier.subdirectories) {
        if (!own.contains(subfolder))
            record.subdirectories.push_back(subfolder);
    }
}

// Ids of `other` mean nothing here, so paths, records, folders and tokens are each translated
// through their text or contents. Where both hold the same folder or path, the record from `other`
// takes over.
void IndexData::merge(const IndexData &other, Subfolders subfolders)
{
    std::vector<Id> pathMap(other.filePaths_.size(), none);
    const auto mapPath = [&](Id path) {
        if (pathMap[path] == none)
            pathMap[path] = internFilePath(other.filePath(path));
        return pathMap[path];
    };
    // Remembers each copied record, so that one reached through its folder and again through its
    // path becomes a single record here.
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
        const Id id = internFolder(other.folderPath(folder));
        // Uniting concerns the subfolders alone; the file list is still that of `other`. It has to
        // happen before setFolderRecord(), which overwrites the earlier record.
        if (const FolderRecord *earlier = folderRecord(id); earlier && subfolders == Subfolders::Unite)
            uniteSubfolders(copy, *earlier);
        setFolderRecord(id, std::move(copy));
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
                // The mapped ids need not rise when this index already knew some of the paths, so
                // each goes through addPosting(), which finds its place.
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
        // One root that holds the path is enough; stopping there lists a collection once even when
        // its roots overlap.
        for (const QString &root : it.value()) {
            if (IndexTokens::isPathUnder(path, root)) {
                groups.append(it.key());
                break;
            }
        }
    }
    return groups;
}

void IndexData::rebuildFileIndex()
{
    // Cleared first, so that a path no folder lists any more ends up without a record.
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
    // A word that occurs twice in the folder path must give one token: rebuildKeywordIndex()
    // appends whole runs per token without looking for repeats, and would file the same paths
    // twice.
    std::sort(tokens.begin(), tokens.end());
    tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
    return tokens;
}

void IndexData::rebuildKeywordIndex()
{
    // Works from the path records, groupRoots and searchIndex, so those must be up to date before
    // the call. Paths without a record get no keywords.
    keywordIndex.clear();
    // The collections and roots a file lies under are those of its folder, unless a root lies
    // inside the folder itself (a root that names a file): only such folders are worked out
    // file by file. Everything else is computed once per folder, down to the lists its files
    // join, which are counted first and then filled at their exact size: paths come in rising
    // order, so each is appended.
    struct FolderKeywords {
        bool computed = false;
        bool perFile = false;
        std::vector<quint32> lists; // places in `lists` below
    };
    std::vector<FolderKeywords> folders(folderPaths_.size());
    std::vector<std::vector<Id> *> lists;
    std::vector<size_t> counts;
    std::unordered_map<std::vector<Id> *, quint32> listPlaces;
    QHash<QString, std::vector<TokenVocabulary::Id>> memo; // (folder, root) -> tokens, for the rest
    const auto keywordsOf = [&](const QString &folder, const QString &root) -> const std::vector<TokenVocabulary::Id> & {
        // The zero character cannot occur in a path, so two different pairs of folder and root
        // never give the same key.
        const QString memoKey = folder + QChar(0) + root;
        auto tokens = memo.constFind(memoKey);
        if (tokens == memo.constEnd())
            tokens = memo.insert(memoKey, keywordTokens(folder, root));
        // The reference points into the memo and is good until the next call adds an entry;
        // groupsOf() hands it to the visitor at once and lets it go.
        return tokens.value();
    };
    // Which files the walks of a collection reached, by path id: those its searchIndex lists.
    // Asked only of collections whose roots hold a path together with another's, whose walks
    // may have been bounded otherwise (a link one leaves out, the other follows).
    std::map<QUuid, std::vector<bool>> reachedPaths;
    const auto reached = [&](const QUuid &group, Id path) {
        auto found = reachedPaths.find(group);
        if (found == reachedPaths.end()) {
            std::vector<bool> paths(filePaths_.size());
            if (const auto names = searchIndex.constFind(group); names != searchIndex.constEnd()) {
                for (const auto &[token, list] : names.value()) {
                    for (const Id listed : list)
                        paths[listed] = true;
                }
            }
            found = reachedPaths.emplace(group, std::move(paths)).first;
        }
        return bool(found->second[path]);
    };
    // The collections of one path: for each, the keyword tokens below its first root that holds
    // it. A folder's files are reached by the same walks: its first path speaks for them all.
    const auto groupsOf = [&](Id path, const QString &fullPath, const QString &folder, auto &&visit) {
        const QList<QUuid> groups = groupsContaining(fullPath);
        for (const QUuid &group : groups) {
            // A path in one collection alone is taken without asking. With several, a collection
            // counts when its searchIndex lists the path, so one with no entry there is passed
            // over.
            if (groups.size() > 1 && !reached(group, path))
                continue;
            const QStringList &roots = groupRoots[group];
            const auto root = std::find_if(roots.begin(), roots.end(),
                                           [&](const QString &r) { return IndexTokens::isPathUnder(fullPath, r); });
            if (root != roots.end())
                visit(keywordIndex[group], keywordsOf(folder, *root));
        }
    };
    const auto rootInside = [&](const QString &folder) {
        for (auto it = groupRoots.cbegin(); it != groupRoots.cend(); ++it) {
            for (const QString &root : it.value()) {
                // A plain prefix test that may say yes too often: "/music2" counts as inside
                // "/music". That costs the slower way file by file, with the same result.
                if (root.size() > folder.size() && root.startsWith(folder))
                    return true;
            }
        }
        return false;
    };
    // Null means the path has no shared lists: it has no record or no folder, or its folder is
    // worked out file by file. The loop over runs calls this for each folder it meets, so the last
    // loop finds the answers ready.
    const auto sharedOf = [&](Id path) -> FolderKeywords * {
        const FilePathEntry &entry = filePaths_[path];
        if (entry.record == none || entry.folder == none)
            return nullptr;
        FolderKeywords &shared = folders[entry.folder];
        if (!shared.computed) {
            shared.computed = true;
            const QString &folder = folderPaths_[entry.folder];
            // The folder of "/x" is "", which deletingLastPathComponent gives as "/".
            shared.perFile = folder.isEmpty() || rootInside(folder);
            if (!shared.perFile) {
                groupsOf(path, filePath(path), folder, [&](Postings &postings, const std::vector<TokenVocabulary::Id> &tokens) {
                    for (const TokenVocabulary::Id token : tokens) {
                        std::vector<Id> *list = &postings[token]; // a map's values stay where they are
                        // Folders that share a token and a collection share its list, so a list
                        // gets its place the first time it is met and is found by address
                        // afterwards.
                        const auto [place, added] = listPlaces.try_emplace(list, quint32(lists.size()));
                        if (added) {
                            lists.push_back(list);
                            counts.push_back(0);
                        }
                        shared.lists.push_back(place->second);
                    }
                });
            }
        }
        return shared.perFile ? nullptr : &shared;
    };
    // The paths of a folder mostly follow one another: each run of them joins its folder's lists.
    struct Run {
        Id first = 0;
        Id end = 0;
        const FolderKeywords *folder = nullptr;
    };
    std::vector<Run> runs;
    for (Id path = 0; path < filePaths_.size();) {
        const FolderKeywords *shared = sharedOf(path);
        if (!shared) {
            ++path;
            continue;
        }
        const Id folder = filePaths_[path].folder;
        // If paths 4, 5 and 6 lie in one folder and 7 in another, the run is 4 up to but not
        // including 7, and each list of the folder counts 3 more. A path without a record ends a
        // run; the folder may start another later.
        Id end = path + 1;
        while (end < filePaths_.size() && filePaths_[end].folder == folder && filePaths_[end].record != none)
            ++end;
        runs.push_back({path, end, shared});
        for (const quint32 place : shared->lists)
            counts[place] += end - path;
        path = end;
    }
    // The lists are filled on several threads, each its share of them: most of the time is the
    // first touch of their fresh pages, which threads take side by side.
    const auto fill = [&](quint32 share, quint32 shares) {
        // Each list belongs to one share: of 10 lists and 4 shares, share 1 takes places 1, 5 and
        // 9. No two threads touch the same list, so no lock is needed.
        for (size_t place = share; place < lists.size(); place += shares)
            lists[place]->reserve(counts[place]);
        for (const Run &run : runs) {
            for (const quint32 place : run.folder->lists) {
                if (place % shares != share)
                    continue;
                std::vector<Id> &list = *lists[place];
                // The runs come in rising order, so appending keeps the list sorted. The run from
                // 4 to 7 adds 4, 5, 6.
                const size_t at = list.size();
                list.resize(at + (run.end - run.first));
                std::iota(list.begin() + qsizetype(at), list.end(), run.first);
            }
        }
    };
    // Small tables stay on the calling thread. hardware_concurrency() may give 0 when it does not
    // know; the clamp makes that one share, and one share must exist for anything to be filled.
    const quint32 shares = filePaths_.size() >= 50000 ? std::clamp(std::thread::hardware_concurrency(), 1u, 4u) : 1u;
    {
        // A jthread joins when it is destroyed, so leaving this block waits for all shares. The
        // loop after it may add to the same lists and must not start sooner.
        std::vector<std::jthread> others;
        for (quint32 share = 1; share < shares; ++share)
            others.emplace_back(fill, share, shares);
        fill(0, shares);
    }
    // The files that share nothing come last, one by one. The fill above appends without looking,
    // so it has to run on lists these have not joined yet; addPosting() can still insert an id in
    // the middle.
    for (Id path = 0; path < filePaths_.size(); ++path) {
        const FilePathEntry &entry = filePaths_[path];
        if (entry.record == none || sharedOf(path))
            continue;
        const QString fullPath = filePath(path);
        const QString folder = IndexTokens::deletingLastPathComponent(fullPath).toString();
        groupsOf(path, fullPath, folder, [&](Postings &postings, const std::vector<TokenVocabulary::Id> &tokens) {
            for (const TokenVocabulary::Id token : tokens)
                addPosting(postings, token, path);
        });
    }
}

void IndexData::reserveFiles(qsizetype files, qsizetype nameBytes)
{
    fileRecords_.reserve(fileRecords_.size() + size_t(files));
    filePaths_.reserve(filePaths_.size() + size_t(files));
    // Takes the total number of ids, not the number to add. Growing to that size once spares the
    // repeated rehashing of paths already filed.
    filePathIds_.reserve(filePaths_.size() + size_t(files), [&](Id filed) {
        const FilePathEntry &entry = filePaths_[filed];
        return filePathHash(entry.folder, text(entry.offset, entry.length));
    });
    names_.reserve(names_.size() + size_t(nameBytes));
}

void IndexData::addNameTokens(Id record, const QUuid &groupID, TokenLists &lists)
{
    const Id path = fileRecords_[record].path;
    filePaths_[path].record = record;
    // The collection's map is looked up once per walk; a token's list once per token.
    Postings *names = nullptr;
    // `lists` is the caller's memory for one walk: empty at its start, then passed back for the
    // same collection. It holds addresses of lists in searchIndex by token id, so it must not be
    // used for another collection or after those lists are gone.
    if (lists.empty()) {
        names = &searchIndex[groupID];
        lists.resize(size_t(vocabulary_.size()), nullptr);
    }
    IndexTokens::forEachToken(fileNameText(record), 1, [&](std::string_view text) {
        const TokenVocabulary::Id token = vocabulary_.intern(text);
        // New words get ids past the end. Half as much again is added, so that not each new word
        // resizes: for token 100 and 100 places the new size is 151.
        if (token >= lists.size())
            lists.resize(size_t(token) + 1 + lists.size() / 2, nullptr);
        std::vector<Id> *&list = lists[token];
        if (!list) {
            if (!names)
                names = &searchIndex[groupID];
            list = &(*names)[token];
        }
        addToPostingList(*list, path);
    });
}

void IndexData::addKeywordPostings(const QUuid &groupID, const std::vector<TokenVocabulary::Id> &keywords,
                                   const std::vector<Id> &paths)
{
    // Leaves before the lookup below, which would otherwise create an empty entry for the
    // collection.
    if (paths.empty())
        return;
    Postings &folderKeywords = keywordIndex[groupID];
    // A run of new paths (rising ids) follows what each token holds: append it whole.
    const bool rising = std::adjacent_find(paths.begin(), paths.end(), std::greater_equal<Id>()) == paths.end();
    for (const TokenVocabulary::Id token : keywords) {
        std::vector<Id> &filed = folderKeywords[token];
        // [1, 3] followed by [4, 6] is appended whole. With [1, 5] the 4 belongs in the middle, so
        // the paths are added one by one.
        if (rising && (filed.empty() || filed.back() < paths.front())) {
            filed.insert(filed.end(), paths.begin(), paths.end());
            continue;
        }
        for (const Id path : paths)
            addPosting(folderKeywords, token, path);
    }
}

void IndexData::releaseSpareRoom()
{
    // Gives back what reserveFiles() and growth set aside, so it belongs at the end of filling, as
    // in compacted().
    names_.releaseSpareRoom();
    fileRecords_.releaseSpareRoom();
    filePaths_.releaseSpareRoom();
    folderPaths_.releaseSpareRoom();
}

void IndexData::addToTokenIndexes(Id record, const QUuid &groupID, const std::vector<TokenVocabulary::Id> &keywords)
{
    // Does for a single record what addNameTokens() and addKeywordPostings() do for a walk,
    // without a cache, and takes paths in any order. It adds and never removes: tokens filed
    // earlier for the path stay.
    const Id path = fileRecords_[record].path;
    filePaths_[path].record = record;
    Postings &names = searchIndex[groupID];
    IndexTokens::forEachToken(fileNameText(record), 1,
                              [&](std::string_view token) { addPosting(names, vocabulary_.intern(token), path); });
    Postings &folderKeywords = keywordIndex[groupID];
    for (const TokenVocabulary::Id token : keywords)
        addPosting(folderKeywords, token, path);
}
