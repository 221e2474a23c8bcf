#pragma once

#include "TempDir.h"

#include <QFile>

#include <sched.h>
#include <sys/mount.h>

// A small memory disk (tmpfs) mounted over a fresh folder, in a mount namespace of this process
// alone, so that a test can fill it up or make it read-only. Needs the right to mount: where the
// machine does not allow it, available() is false and the test falls back or skips.
// Create it on the thread that then starts the threads that write to it (threads started
// before keep seeing the plain folder).
class SmallDisk {
public:
    explicit SmallDisk(qint64 bytes)
    {
        if (!privateNamespace())
            return;
        const QByteArray options = "size=" + QByteArray::number(bytes);
        mounted_ = ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", 0, options.constData()) == 0;
        options_ = options;
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool available() const { return mounted_; }
    QString path() const { return dir_.path(); }
    QString filePath(const QString &name) const { return dir_.filePath(name); }

    // From now on nothing on the disk can be changed, not even by root.
    bool makeReadOnly()
    {
        return mounted_
            && ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                       options_.constData())
            == 0;
    }

    // Takes changes again.
    bool makeWritable()
    {
        return mounted_
            && ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), nullptr, MS_REMOUNT, options_.constData())
            == 0;
    }

private:
    static bool privateNamespace()
    {
        static const bool entered = [] {
            return ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        }();
        return entered;
    }

    TempDir dir_;
    QByteArray options_;
    bool mounted_ = false;
};
