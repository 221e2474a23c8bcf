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
    QList<FileInfo> search(const QString &query, const QUuid &collectionID, bool includeFolderKeywords,
                           const ListingOptions &options) const override
    {
        return store().search(query, collectionID, includeFolderKeywords, options);
    }
    QList<FolderEntry> searchFolders(const QString &query, const QUuid &collectionID) const override
    {
        return store().searchFolders(query, collectionID);
    }
    QList<FileInfo> allFiles(const QUuid &collectionID, bool sorted, const ListingOptions &options) const override
    {
        return store().allFiles(collectionID, sorted, options);
    }
    QList<FolderEntry> allFolders(const QUuid &collectionID) const override
    {
        return store().allFolders(collectionID);
    }
    QStringList recordedSubfolders(const QString &path) const override
    {
        return StoreIndexQueries(manager_.loadedStore()).recordedSubfolders(path);
    }

private:
    StoreIndexQueries store() const { return StoreIndexQueries(manager_.loadedStore()); }

    const LibraryIndexManager &manager_;
};
