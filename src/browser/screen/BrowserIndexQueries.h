#pragma once

#include "library/index/FileInfo.h"
#include "library/index/IndexOrder.h"
#include "library/annotations/MetadataInheritance.h"
#include "library/store/CollectionQuery.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>
#include <stop_token>

class CacheIndexStore;
class UserSettings;

// What the browser asks of the library index. The queries are called on worker threads: each
// waits for the index's start-up load and returns the store's answer.
class BrowserIndexQueries {
public:
    virtual ~BrowserIndexQueries() = default;

    virtual QList<FileInfo> filesInFolder(const QString &path, const ListingOptions &options) const = 0;
    // filesInFolder, telling whether the files come in the listing order of the options
    // (IndexOrder::sortFileListing) rather than in the disk's order. The default cannot tell.
    struct FolderFiles {
        QList<FileInfo> files;
        bool inListingOrder = false;
    };
    virtual FolderFiles orderedFilesInFolder(const QString &path, const ListingOptions &options) const
    {
        return {filesInFolder(path, options), false};
    }
    // orderedFilesInFolder handed over file by file (CacheIndexStore::forEachFileInFolder):
    // `start` once with the answer's size and whether it comes in the listing order, then `each`
    // for every file in order, each made as it is handed over, so that the first files of a big
    // folder are known long before the last and no list of them is made. Both are called on
    // the calling thread; they must not call the index.
    using FolderStart = std::function<void(qsizetype total, bool inListingOrder)>;
    using FolderFile = std::function<void(FileInfo &&file)>;
    virtual void forEachOrderedFileInFolder(const QString &path, const ListingOptions &options, const FolderStart &start,
                                            const FolderFile &each) const
    {
        FolderFiles files = orderedFilesInFolder(path, options);
        start(files.files.size(), files.inListingOrder);
        for (FileInfo &file : files.files)
            each(std::move(file));
    }
    // The folder's files as rows of the index in the listing order of the options
    // (CacheIndexStore::listedFileRows), to be made on any threads; nullopt when the index
    // cannot give them so (the default): the calls above answer then.
    virtual std::optional<FileRows> listedFileRows(const QString &, const ListingOptions &) const { return std::nullopt; }
    // Whether the index holds the folder: its files then come from the index alone. The files of
    // a folder it does not hold are listed from the disk by the calls above, so those calls must
    // then run where a look at the folder may wait (in its mount's lane). The default holds
    // every folder.
    virtual bool holdsFolder(const QString &) const { return true; }
    // One collection's search rows, filtered with the snapshot's user metadata and in display
    // order (CacheIndexStore::collectionRows); empty when stopped.
    virtual CollectionRows collectionRows(const CollectionQuery &query, const QUuid &collectionID,
                                          MetadataInheritance &snapshot, std::stop_token stop) const = 0;
    // The subfolder paths the index recorded for exactly that folder; empty when it holds none.
    virtual QStringList recordedSubfolders(const QString &) const { return {}; }
};

// The queries answered straight by a store that needs no start-up load (tests, tools).
class StoreIndexQueries : public BrowserIndexQueries {
public:
    explicit StoreIndexQueries(const CacheIndexStore &store)
        : store_(store)
    {
    }

    QList<FileInfo> filesInFolder(const QString &path, const ListingOptions &options) const override;
    FolderFiles orderedFilesInFolder(const QString &path, const ListingOptions &options) const override;
    void forEachOrderedFileInFolder(const QString &path, const ListingOptions &options, const FolderStart &start,
                                    const FolderFile &each) const override;
    std::optional<FileRows> listedFileRows(const QString &path, const ListingOptions &options) const override;
    bool holdsFolder(const QString &path) const override;
    CollectionRows collectionRows(const CollectionQuery &query, const QUuid &collectionID, MetadataInheritance &snapshot,
                                  std::stop_token stop) const override;
    QStringList recordedSubfolders(const QString &path) const override;

private:
    const CacheIndexStore &store_;
};

// What the browser screen asks of the index manager when it is shown and when it rebuilds its
// roots. Main thread. The defaults stand for an index that is never busy and knows no roots.
class BrowserLibraryControl {
public:
    virtual ~BrowserLibraryControl() = default;

    virtual bool isInitializing() const { return false; }
    // Loads the cache, syncs changed roots or indexes afresh, as the index sees fit.
    virtual void loadOrSync(UserSettings &) {}
    virtual void startFullIndex(UserSettings &) {}
    // The root folders of each collection as last indexed.
    virtual QMap<QUuid, QStringList> cachedRootsByGroup() const { return {}; }
};
