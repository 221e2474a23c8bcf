#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

#include <sys/types.h>

// The mount points of this process, read from /proc/self/mountinfo.
class MountTable {
public:
    MountTable() = default;
    explicit MountTable(QStringList mountPoints);

    // Parses mountinfo text; octal escapes (\040 for a space, ...) in mount points are decoded.
    static MountTable parse(const QByteArray &mountinfo);

    // The table of the running system, or the one a test put in place. The system's is read once
    // and again only after the kernel flags a change, so asking is cheap on any thread. Without
    // /proc it holds "/" and the mount points learnt since (learnMountPoint), and standard error
    // says so once.
    static MountTable current();
    static void setOverrideForTesting(std::optional<MountTable> table);
    // A table that learns the mount points met on the way (learnMountPoint), as the system's does
    // without /proc; starting with `mountPoints`.
    static MountTable learning(QStringList mountPoints);
    // Whether the table learns its mount points as they are met rather than knowing them all.
    bool learns() const { return learns_; }
    // A folder met on the way is the root of a mount the current table did not know: a table that
    // learns keeps it from now on. Any thread.
    static void learnMountPoint(const QString &path);

    bool isMountPoint(const QString &path) const { return points_.contains(path); }
    QStringList mountPoints() const { return ordered_; }
    // The innermost mount point holding the path (the longest one it lies under), found from the
    // text alone; empty when none does.
    QString mountPointOf(const QString &path) const;

    // True when the device holds a file system the kernel makes up rather than stores (proc,
    // sysfs, devtmpfs, cgroup and the like): walking one reads no files and may never end.
    bool isVirtualDevice(dev_t device) const { return virtualDevices_.contains(quint64(device)); }
    // Marks a device as virtual (the parser does this from the file system type).
    void addVirtualDevice(dev_t device) { virtualDevices_.insert(quint64(device)); }
    // True for the types of such file systems ("proc", "sysfs", ...).
    static bool isVirtualFileSystemType(QByteArrayView type);
    // True for the mount point of such a file system, told from the table alone (the parser
    // marks them by type): what lies there is judged without a call to it.
    bool isVirtualMountPoint(const QString &path) const { return virtualPoints_.contains(path); }

private:
    QStringList ordered_;
    QSet<QString> points_;
    QSet<quint64> virtualDevices_;
    QSet<QString> virtualPoints_;
    bool learns_ = false;

public:
    // Adds a mount point (what a table that learns learnt).
    void add(const QString &point);
};

// Whether files lie on a file system the kernel makes up, asked of one file or of many in a row:
// the mount table is read once, at the first device that may hold one. Those file systems are
// backed by no disk, so their devices are all of major number 0 (as are some stored ones: tmpfs,
// NFS, btrfs), and a file on a disk's device never reads it. One thread at a time.
class VirtualDevices {
public:
    bool holds(dev_t device);

private:
    std::optional<MountTable> mounts_;
};
