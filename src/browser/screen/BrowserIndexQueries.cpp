#include "browser/screen/BrowserIndexQueries.h"

#include "library/store/CacheIndexStore.h"

QList<FileInfo> StoreIndexQueries::filesInFolder(const QString &path, const ListingOptions &options) const
{
    return store_.filesInFolder(path, options);
}

BrowserIndexQueries::FolderFiles StoreIndexQueries::orderedFilesInFolder(const QString &path,
                                                                         const ListingOptions &options) const
{
    FolderFiles result;
    result.files = store_.filesInFolder(path, options, &result.inListingOrder);
    return result;
}

QList<FileInfo> StoreIndexQueries::search(const QString &query, const QUuid &collectionID, bool includeFolderKeywords,
                                          const ListingOptions &options) const
{
    return store_.search(query, collectionID, includeFolderKeywords, options);
}

QList<FolderEntry> StoreIndexQueries::searchFolders(const QString &query, const QUuid &collectionID) const
{
    return store_.searchFolders(query, collectionID);
}

QList<FileInfo> StoreIndexQueries::allFiles(const QUuid &collectionID, bool sorted, const ListingOptions &options) const
{
    return store_.allFiles(collectionID, sorted, options);
}

QList<FolderEntry> StoreIndexQueries::allFolders(const QUuid &collectionID) const
{
    return store_.allFolders(collectionID);
}

QStringList StoreIndexQueries::recordedSubfolders(const QString &path) const
{
    const std::optional<DirectoryInfo> info = store_.directoryInfo(path);
    return info ? info->subdirectories : QStringList{};
}
