#pragma once

#include "library/index/DirectoryInfo.h"
#include "library/index/FileInfo.h"
#include "library/index/IndexBuilder.h"
#include "library/index/IndexData.h"
#include "library/index/IndexOrder.h"
#include "platform/LargePageAllocator.h"
#include "library/index/ListingPermutation.h"
#include "library/store/CollectionQuery.h"
#include "library/scan/IndexProgress.h"
#include "library/index/NameOrdinals.h"
#include "library/index/ResolvedCollection.h"
#include "library/annotations/MetadataInheritance.h"
#include "library/scan/DirectoryIndexer.h"
#include "library/scan/ScanProgress.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>

struct FolderNameFacts;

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
    // it with the new root lists in one step. Roots that cannot be reached now (unresolved, as on
    // a drive that is not mounted, or a folder that is there but cannot be listed) are not walked and
    // keep the entries the index held for them; so does a folder below a root that the walk
    // cannot read (permissions, a listing that fails part-way), with everything below it, until it
    // can be read or is gone. Returns the new groupRoots, or the unchanged ones
    // when stopped. Reports go to the handler on this thread, in order.
    GroupRoots buildIndex(const QList<ResolvedCollection> &collections, const IndexProgressHandler &progress = {},
                          std::stop_token stop = {});
    // The counting pass of a scan: adds to the counters' progTotal and progFolders, and keeps the
    // folders' listings in `listings`, when given, for the walk that follows. `collectionRoots`:
    // as the walk's.
    static void countAudioFiles(const QString &folderPath, ScanProgress &progress, std::stop_token stop = {},
                                DirectoryIndexer::CountedFolders *listings = nullptr,
                                const QStringList &collectionRoots = {});
    // Walks a folder below a root into a builder; advances the counters when given, and takes
    // the counting pass's listings from `listings`, when given. `collectionRoots`: the roots of
    // the collection in its order (none: the root alone), which bound the walk and give each
    // file its keyword root; `indexed`: the folders the index holds, for a walk below the root
    // (DirectoryIndexer).
    static void indexDirectory(const QString &path, const QUuid &groupID, const QString &rootPath,
                               IndexBuilder &builder, ScanProgress *progress = nullptr, std::stop_token stop = {},
                               DirectoryIndexer::CountedFolders *listings = nullptr,
                               const QStringList &collectionRoots = {}, const IndexedFolders *indexed = nullptr);

    // The folders and roots the scans since the last call passed by because the mount they lie on
    // did not answer (DirectoryIndexer): what the index knew of them is kept, and at a first
    // build nothing of them is in it. A path at most once, in the order met.
    QStringList takePassedBy();

    // ---- Collection sync ---------------------------------------------------------------------
    // Brings the maps in line with the collections: drops the collections and roots that are
    // gone, lists the unresolved roots, and walks only the roots that are new or have no folder
    // entry, merging what the walks give in one step at the end. Returns groupRoots as they are
    // when it ends, finished or stopped.
    GroupRoots syncGroups(const QList<ResolvedCollection> &collections, const IndexProgressHandler &progress = {},
                          std::stop_token stop = {});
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

    // ---- Root relocation (CacheIndexStoreRelocation.cpp) --------------------------------------
    // What relocateRoot did.
    struct Relocation {
        enum class Outcome {
            Moved, // the old entries went, the walk's came in
            Unlistable, // newPath cannot be listed: nothing changed
            FoundNothing, // the walk found no file where the index holds some at oldPath: nothing changed
            Stopped, // stopped during the walk: nothing changed
        };
        Outcome outcome = Outcome::Moved;
        QStringList removed; // Moved: the file paths that were below oldPath
        qsizetype keptFiles = 0; // FoundNothing: the files the index still holds below oldPath
    };
    // A folder moved from oldPath to newPath: walks newPath first, for the first of the
    // collections that hold it, under that collection's first root holding newPath (newPath
    // itself when none), then in one step takes oldPath and everything below it out (as
    // updateFolders does) and files the walk's entries, its name and keyword tokens going to
    // every given collection; with renameRoot, the given collections' root lists name newPath
    // instead of oldPath in the same step (as replaceRoot does). With no collections it only
    // takes oldPath out. With collections, nothing changes when newPath cannot be listed, when
    // the walk is stopped, or when it found no file while the index holds files at or below
    // oldPath: the old entries are never dropped for a place that gave nothing in their stead.
    // Nothing is saved.
    Relocation relocateRoot(const QString &oldPath, const QString &newPath, const QList<QUuid> &groupIDs,
                            std::stop_token stop = {}, bool renameRoot = false);

    // ---- Folder refresh ----------------------------------------------------------------------
    // Adds what is on disk but not in the index yet. Each folder is walked with everything below
    // it into a builder of its own, once for the collections that contain it whose walks are
    // bounded alike (their outermost root holding it), with the first one's roots, and merged in
    // one step, its tokens filed for those collections; a collection whose walk leaves the
    // folder out gets nothing of it. The folder is linked into its parent's record when a walk
    // listed it. The folders are taken in path order; a walk leaves out a real folder the index
    // (or an earlier folder's walk) holds at another path its bounds reach, as the walk of the
    // root enters a folder once. Then each file that is not indexed and is one a listing takes
    // (DirectoryListing::Kind::File) is read with its metadata and filed for the collections
    // whose walks enter its folder. Deletes nothing; paths under no root are skipped. A walk cut
    // short by `stop` is dropped, and no further path is taken up.
    void refreshFolders(const QStringList &files, const QStringList &folders, std::stop_token stop = {});
    // Stores the modification times a quick refresh read into the folder records it names, and
    // the file numbers of those that have none yet; creates no record.
    void applyQuickRefreshDelta(const QHash<QString, double> &freshMTimes, const QHash<QString, quint64> &freshInodes);

    // ---- Queries ---------------------------------------------------------------------------
    // inListingOrder (when given) is set to whether the files come sorted in the listing order
    // of the options (an indexed folder) rather than in the disk's order.
    QList<FileInfo> filesInFolder(const QString &path, const ListingOptions &options, bool *inListingOrder = nullptr) const;
    // filesInFolder handed over file by file instead of gathered into a list: `start` once
    // with the answer's size and whether it comes in the listing order, then `each` for every
    // file in the answer's order, each file made only when it is handed over (the first files
    // of a big indexed folder come in a fraction of the time of the whole, and no list of them
    // is made). Both are called on the calling thread and possibly under the store's read lock:
    // they must not call the store.
    using FolderStart = std::function<void(qsizetype total, bool inListingOrder)>;
    using FolderFile = std::function<void(FileInfo &&file)>;
    void forEachFileInFolder(const QString &path, const ListingOptions &options, const FolderStart &start,
                             const FolderFile &each) const;
    // The files of an indexed folder as rows of the index, in the listing order of the options,
    // no file made yet: rows can be made from them on any number of threads at once, without the
    // store's lock. nullopt when the index cannot give them in that order at once (a folder it
    // does not hold, no kept name order yet): filesInFolder answers then.
    std::optional<FileRows> listedFileRows(const QString &path, const ListingOptions &options) const;
    // Whether the index holds a folder record at the path (directoryInfo without its copies):
    // filesInFolder then answers from the index alone, else from the disk.
    bool holdsFolder(const QString &path) const;
    QList<FileInfo> search(const QString &query, const QUuid &collectionID, bool includeFolderKeywords,
                           const ListingOptions &options) const;
    // The file record ids search() answers, in the same order; record ids are only good for
    // counting and comparing within one installed index. Empty when the answer holds a path
    // that has no record (search() then lists it by its name).
    std::vector<IndexData::Id> searchOrder(const QString &query, const QUuid &collectionID, bool includeFolderKeywords,
                                           const ListingOptions &options) const;
    // One collection's rows for the browser (CacheIndexStoreRows.cpp): the files (or folders)
    // matching the text, of them those that pass the filters with the user's metadata of the
    // snapshot, in display order; built in one pass under one lock, records walked in the kept
    // listing order. Empty when stopped. Call it off the main thread.
    CollectionRows collectionRows(const CollectionQuery &query, const QUuid &collectionID, MetadataInheritance &snapshot,
                                  std::stop_token stop = {}) const;
    QList<FolderEntry> searchFolders(const QString &query, const QUuid &collectionID) const;
    QList<FileInfo> allFiles(const QUuid &collectionID, bool sorted, const ListingOptions &options) const;
    QList<FolderEntry> allFolders(const QUuid &collectionID) const;

    // ---- Reads for the index manager --------------------------------------------------------
    std::optional<DirectoryInfo> directoryInfo(const QString &folderPath) const;
    std::optional<FileInfo> fileInfo(const QString &filePath) const;
    GroupRoots groupRoots() const;
    QList<QUuid> groupsContaining(const QString &path) const;
    // The keys of fileIndex, as a table of their own on large pages: a pass over every indexed
    // file copies them all, and a list of half a million paths freed from the heap would raise its
    // thresholds so far that the heap then kept freed memory resident.
    BuildTable<QString> indexedFilePathTable() const;
    QStringList indexedFolderPaths() const; // the keys of directoryIndex
    bool isEmpty() const;
    // The file records the maps hold, those taken out but not yet reclaimed included.
    qsizetype heldRecordCount() const;

