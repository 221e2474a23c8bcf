#pragma once

#include "DirectoryInfo.h"
#include "FileInfo.h"
#include "IndexBuilder.h"
#include "IndexData.h"
#include "IndexOrder.h"
#include "IndexProgress.h"
#include "NameOrdinals.h"
#include "ResolvedCollection.h"
#include "ScanProgress.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>

// The library index of all collections and its cache file "SearchIndex.json".
//
// Every method is thread-safe and synchronous; the index manager runs the long ones (loads,
// saves, builds) on worker threads and the queries wherever it likes. Queries take a shared
// lock and copy their results out; scans fill a private IndexBuilder and install it under a
// short exclusive lock, so queries keep reading the previous index until then. A save encodes
// the maps under the shared lock (queries go on meanwhile) and writes the file outside it. One
// scan runs at a time; each scan keeps its own progress counters (ScanProgress).
class CacheIndexStore {
public:
    using GroupRoots = QMap<QUuid, QStringList>;

    // What loading the cache hands to the index manager.
    struct DiskSnapshot {
        GroupRoots roots;
        std::optional<QDateTime> lastUpdate;
        bool hasData = false;
    };

    // The store of the file at cacheFilePath (default: "SearchIndex.json" in the data folder).
    explicit CacheIndexStore(QString cacheFilePath = defaultCacheFilePath());
    ~CacheIndexStore();

    CacheIndexStore(const CacheIndexStore &) = delete;
    CacheIndexStore &operator=(const CacheIndexStore &) = delete;

    // "SearchIndex.json" in the application's data folder, which is created when missing.
    static QString defaultCacheFilePath();
    const QString &cacheFilePath() const { return cacheFilePath_; }

    // ---- The cache file ------------------------------------------------------------------
    // Replaces the maps with the file's when it is a readable cache of the current version;
    // otherwise leaves them and returns the empty snapshot. Also drops the defaults keys where
    // older versions kept the index.
    DiskSnapshot loadCache();
    // Writes the maps with the given time, atomically; saves never interleave.
    void saveCache(const QDateTime &lastUpdate);
    // Empties every map and deletes the file.
    void clearAll();

    // ---- Scans -----------------------------------------------------------------------------
    // Counts, then indexes every resolved collection's roots into a fresh builder and installs
    // it with the new root lists in one step. Returns the new groupRoots, or the unchanged ones
    // when stopped. Reports go to the handler on this thread, in order.
    GroupRoots buildIndex(const QList<ResolvedCollection> &collections, const IndexProgressHandler &progress = {},
                          std::stop_token stop = {});
    // The counting pass of a scan: adds to the counters' progTotal and progFolders.
    static void countAudioFiles(const QString &folderPath, ScanProgress &progress, std::stop_token stop = {});
    // Walks a folder below a root into a builder; advances the counters when given.
    static void indexDirectory(const QString &path, const QUuid &groupID, const QString &rootPath,
                               IndexBuilder &builder, ScanProgress *progress = nullptr, std::stop_token stop = {});

    // ---- Collection sync ---------------------------------------------------------------------
    // Brings the maps in line with the collections: drops the collections and roots that are
    // gone, lists the unresolved roots, and walks only the roots that are new or have no folder
    // entry, merging what the walks give in one step at the end. Returns groupRoots as they are
    // when it ends, finished or stopped.
    GroupRoots syncGroups(const QList<ResolvedCollection> &collections, const IndexProgressHandler &progress = {},
                          std::stop_token stop = {});
    // Drops every collection not in `keep`, with the entries that only its roots covered.
    void addRoot(const QSet<QUuid> &keep);
    // Takes roots out of one collection, with every folder and file entry at or below them.
    void removeRoot(const QStringList &roots, const QUuid &groupID);
    // Sets one collection's root list; nothing else changes.
    void setGroupRoots(const QUuid &groupID, const QStringList &roots);
    // Takes one file out of every map.
    void updateFiles(const QString &filePath);
    // Takes a folder and everything below it out; returns the file paths taken out.
    QStringList updateFolders(const QString &folderPath);
    // In each given collection's root list, the first element equal to oldRoot becomes newRoot.
    void replaceRoot(const QString &oldRoot, const QString &newRoot, const QList<QUuid> &groupIDs);

    // ---- Queries ---------------------------------------------------------------------------
    QList<FileInfo> filesInFolder(const QString &path, const ListingOptions &options) const;
    QList<FileInfo> search(const QString &query, const QUuid &collectionID, bool includeFolderKeywords,
                           const ListingOptions &options) const;
    QList<FolderEntry> searchFolders(const QString &query, const QUuid &collectionID) const;
    QList<FileInfo> allFiles(const QUuid &collectionID, bool sorted, const ListingOptions &options) const;
    QList<FolderEntry> allFolders(const QUuid &collectionID) const;

    // ---- Reads for the index manager --------------------------------------------------------
    std::optional<DirectoryInfo> directoryInfo(const QString &folderPath) const;
    std::optional<FileInfo> fileInfo(const QString &filePath) const;
    GroupRoots groupRoots() const;
    QList<QUuid> groupsContaining(const QString &path) const;
    QStringList indexedFilePaths() const; // the keys of fileIndex
    QStringList indexedFolderPaths() const; // the keys of directoryIndex
    bool isEmpty() const;

private:
    QList<FileInfo> fileInfos(const IndexData &index, const std::vector<IndexData::Id> &paths) const;
    // Installs new maps in one step; the old ones are freed outside the lock.
    void install(std::unique_ptr<IndexData> data);
    // Works out the name order of maps about to be installed (on the caller's thread, no lock
    // held), installs them and keeps the order for the queries.
    void installWithNameOrder(std::unique_ptr<IndexData> data);
    // The name order of the installed maps (call with mutex_ held, shared): the kept one, or one
    // built now when the maps gained records since. Null while another query builds it; the
    // caller then sorts by collation keys.
    std::shared_ptr<const NameOrdinals> nameOrder(const IndexData &index) const;
    // The name ordinals of the records of the paths, in their order; empty when one has none.
    std::vector<quint32> nameOrdinalsOf(const IndexData &index, const std::vector<IndexData::Id> &paths) const;

    QString cacheFilePath_;
    mutable std::shared_mutex mutex_; // guards data_
    std::unique_ptr<IndexData> data_;
    // The name order of data_'s records; install() drops it. Tables hold only for in-place edits
    // that add records and never rename one (NameOrdinals).
    mutable std::mutex nameOrderMutex_; // guards nameOrder_
    mutable std::shared_ptr<const NameOrdinals> nameOrder_;
    mutable std::mutex nameOrderBuild_; // one build at a time
    std::mutex saveMutex_; // one save at a time, in call order
    std::mutex scanMutex_; // one scan at a time
};

// A progress handler for a scan on a worker thread: each report is posted to the context's
// thread (normally the main thread) and handed to the handler there, in order; nothing is
// delivered once the context is gone.
IndexProgressHandler queuedProgressHandler(QObject *context, std::function<void(const IndexProgress &)> handler);
