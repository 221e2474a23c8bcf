#pragma once

#include "library/scan/DirectoryListing.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include <sys/types.h>

class MountTable;

// What the library checks ask of the disk. They tell "gone" apart from "cannot tell": only a
// path that the system says does not exist (ENOENT, ENOTDIR) is gone; a permission or I/O
// error means the item may well still be there and must never be taken for a removal. Any
// thread; each call that returns tells the clock of the thread's mount, if any
// (FileThreads::heard, FileThreads::CallsOn).
namespace DiskProbe {

enum class Presence { Present, Gone, Unknown };

// Links are followed: a link whose target is gone is gone.
Presence presence(const QString &path);

// A folder as the checks compare it with its index record.
struct FolderStamp {
    dev_t device = 0;
    ino_t inode = 0;
    double contentModified = 0; // seconds since 2001-01-01, as the index stores dates
    std::optional<double> created; // birth time, when the file system keeps one
};

// The stamp of the folder at the path (links followed); nothing when it is not a readable folder.
std::optional<FolderStamp> folderStamp(const QString &path);

using Kind = DirectoryListing::Kind;
using Entry = DirectoryListing::Entry;

// The entries of a folder but "." and ".."; nothing when it cannot be listed. Names that are not
// valid UTF-8 are left out, as the index never holds them. Without `followLinks` a symbolic link
// is Unknown, what it points to never looked at.
std::optional<std::vector<Entry>> list(const QString &folderPath, bool followLinks = true);
// The same, with a line on the console for each name left out, as the walk prints it: for the
// listings that look for what came into an indexed folder.
std::optional<std::vector<Entry>> listSayingInvalidNames(const QString &folderPath, bool followLinks = true);

// The folders of one part of a walk, by the mount they lie on: `here` those on the walk's own
// mount (the thread's, FileThreads::currentMount), parents first; `ways` the folders where the way
// down from the part's top leaves that mount (a mount point, or a link whose target lies on another
// mount), each with the folders at or below it. The walk steps past a way only through MountGate.
struct MountSplit {
    QStringList here;
    QMap<QString, QStringList> ways;

    // The way the path lies past, if any.
    QString wayOf(const QString &path) const;
};
// Splits the folders at or below `top` (the part's top, left out of both lists): each is looked at
// itself (a link not followed) on the walk's mount, and none past a way, so that no call waits on
// another mount. A mount point is told from the mount table alone.
MountSplit splitByMount(const QString &top, QStringList folders, const MountTable &mounts);

} // namespace DiskProbe