private:
    // After edits that take entries out or replace them (call with mutex_ held, exclusive):
    // once what was taken out passes a share of the records, the maps are made anew without it,
    // so that an index refreshed again and again keeps the size of what it holds.
    void reclaimRemoved();
    QList<FileInfo> fileInfos(const IndexData &index, const std::vector<IndexData::Id> &paths) const;
    // Installs new maps in one step; the old ones are freed outside the lock.
    void install(std::unique_ptr<IndexData> data);
    // The name order of maps and their listing order for the default name options.
    struct NameOrders {
        std::shared_ptr<const NameOrdinals> names;
        std::shared_ptr<const ListingPermutation> listing;
    };
    // Reads only the maps' file records and their names (any thread).
    static NameOrders buildNameOrders(const IndexData &data);
    // Works out the name order of maps about to be installed (on the caller's thread, no lock
    // held), installs them and keeps the order for the queries. `meanwhile`, when given, works
    // on the maps on the caller's thread while the order is worked out on another; it must not
    // touch the file records or their names, which the order reads. Orders made `ready` are
    // kept instead where they cover the maps.
    void installWithNameOrder(std::unique_ptr<IndexData> data, const std::function<void(IndexData &)> &meanwhile = {},
                              NameOrders ready = {});
    // A copy of what the index holds at or below the given folders of each collection, with
    // their tokens, for the folders it has a record of below a root it lists for that collection
    // (named in `found`, when given); null when it holds none of them.
    std::unique_ptr<IndexData> entriesBelow(const GroupRoots &folders, QSet<QString> *found = nullptr) const;
    // The name order of the installed maps (call with mutex_ held, shared): the kept one, or one
    // built now when the maps gained records since. Null while another query builds it; the
    // caller then sorts by collation keys.
    std::shared_ptr<const NameOrdinals> nameOrder(const IndexData &index) const;
    // The listing order for the options (call with mutex_ held, shared): kept, or built now;
    // null while another query builds the name order.
    std::shared_ptr<const ListingPermutation> listingOrder(const IndexData &index, NameOrderOptions options) const;
    // What the folders' names say (call with mutex_ held, shared): kept beside the name order,
    // or built now; null while the name order is being built.
    std::shared_ptr<const FolderNameFacts> folderNameFacts(const IndexData &index) const;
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
    // The listing orders built from nameOrder_, one per pair of name options; guarded by
    // nameOrderMutex_, dropped with it.
    mutable std::shared_ptr<const ListingPermutation> listingOrders_[4];
    mutable std::mutex listingOrderBuild_; // one build at a time
    // The folders' name facts beside nameOrder_; guarded by nameOrderMutex_.
    mutable std::shared_ptr<const FolderNameFacts> folderFacts_;
    mutable std::mutex folderFactsBuild_; // one build at a time
    std::mutex saveMutex_; // one save at a time, in call order
    std::mutex scanMutex_; // one scan at a time
    std::mutex passedByMutex_; // guards passedBy_
    QStringList passedBy_;
    // Adds what the builder passed by to passedBy_.
    void notePassedBy(const IndexBuilder &builder);
};

