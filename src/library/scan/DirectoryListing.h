#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

#include <sys/types.h>

class VirtualDevices;

// Folder listings straight from the file system, in its own order, links followed. Any thread;
// on a thread of a mount's lane (FileThreads), each call that returns (an open, a batch of names,
// a look at an entry) tells that mount's clock.
//
// A listing makes calls on the listed folder's own mount only (the mount of the lane or walk whose
// thread lists it, FileThreads::currentMount, else the one its path names): an entry that leads
// to another mount, a mount point or a link whose target lies on another mount, is listed with
// that mount in `elsewhere` and never looked at. A walk steps there through MountGate alone
// (examineElsewhere), so that a share that stopped answering holds none of its threads.
namespace DirectoryListing {

enum class Kind {
    Folder,
    File, // a regular file, links followed, on a file system that stores files: a file the
          // kernel makes up (in /proc, /sys, ...) is Other, as its folders are never walked
    Other,
    Unknown, // listed, but it could not be examined (permissions, I/O): not known to be gone
};

struct Entry {
    QString name;
    Kind kind = Kind::Other; // what the entry is, a symbolic link followed to its target
    bool link = false; // whether the entry itself is a symbolic link
    // The mount the entry leads to when it is not the listed folder's (its kind is then Unknown:
    // it was not looked at); empty otherwise.
    QString elsewhere;
};

// What an entry listed as elsewhere is, looked at in its own mount's lane through MountGate:
// `answered` false when that mount does not answer (or the walk stopped), and it was passed by;
// `kind` nothing when it is gone (or a broken link).
struct Examined {
    bool answered = false;
    std::optional<Kind> kind;
};
Examined examineElsewhere(const QString &path, std::stop_token stop = {});

struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    double contentModified = 0; // seconds since 2001-01-01
    friend bool operator==(const FolderIdentity &a, const FolderIdentity &b)
    {
        return a.device == b.device && a.inode == b.inode;
    }
};

// The folder's device, file number and modification time; nullopt when it is not a folder.
std::optional<FolderIdentity> identify(const QString &folderPath);

// What the item at the path is, a link followed, as a listing tells it; nullopt when it is gone.
// `virtualDevices` is the mount table asked about devices of major 0: one for many items in a row
// reads it once.
std::optional<Kind> itemKind(const QString &path, VirtualDevices &virtualDevices);

// The file number of the item itself (a symbolic link is not followed); nullopt when it
// cannot be read.
std::optional<quint64> itemInode(const QString &path);

// Why the folder cannot be identified or listed: the error number (ENOENT and ENOTDIR when it is
// gone); 0 when it can be listed after all.
int failure(const QString &folderPath);
// The same in the system's words ("Permission denied", "File name too long", "Not a
// directory"); empty when it can be listed after all.
QString failureReason(const QString &folderPath);

// The folder's entries but "." and ".."; nullopt when it cannot be listed, or when reading it
// failed part-way (said on the console: part of a folder is never handed out as all of it). Entries that vanish
// while being looked at and broken links are left out; entries that cannot be examined are
// listed as Unknown. A name that is not valid UTF-8 is left
// out and handed to invalidName, when given. Without `followLinks` every symbolic link is listed
// as Unknown, what it points to never looked at.
std::optional<std::vector<Entry>> list(const QString &folderPath,
                                       const std::function<void(const QByteArray &)> &invalidName = {},
                                       bool followLinks = true);

// Says on the console that the name, in the folder, was left out for not being valid UTF-8 (the
// name percent-encoded): what every listing that looks for the folder's content prints.
void reportInvalidName(const QString &folderPath, const QByteArray &name);

// The entries of list() that are folders, or lead to another mount (elsewhere), in the same
// order: the names of the other entries are never decoded, so a folder of many files is listed
// in little more than its readdir.
// Without `followLinks` every symbolic link is listed too, as Unknown, what it points to never
// looked at: it may lie on another mount, one that does not answer.
std::optional<std::vector<Entry>> listFolders(const QString &folderPath, bool followLinks = true);

// Steps of a listing a test can make fail.
inline constexpr int openStep = -1; // opening the folder; the reads of its entries count from 0
// Called with the folder's path before each step of a listing: its opening, then each read of
// its entries; a non-zero errno makes that step fail with it. Pass nothing to end the
// injection. Tests only.
void setFaultForTesting(std::function<int(const QString &folderPath, int step)> fault);

} // namespace DirectoryListing
