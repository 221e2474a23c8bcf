/*
 * Copies the index's folder records into plain values that can be compared without going back to
 * the store, for one folder or the whole index.
 */
#include "library/checks/DirectorySnapshot.h"

#include "library/index/CacheDate.h"
#include "library/store/CacheIndexStore.h"

DirectorySnapshot DirectorySnapshot::of(const DirectoryInfo &folder)
{
    DirectorySnapshot snapshot;
    snapshot.path = folder.path;
    snapshot.filePaths.reserve(folder.files.size());
    for (const FileInfo &file : folder.files)
        snapshot.filePaths.insert(file.path);
    snapshot.subdirectoryPaths = QSet<QString>(folder.subdirectories.cbegin(), folder.subdirectories.cend());
    // Without a recorded date the snapshot's date stays empty rather than taking a default.
    if (folder.contentModified)
        snapshot.contentModified = CacheDate::fromDateTime(*folder.contentModified);
    snapshot.inode = folder.inode;
    return snapshot;
}

QList<DirectorySnapshot> makeDirectorySnapshots(const CacheIndexStore &store)
{
    QList<DirectorySnapshot> snapshots;
    const QStringList folders = store.indexedFolderPaths();
    snapshots.reserve(folders.size());
    for (const QString &path : folders) {
        // A listed path without a record is passed over, so the result can be shorter than the
        // list.
        if (const std::optional<DirectoryInfo> folder = store.directoryInfo(path))
            snapshots.append(DirectorySnapshot::of(*folder));
    }
    return snapshots;
}
