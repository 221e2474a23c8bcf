#pragma once

#include "FuseConnection.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

// A folder seen through a file system that notes which thread asks it for what, as a share a
// test can watch: whatever the kernel asks the server for a path (a lookup, a stat, an open, a
// listing, a read, a watch) is noted when the asking thread is the watched one, by whatever road
// it came (Qt, the C library, a system call). Nothing is cached by the kernel, so every stat or
// path walk reaches the server. The view is read-only. The server runs on a thread of this
// process; the mount needs the right to mount (root) and /dev/fuse. The share can be stopped, its
// requests then held unanswered (stopAnswering). At the end of this object the held requests
// fail and the folder is unmounted. One object per mount point.
class WatchedMount {
public:
    // Mounts at `mountPoint` (an empty folder) the contents of `source`.
    WatchedMount(const QString &mountPoint, const QString &source)
        : mountPoint_(QFile::encodeName(mountPoint))
        , source_(QFile::encodeName(QDir::cleanPath(source)))
    {
        paths_.push_back({}); // node ids start at 1, the root
        paths_.push_back({});
        connection_.mount(mountPoint_, "watched", MS_NOSUID | MS_NODEV | MS_RDONLY,
                          [this](const fuse_in_header &in, const char *arg) {
                              note(in, arg);
                              if (!held(in))
                                  handle(in, arg);
                          });
    }
    // The requests still held fail, before the mount goes.
    ~WatchedMount() { answerAgain(); }
    WatchedMount(const WatchedMount &) = delete;
    WatchedMount &operator=(const WatchedMount &) = delete;

    bool mounted() const { return connection_.mounted(); }

    // From now on the calling thread's requests are noted (what was noted before goes).
    void watchThisThread()
    {
        std::lock_guard lock(seenMutex_);
        seen_.clear();
        watched_.store(::gettid());
    }
    // What the watched thread asked for, in order: "<request> <path below the mount>".
    QStringList seen() const
    {
        std::lock_guard lock(seenMutex_);
        return seen_;
    }
    void clearSeen()
    {
        std::lock_guard lock(seenMutex_);
        seen_.clear();
    }

    // From now on no request is answered, as when a share's server stops: each waits until
    // answerAgain or the end of this object, which fail it. Any thread.
    void stopAnswering()
    {
        std::lock_guard lock(holdMutex_);
        stopped_ = true;
    }
    // The held requests fail (EIO); those that come later are answered.
    void answerAgain()
    {
        std::lock_guard lock(holdMutex_);
        stopped_ = false;
        for (const uint64_t unique : held_)
            reply(unique, EIO);
        held_.clear();
    }
    // Whether a request waits, held, now.
    bool isHolding() const
    {
        std::lock_guard lock(holdMutex_);
        return !held_.empty();
    }

private:
    // Holds the request while the share is stopped; true when it was held.
    bool held(const fuse_in_header &in)
    {
        // These take no answer.
        if (in.opcode == FUSE_FORGET || in.opcode == FUSE_BATCH_FORGET || in.opcode == FUSE_INTERRUPT)
            return false;
        std::lock_guard lock(holdMutex_);
        if (!stopped_)
            return false;
        held_.push_back(in.unique);
        return true;
    }

    static const char *requestName(uint32_t opcode)
    {
        switch (opcode) {
        case FUSE_LOOKUP: return "lookup";
        case FUSE_GETATTR: return "stat";
        case FUSE_OPEN: return "open";
        case FUSE_READ: return "read";
        case FUSE_OPENDIR: return "opendir";
        case FUSE_READDIR: return "readdir";
        case FUSE_READLINK: return "readlink";
        case FUSE_ACCESS: return "access";
        case FUSE_STATFS: return "statfs";
        case FUSE_GETXATTR: return "getxattr";
        case FUSE_LISTXATTR: return "listxattr";
        default: return nullptr;
        }
    }

    void reply(uint64_t unique, int error, const void *payload = nullptr, size_t size = 0) const
    {
        connection_.reply(unique, error, payload, size);
    }

    // The source path of a node ("" is the source folder itself).
    QByteArray sourcePath(uint64_t node) const { return source_ + paths_[node]; }

    uint64_t nodeFor(const QByteArray &relative)
    {
        if (const auto found = nodes_.constFind(relative); found != nodes_.cend())
            return *found;
        paths_.push_back(relative);
        nodes_.insert(relative, paths_.size() - 1);
        return paths_.size() - 1;
    }

    static void fillAttributes(const struct stat &status, uint64_t node, fuse_attr &attr)
    {
        attr = {};
        attr.ino = node;
        attr.size = uint64_t(status.st_size);
        attr.blocks = uint64_t(status.st_blocks);
        attr.atime = uint64_t(status.st_atim.tv_sec);
        attr.mtime = uint64_t(status.st_mtim.tv_sec);
        attr.ctime = uint64_t(status.st_ctim.tv_sec);
        attr.atimensec = uint32_t(status.st_atim.tv_nsec);
        attr.mtimensec = uint32_t(status.st_mtim.tv_nsec);
        attr.ctimensec = uint32_t(status.st_ctim.tv_nsec);
        attr.mode = status.st_mode;
        attr.nlink = uint32_t(status.st_nlink);
        attr.uid = status.st_uid;
        attr.gid = status.st_gid;
        attr.blksize = 4096;
    }

