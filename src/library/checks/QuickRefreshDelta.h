#pragma once

#include "library/checks/DirectorySnapshot.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class MountTable;

// One folder found at a new place.
struct FolderMove {
    QString from; // the old path, as indexed
    QString to; // where the same folder is now

    friend bool operator==(const FolderMove &, const FolderMove &) = default;
};

// What a quick refresh found changed directly inside the indexed folders. Lists come in no
// defined order, but a folder's move comes before its parent's (matchMovedFolders). A matched
// move leaves its paths in removedFolders and newFolders.
struct QuickRefreshDelta {
    QStringList newFiles;
    QStringList newFolders;
    QStringList removedFiles;
    QStringList removedFolders;
    QList<FolderMove> movedFolders;
    QHash<QString, double> freshMTimes; // every folder compared: its modification time just read
    QHash<QString, quint64> freshInodes; // folders compared whose snapshot had no file number

    bool isEmpty() const
    {
        return newFiles.isEmpty() && newFolders.isEmpty() && removedFiles.isEmpty() && removedFolders.isEmpty()
            && freshMTimes.isEmpty();
    }
};

// The mount point of the removable drive a path lies on ("/Volumes/<name>", "/media/<user>/<name>",
// "/media/<name>", "/run/media/<user>/<name>", "/mnt/<name>"); nothing for other paths.
std::optional<QString> volumeMountPath(const QString &path, const MountTable &mounts);

// A drive counts as unplugged when nothing is mounted at its mount point and the folder there
// is gone, empty or unreadable; a plain folder with content at such a place is just a folder.
bool isDriveUnplugged(const QString &mountPoint, const MountTable &mounts);

// Compares each snapshot under a reachable root with its folder on disk, one level deep.
// Roots that are unresolved, cannot be listed, or stand empty where a drive is not mounted are
// left out with everything below them. A folder whose modification time and file number are
// stored and whose time moved by less than 1 ms is not listed. A folder is new when the walk of
// a collection holding it would enter it (`collectionRoots`: the roots of each collection; none:
// the compared roots as one collection), and so not when the index holds the same real folder
// at another path that walk reaches (a second link to it). Reads only its arguments, the mount
// table and the disk; any thread.
QuickRefreshDelta computeQuickRefreshDelta(const QList<DirectorySnapshot> &snapshots, const QStringList &rootPaths,
                                           const QSet<QString> &unresolvedRootPaths,
                                           const QList<QStringList> &collectionRoots = {});

// Pairs vanished folders, and the indexed folders below them, with new ones that are the same
// folder: the same file number on the same device. A folder indexed through one path is paired
// with one new path; one indexed through several roots or links, with as many new paths, each
// vanished path with the one that shares the most of its beginning. Any other count, or a tie,
// is ambiguous and pairs nothing; a new folder made after the vanished one was last indexed has
// merely been given a freed number again. A vanished folder that is none of the new folders, and
// a folder below a vanished one that is not below its parent's new place, is looked for inside
// the new folders at any depth (links not followed), as when it was moved into a folder made
// since or out of a parent then deleted or renamed; the look ends once every one is found. A
// folder below a vanished one is listed only when found elsewhere than below its parent's new
// place, and before its parent: each move, applied in order, takes the data below its old path.
QList<FolderMove> matchMovedFolders(const QStringList &missing, const QStringList &candidates,
                                    const QList<DirectorySnapshot> &snapshots);
