/*
 * Answers the browser's index queries by passing each straight to the store on the calling thread,
 * with no cache or state beyond the store reference, so the store must outlive this object.
 */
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
    // The store fills the flag through the pointer during the call, so the files and the word on
    // their order come from one answer.
    result.files = store_.filesInFolder(path, options, &result.inListingOrder);
    return result;
}

void StoreIndexQueries::forEachOrderedFileInFolder(const QString &path, const ListingOptions &options,
                                                   const FolderStart &start, const FolderFile &each) const
{
    store_.forEachFileInFolder(path, options, start, each);
}

std::optional<FileRows> StoreIndexQueries::listedFileRows(const QString &path, const ListingOptions &options) const
{
    return store_.listedFileRows(path, options);
}

bool StoreIndexQueries::holdsFolder(const QString &path) const
{
    return store_.holdsFolder(path);
}

CollectionRows StoreIndexQueries::collectionRows(const CollectionQuery &query, const QUuid &collectionID,
                                                 MetadataInheritance &snapshot, std::stop_token stop) const
{
    return store_.collectionRows(query, collectionID, snapshot, stop);
}

QStringList StoreIndexQueries::recordedSubfolders(const QString &path) const
{
    // A folder the store has no record of and a recorded folder without subfolders both give an
    // empty list; holdsFolder is the query that asks about the folder itself.
    const std::optional<DirectoryInfo> info = store_.directoryInfo(path);
    return info ? info->subdirectories : QStringList{};
}