    void note(const fuse_in_header &in, const char *arg)
    {
        const char *name = requestName(in.opcode);
        if (!name || pid_t(in.pid) != watched_.load() || in.nodeid >= paths_.size())
            return;
        QByteArray path = paths_[in.nodeid];
        if (in.opcode == FUSE_LOOKUP)
            path += '/' + QByteArray(arg);
        std::lock_guard lock(seenMutex_);
        seen_.append(QString::fromLatin1(name) + u' ' + (path.isEmpty() ? QStringLiteral("/") : QFile::decodeName(path)));
    }

    void handle(const fuse_in_header &in, const char *arg)
    {
        switch (in.opcode) {
        case FUSE_LOOKUP: {
            const QByteArray relative = paths_[in.nodeid] + '/' + QByteArray(arg);
            struct stat status;
            if (::lstat((source_ + relative).constData(), &status) != 0)
                return reply(in.unique, errno);
            fuse_entry_out out{}; // valid for no time at all: every walk asks again
            out.nodeid = nodeFor(relative);
            fillAttributes(status, out.nodeid, out.attr);
            return reply(in.unique, 0, &out, sizeof out);
        }
        case FUSE_GETATTR: {
            struct stat status;
            if (::lstat(sourcePath(in.nodeid).constData(), &status) != 0)
                return reply(in.unique, errno);
            fuse_attr_out out{};
            fillAttributes(status, in.nodeid, out.attr);
            return reply(in.unique, 0, &out, sizeof out);
        }
        case FUSE_OPEN: {
            const int fd = ::open(sourcePath(in.nodeid).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return reply(in.unique, errno);
            fuse_open_out out{};
            out.fh = uint64_t(fd);
            out.open_flags = FOPEN_DIRECT_IO; // every read reaches the server
            return reply(in.unique, 0, &out, sizeof out);
        }
        case FUSE_READ: {
            fuse_read_in read;
            std::memcpy(&read, arg, sizeof read);
            std::vector<char> bytes(read.size);
            const ssize_t got = ::pread(int(read.fh), bytes.data(), bytes.size(), off_t(read.offset));
            if (got < 0)
                return reply(in.unique, errno);
            return reply(in.unique, 0, bytes.data(), size_t(got));
        }
        case FUSE_RELEASE: {
            fuse_release_in release;
            std::memcpy(&release, arg, sizeof release);
            ::close(int(release.fh));
            return reply(in.unique, 0);
        }
        case FUSE_READLINK: {
            char target[4096];
            const ssize_t size = ::readlink(sourcePath(in.nodeid).constData(), target, sizeof target);
            if (size < 0)
                return reply(in.unique, errno);
            return reply(in.unique, 0, target, size_t(size));
        }
        case FUSE_ACCESS:
            return reply(in.unique, 0);
        case FUSE_STATFS: {
            struct statvfs status;
            if (::statvfs(source_.constData(), &status) != 0)
                return reply(in.unique, errno);
            fuse_statfs_out out{};
            out.st.blocks = status.f_blocks;
            out.st.bfree = status.f_bfree;
            out.st.bavail = status.f_bavail;
            out.st.files = status.f_files;
            out.st.ffree = status.f_ffree;
            out.st.bsize = uint32_t(status.f_bsize);
            out.st.namelen = uint32_t(status.f_namemax);
            out.st.frsize = uint32_t(status.f_frsize);
            return reply(in.unique, 0, &out, sizeof out);
        }
        case FUSE_OPENDIR: {
            fuse_open_out out{};
            return reply(in.unique, 0, &out, sizeof out);
        }
        case FUSE_READDIR:
            return readFolder(in, arg);
        case FUSE_RELEASEDIR:
        case FUSE_FLUSH:
            return reply(in.unique, 0);
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
        case FUSE_INTERRUPT:
            return;
        default:
            return reply(in.unique, ENOSYS);
        }
    }

    void readFolder(const fuse_in_header &in, const char *arg)
    {
        fuse_read_in read;
        std::memcpy(&read, arg, sizeof read);
        std::vector<std::pair<QByteArray, unsigned char>> entries;
        if (DIR *folder = ::opendir(sourcePath(in.nodeid).constData())) {
            while (const dirent *entry = ::readdir(folder))
                entries.emplace_back(QByteArray(entry->d_name), entry->d_type);
            ::closedir(folder);
        }
        std::sort(entries.begin(), entries.end());
        std::vector<char> out;
        for (size_t i = size_t(read.offset); i < entries.size(); ++i) {
            // Any inode number: the lookup gives the node.
            if (!FuseConnection::appendEntry(out, read.size, entries[i].first, i + 1000000, i + 1, entries[i].second))
                break;
        }
        return reply(in.unique, 0, out.data(), out.size());
    }

    QByteArray mountPoint_;
    QByteArray source_;
    // Read and written by the server's thread only.
    std::vector<QByteArray> paths_; // by node id, relative to the source ("" for the root)
    QHash<QByteArray, uint64_t> nodes_;
    std::atomic<pid_t> watched_ = 0;
    mutable std::mutex seenMutex_;
    QStringList seen_;
    mutable std::mutex holdMutex_;
    bool stopped_ = false;         // under holdMutex_
    std::vector<uint64_t> held_;   // under holdMutex_: the requests not answered yet
    FuseConnection connection_; // last: stopped before the members its server reads
};
