#pragma once

#include "library/index/DirectoryInfo.h"
#include "library/index/FileInfo.h"
#include "library/index/IdHashTable.h"
#include "library/index/SharedTable.h"
#include "library/index/TokenVocabulary.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The index maps of the store in compact form. Paths are interned: folder paths as whole
// strings, file paths as (folder, last component); records and token sets hold small ids, and
// strings are made only when a record leaves the index. Not thread-safe: the store guards it.
//
// The maps of the cache file map onto it so:
//   directoryIndex  folder path -> FolderRecord     (folderRecords)
//   fileIndex       file path -> FileRecord         (FilePathEntry::record)
//   searchIndex     collection -> token -> paths    (searchIndex, token ids, file path ids)
//   keywordIndex    collection -> keyword -> paths  (keywordIndex)
//   groupRoots      collection -> root paths        (groupRoots)
class IndexData {
public:
    using Id = quint32;
    static constexpr Id none = ~Id(0);
    // Token id -> sorted, duplicate-free file path ids.
    using Postings = std::unordered_map<TokenVocabulary::Id, std::vector<Id>>;

    struct FileRecord {
        Id path = none; // file path id
        quint32 nameOffset = 0;
        quint32 nameLength = 0;
        quint32 key : 30 = 0; // 0: none, else index + 1 into keys
        quint32 hasBPM : 1 = false;
        quint32 hasDuration : 1 = false;
        qint64 bpm = 0;
        double duration = 0;
    };

    // A file path: its folder and last component. Only `record` changes once the path is added.
    struct FilePathEntry {
        Id folder = none; // none: the path has no "/"
        quint32 offset = 0; // last component in the names
        quint32 length = 0;
        Id record = none;
    };

    // What a file row is made of, read through plain pointers: the file records, their paths,
    // the names' text, the folder paths and the keys. Good while the tables are held still.
    struct RowSource {
        const FileRecord *records = nullptr;
        const FilePathEntry *paths = nullptr;
        const char *text = nullptr;
        const QString *folders = nullptr;
        const QString *keys = nullptr;

        std::string_view textAt(quint32 offset, quint32 length) const { return {text + offset, length}; }
        QString filePath(Id path) const;
        // The record's file (path, name, tempo, key and duration), made now.
        FileInfo fileInfo(Id record) const;
    };

    // The same kept for its reader: the records, paths, names, folders and keys the index holds
    // when it is taken, readable on any thread without the store's lock for as long as the value
    // lives, however the index grows, is edited or replaced after: new entries go past what it
    // sees (SharedTable), and of what it reads nothing changes once the index is installed. A
    // record's metadata is written only by the scan that builds the index, before anything reads
    // it; of a path only `record` changes, which rows do not read.
    struct RowTables : RowSource {
        SharedTable<FileRecord>::View recordTable;
        SharedTable<FilePathEntry>::View pathTable;
        SharedTable<char>::View textTable;
        SharedTable<QString>::View folderTable;
        SharedTable<QString>::View keyTable;

        Id folderCount() const { return Id(folderTable.size()); }
    };
    RowTables rowTables() const;

    struct FolderRecord {
        std::vector<Id> files; // file record ids in listing order
        std::vector<Id> subdirectories; // folder ids in listing order
        double lastModified = 0; // seconds since 2001-01-01 UTC
        std::optional<double> contentModified;
        std::optional<quint64> inode;
    };

    // Folder paths.
    Id findFolder(QStringView path) const;
    Id internFolder(const QString &path);
    const QString &folderPath(Id folder) const { return folderPaths_[folder]; }
    Id folderCount() const { return Id(folderPaths_.size()); }

