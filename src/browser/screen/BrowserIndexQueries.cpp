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

BrowserIndexQueries::FolderFiles StoreIndexQueries::orderedFilesHeadFirst(const QString &path, const ListingOptions &options,
                                                                          qsizetype headCount, const FolderHead &head) const
{
    FolderFiles result;
    // The store tells the order before it hands the head over.
    result.files = store_.filesInFolder(path, options, &result.inListingOrder, headCount,
                                         [&](QList<FileInfo> files, qsizetype total) {
                                             head(std::move(files), total, result.inListingOrder);
                                         });
    return result;
}

CollectionRows StoreIndexQueries::collectionRows(const CollectionQuery &query, const QUuid &collectionID,
                                                 MetadataInheritance &snapshot, std::stop_token stop) const
{
    return store_.collectionRows(query, collectionID, snapshot, stop);
}

QStringList StoreIndexQueries::recordedSubfolders(const QString &path) const
{
    const std::optional<DirectoryInfo> info = store_.directoryInfo(path);
    return info ? info->subdirectories : QStringList{};
}