// A progress handler for a scan on a worker thread: each report is posted to the context's
// thread (normally the main thread) and handed to the handler there, in order; nothing is
// delivered once the context is gone.
IndexProgressHandler queuedProgressHandler(QObject *context, std::function<void(const IndexProgress &)> handler);

// ---- Paths of moved folders (CacheIndexStoreRelocation.cpp) -----------------------------------
// A path lies under a folder when it equals the folder or starts with the folder followed by "/"
// (a folder path that ends in "/" is the prefix as it is). A path under oldPrefix becomes
// newPrefix followed by the rest after oldPrefix; any other path comes back unchanged.
QString remapPathPrefix(const QString &path, const QString &oldPrefix, const QString &newPrefix);

// True when some collection's root list holds exactly the path (no lies-under test).
bool isIndexedRoot(const CacheIndexStore::GroupRoots &roots, const QString &path);

// The number of entries containsAudioFiles looks at, at most, before it gives up.
inline constexpr int audioProbeEntryLimit = 20001;
// True when the folder holds, at any depth, a visible file or folder whose lower-cased extension
// is indexed, among the first 20001 visible entries examined (folders count like files; hidden
// entries are neither counted nor entered). False for a folder that cannot be listed and when
// stopped. Reads the disk: call it off the main thread.
bool containsAudioFiles(const QString &folderPath, std::stop_token stop = {});
