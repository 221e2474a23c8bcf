#pragma once

#include "DirectoryInfo.h"
#include "FileInfo.h"
#include "IndexBuilder.h"
#include "IndexData.h"
#include "IndexOrder.h"
#include "IndexProgress.h"
#include "ResolvedCollection.h"
#include "ScanProgress.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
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

    QString cacheFilePath_;
    mutable std::shared_mutex mutex_; // guards data_
    std::unique_ptr<IndexData> data_;
    std::mutex saveMutex_; // one save at a time, in call order
    std::mutex scanMutex_; // one scan at a time
};

// A progress handler for a scan on a worker thread: each report is posted to the context's
// thread (normally the main thread) and handed to the handler there, in order; nothing is
// delivered once the context is gone.
IndexProgressHandler queuedProgressHandler(QObject *context, std::function<void(const IndexProgress &)> handler);
