/*
 * Forwards the browser's calls to one LibraryIndexManager through two adapters. The control
 * adapter passes start-up, sync and root questions straight on to the manager. The query adapter
 * fetches the loaded store for each call and wraps it in a temporary StoreIndexQueries that gives
 * the answer. Both hold only a reference, so the manager must outlive them.
 */
#pragma once

#include "browser/screen/BrowserIndexQueries.h"
#include "indexing/LibraryIndexManager.h"

// The browser's start-up and root questions answered by the application's index manager.
class LibraryIndexControl : public BrowserLibraryControl {
public:
    explicit LibraryIndexControl(LibraryIndexManager &manager)
        : manager_(manager)
    {
    }

    bool isInitializing() const override { return manager_.isInitializing(); }
    // The second argument is fixed to false here and in startFullIndex, so users of this interface
    // cannot choose it.
    void loadOrSync(UserSettings &settings) override { manager_.loadOrSync(settings, false); }
    void startFullIndex(UserSettings &settings) override { manager_.startFullIndex(settings, false); }
    QMap<QUuid, QStringList> cachedRootsByGroup() const override { return manager_.cachedRootsByGroup(); }

private:
    LibraryIndexManager &manager_;
};

// The browser's queries on the application's index: each waits (on its worker thread) for the
// start-up load of the cache, then asks the store.
class LibraryIndexQueries : public BrowserIndexQueries {
public:
    explicit LibraryIndexQueries(const LibraryIndexManager &manager)
        : manager_(manager)
    {
    }

    QList<FileInfo> filesInFolder(const QString &path, const ListingOptions &options) const override
    {
        return store().filesInFolder(path, options);
    }
    FolderFiles orderedFilesInFolder(const QString &path, const ListingOptions &options) const override
    {
        return store().orderedFilesInFolder(path, options);
    }
    void forEachOrderedFileInFolder(const QString &path, const ListingOptions &options, const FolderStart &start,
                                    const FolderFile &each) const override
    {
        store().forEachOrderedFileInFolder(path, options, start, each);
    }
    std::optional<FileRows> listedFileRows(const QString &path, const ListingOptions &options) const override
    {
        return store().listedFileRows(path, options);
    }
    bool holdsFolder(const QString &path) const override { return store().holdsFolder(path); }
    CollectionRows collectionRows(const CollectionQuery &query, const QUuid &collectionID, MetadataInheritance &snapshot,
                                  std::stop_token stop) const override
    {
        return store().collectionRows(query, collectionID, snapshot, stop);
    }
    QStringList recordedSubfolders(const QString &path) const override
    {
        // Spells out what store() does, so this query takes the same path as the others.
        return StoreIndexQueries(manager_.loadedStore()).recordedSubfolders(path);
    }

private:
    // Made afresh on each call, so no query works through an object kept from an earlier one.
    StoreIndexQueries store() const { return StoreIndexQueries(manager_.loadedStore()); }

    const LibraryIndexManager &manager_;
};
