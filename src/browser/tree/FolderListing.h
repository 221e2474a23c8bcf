#pragma once

#include "library/index/FileInfo.h"
#include "library/index/IndexOrder.h"
#include "browser/screen/LightweightNode.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class BrowserIndexQueries;

// What one folder of the tree holds: its subfolders, live from the file system (or, when the
// folder cannot be listed, as the index recorded them), and its files, always from the index.
// Workers only (FileThreads): the listing reads the disk, which may not answer; it touches only
// the file system and the thread-safe index queries.
namespace FolderListing {

struct Contents {
    QList<LightweightNode> folders; // in the order the file system (or the index) gave them
    QList<FileInfo> files;          // in the index's order
    bool listedFromDisk = true;     // false: the folder could not be read
};

// The row of a folder: the id the path gives for this run, the name as it is on disk.
LightweightNode folderNode(const QString &path, const QString &name);
LightweightNode folderNode(const QString &path);

// The path with the entry name appended as one component.
QString childPath(const QString &folderPath, const QString &name);

// The folder's subfolders read from disk with readdir: every directory entry (names beginning
// with "." included; links followed), in the file system's order. nullopt when the folder
// cannot be listed. Plain files, entries that cannot be examined and the folders the walk leaves
// out (WalkBounds::judge: those on a file system the kernel makes up, as /proc, /sys and /dev,
// and those holding the folder, as a link to "/") are passed over; a folder on such a file
// system has none. Only the folder's own mount is asked anything (TrueMount): a link or a mount
// point that leads to another mount is judged from the paths and the mount table, and a link
// there is listed when `index` recorded it as a subfolder of the folder (any, without an index),
// or else when a look at it through MountGate finds a folder: a mount that does not answer holds
// that look only while it still may answer, and what lies there is left out.
std::optional<QList<LightweightNode>> subfolders(const QString &folderPath, const BrowserIndexQueries *index = nullptr);

// The folder's subfolders and files. When the folder cannot be listed and indexFallback is
// set, its subfolders are those the index recorded for it (not tested for existence); without
// indexFallback it gets none. index may be null: no files then.
Contents list(const QString &folderPath, const BrowserIndexQueries *index, const ListingOptions &options,
              bool indexFallback = true);

// Subfolders followed by the file rows, unsorted.
QList<LightweightNode> rows(const Contents &contents);

} // namespace FolderListing
