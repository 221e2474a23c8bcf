#pragma once

#include "library/checks/DirectorySnapshot.h"
#include "library/checks/LibraryCheckFindings.h"
#include "library/index/ResolvedCollection.h"

#include <QList>
#include <QStringList>

#include <span>

class MountTable;

// The library check's comparison of the whole index with the disk. Reads only its arguments,
// the mount table and the disk; runs on a worker thread. Roots on unplugged drives are reported
// unreachable and nothing of them removed, as are roots whose resolution did not answer, which it
// does not look at; an item whose presence cannot be read (permission, I/O error) is never taken
// for gone.
LibraryCheckFindings scanLibrary(std::span<const QString> filePaths, const QList<DirectorySnapshot> &snapshots,
                                 const QList<ResolvedCollection> &collections, bool checkDriveState,
                                 bool detectMissingItems);

// Records a root folder that is not there: its drive as unreachable when the drive is unplugged
// (with checkDriveState), else the root as missing (with detectMissingItems); then the root and
// every indexed file below it as missing paths. With the matching flag off, nothing at all.
void classifyMissingRoot(const QString &path, const MountTable &mounts, bool checkDriveState, bool detectMissingItems,
                         LibraryCheckFindings &findings, std::span<const QString> filePaths);