    // File paths.
    Id findFilePath(QStringView path) const;
    Id internFilePath(QStringView path);
    // The same for a path given as a folder id (none: no folder) and a UTF-8 last component.
    Id findFilePath(Id folder, std::string_view component) const;
    Id internFilePath(Id folder, std::string_view component);
    // The same in steps, for many paths looked up at once: the hash of each path, then (each
    // step for all paths before the next) its slot, entry and text asked into the cache, and
    // last the lookup with the hash. The steps between change nothing and may be left out.
    static size_t filePathHash(Id folder, std::string_view component);
    void prefetchFilePathSlot(size_t hash) const { filePathIds_.prefetch(hash); }
    void prefetchFilePathEntry(size_t hash) const
    {
        const Id id = filePathIds_.firstAt(hash);
        if (id != none)
            __builtin_prefetch(&filePaths_[id]);
    }
    void prefetchFilePathText(size_t hash) const
    {
        const Id id = filePathIds_.firstAt(hash);
        if (id != none)
            __builtin_prefetch(names_.data() + filePaths_[id].offset);
    }
    Id findFilePath(Id folder, std::string_view component, size_t hash) const;
    Id internFilePath(Id folder, std::string_view component, size_t hash);
    QString filePath(Id path) const;
    // The last component of a file path in UTF-8, valid until the next path is added.
    std::string_view filePathComponent(Id path) const { return text(filePaths_[path].offset, filePaths_[path].length); }
    // The folder id of a file path (none for a path without "/").
    Id folderOfFilePath(Id path) const { return filePaths_[path].folder; }
    Id filePathCount() const { return Id(filePaths_.size()); }
    // The fileIndex entry of a path: a file record id or none.
    Id fileRecordOf(Id path) const { return filePaths_[path].record; }
    // Asks the path's entry into the cache ahead of fileRecordOf.
    void prefetchFileRecordOf(Id path) const { __builtin_prefetch(&filePaths_[path]); }
    void setFileRecordOf(Id path, Id record)
    {
        if (filePaths_[path].record != none)
            ++droppedSinceCount_;
        filePaths_[path].record = record;
    }

    // directoryIndex, in the order its records were first stored.
    template <typename Visit>
    void forEachFolderRecord(Visit &&visit) const;
    const FolderRecord *folderRecord(Id folder) const;
    FolderRecord *folderRecord(Id folder);
    void setFolderRecord(Id folder, FolderRecord record);
    void removeFolderRecord(Id folder);
    qsizetype folderRecordCount() const { return folderRecordCount_; }

    // File records (a folder record's files). The caller files them in fileIndex.
    Id addFileRecord(Id path, QStringView name, std::optional<qint64> bpm, const std::optional<QString> &key,
                     std::optional<double> duration);
    // The same with the display name in UTF-8, and the key as a string the caller keeps (or null):
    // the record keeps an id for it, and the string is not copied.
    Id addFileRecordUtf8(Id path, std::string_view name, std::optional<qint64> bpm, const QString *key,
                         std::optional<double> duration);
    void setFileMetadata(Id record, std::optional<qint64> bpm, const std::optional<QString> &key,
                         std::optional<double> duration);
    const FileRecord &fileRecord(Id record) const { return fileRecords_[record]; }
    // The key a record's `key` field stands for (1 or more).
    const QString &keyText(quint32 key) const { return keys_[key - 1]; }
    // The number of distinct keys: records' `key` fields run from 1 to it.
    quint32 keyCount() const { return quint32(keys_.size()); }
    QString fileName(Id record) const;
    // The display name in UTF-8, valid until the next record is added.
    std::string_view fileNameText(Id record) const;
    FileInfo fileInfo(Id record) const;
    // The key string of a record, or null when it has none.
    const QString *keyOf(const FileRecord &file) const { return file.key ? &keys_[file.key - 1] : nullptr; }
    qsizetype fileIndexCount() const;
    Id fileRecordCount() const { return Id(fileRecords_.size()); }
    // Whether count records out of total are few enough to be handled one by one (sorted,
    // filtered, made into rows); more are handled in one walk of the records in their order.
    static bool fewOf(size_t count, size_t total) { return count < total / 16; }

    // Token maps.
    TokenVocabulary &vocabulary() { return vocabulary_; }
    const TokenVocabulary &vocabulary() const { return vocabulary_; }
    static void addPosting(Postings &postings, TokenVocabulary::Id token, Id path);
    // The same on one token's list: the path put in its place, once.
    static void addToPostingList(std::vector<Id> &paths, Id path);

    // Writes another index's maps into this one: its folder and fileIndex entries replace those
    // of the same paths, its token sets are united with these. groupRoots is left alone. With
    // Subfolders::Unite, a folder record that replaces one keeps the old one's subfolders too:
    // for the walks of collections whose bounds differ, each of which lists what it enters.
    enum class Subfolders { Replace, Unite };
    void merge(const IndexData &other, Subfolders subfolders = Subfolders::Replace);
    // Appends to a folder record's subfolders those of an earlier record of the folder it lacks.
    static void uniteSubfolders(FolderRecord &record, const FolderRecord &earlier);

