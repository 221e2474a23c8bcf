#pragma once

#include "library/checks/QuickRefreshDelta.h"

#include <QList>
#include <QSet>
#include <QString>

// A root folder found at another place.
struct MovedFolder {
    QString oldPath;
    QString newPath;

    friend bool operator==(const MovedFolder &, const MovedFolder &) = default;
};

// What one library check found. All paths are absolute.
struct LibraryCheckFindings {
    // Every missing or unreachable root folder with every indexed file below it.
    QSet<QString> missingPaths;
    // Root folders that are gone from a drive that is there.
    QSet<QString> missingRoots;
    // Mount points of unplugged drives that hold roots.
    QSet<QString> unreachableDrives;
    // Root folders found at a new place; the index manager fills it, the scan leaves it empty.
    QList<MovedFolder> movedFolders;
    // Indexable files and subfolders on disk in indexed folders of reachable roots that the
    // index lacks.
    QSet<QString> newFiles;
    QSet<QString> newFolders;
    // Indexed files gone while their folder is still there, and the top-most vanished folder
    // for indexed files whose folder is gone.
    QSet<QString> removedFiles;
    QSet<QString> removedFolders;
    // Vanished folders, and folders below them, found again among the new ones; a folder's move
    // comes before its parent's (matchMovedFolders).
    QList<FolderMove> folderMoves;
};