    // Records, names and paths taken out stay in the tables (ids never move). True when they
    // may be more than a quarter of the file records: counted exactly, but only once enough has
    // been taken out or replaced since the last count, so that asking after every edit is cheap.
    bool holdsMuchRemoved();
    // The same maps without what was taken out: only the records, paths, folders, names, keys
    // and tokens that something still refers to, in the same order. Encodes to the same text.
    std::unique_ptr<IndexData> compacted() const;

    QMap<QUuid, Postings> searchIndex;
    QMap<QUuid, Postings> keywordIndex;
    QMap<QUuid, QStringList> groupRoots;

    // The collections that have a root under which the path lies, each once.
    QList<QUuid> groupsContaining(QStringView path) const;

    // Files of every folder record into fileIndex, the later record winning (after a load).
    void rebuildFileIndex();
    // keywordIndex anew from fileIndex and groupRoots. A file lying under the roots of several
    // collections gets the keywords of those whose walks reached it (searchIndex lists it).
    void rebuildKeywordIndex();
    // Hands the whole pages of the room the tables grew past their ends back to the system,
    // leaving the tables where they are (after a load or a build).
    void releaseSpareRoom();
    // Room for `files` more file records and paths, as a walk that counted them first knows,
    // and for `nameBytes` more bytes of their names.
    void reserveFiles(qsizetype files, qsizetype nameBytes = 0);
    // The token ids of the folder keywords of the files in a folder below a root.
    std::vector<TokenVocabulary::Id> keywordTokens(QStringView folderPath, QStringView rootPath);
    // Files a file record under its path in fileIndex, its name tokens in the collection's
    // searchIndex and the folder's keyword tokens in its keywordIndex.
    void addToTokenIndexes(Id record, const QUuid &groupID, const std::vector<TokenVocabulary::Id> &keywords);
    // What addToTokenIndexes files but the keywords, for a walk filing many files of one
    // collection: `lists` keeps, by token id, where the collection's searchIndex lists are, for
    // the calls that follow (start it empty; it holds while no list of the collection is removed).
    using TokenLists = std::vector<std::vector<Id> *>;
    void addNameTokens(Id record, const QUuid &groupID, TokenLists &lists);
    // The folder keyword tokens of a run of files at once, by their path ids, as
    // addToTokenIndexes files them one by one.
    void addKeywordPostings(const QUuid &groupID, const std::vector<TokenVocabulary::Id> &keywords,
                            const std::vector<Id> &paths);

private:
    quint32 storeText(QStringView text, quint32 &length);
    quint32 storeText(std::string_view utf8);
    void writeMetadata(Id record, std::optional<qint64> bpm, const QString *key, std::optional<double> duration);
    quint32 internKey(const QString *key);
    std::string_view text(quint32 offset, quint32 length) const;

    RowSource rowSource() const;

    SharedTable<QString> folderPaths_;
    QHash<QString, Id> folderIds_;
    std::vector<std::optional<FolderRecord>> folderRecords_;
    std::vector<Id> recordOrder_; // folder ids; an entry counts while recordPosition_ points at it
    std::vector<quint32> recordPosition_;
    qsizetype folderRecordCount_ = 0;

    // The tables that grow with the files are filled on huge pages: a walk or a load writes
    // every page of them once, and on 4 KiB pages the faults are a large part of the filing.
    // Search answers read them through RowTables.
    SharedTable<FilePathEntry> filePaths_;
    IdHashTable filePathIds_; // file path ids by (folder, component)

    SharedTable<FileRecord> fileRecords_;
    SharedTable<char> names_; // UTF-8 last components and display names
    SharedTable<QString> keys_;
    QHash<QString, quint32> keyIds_;

    TokenVocabulary vocabulary_;

    // For holdsMuchRemoved: references to records dropped since the last count, and the counts.
    qsizetype droppedSinceCount_ = 0;
    Id recordsAtCount_ = 0;
    Id removedAtCount_ = 0;
};

template <typename Visit>
void IndexData::forEachFolderRecord(Visit &&visit) const
{
    for (size_t position = 0; position < recordOrder_.size(); ++position) {
        const Id folder = recordOrder_[position];
        if (folderRecords_[folder] && recordPosition_[folder] == position)
            visit(folder, *folderRecords_[folder]);
    }
}
