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
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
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
// process; the mount needs the right to mount (root) and /dev/fuse. At the end of this object the
// folder is unmounted and the connection aborted: whatever still uses it fails. One object per
// mount point.
//
// The server can play a share in trouble (setState): stopped, it holds every request unanswered
// until it answers again, then answers the held ones in order; slow, it answers each request a
// delay after it came, in order, as a busy server does. Requests of the watched thread are answered at
// once whatever the state, after being noted: a test that finds them fails rather than hangs. Any
// thread.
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
                              take(in, arg);
                          });
        if (connection_.mounted())
            answerer_ = std::thread([this] { answerQueued(); });
    }
    ~WatchedMount()
    {
        {
            std::lock_guard lock(queueMutex_);
            ending_ = true;
        }
        queueChanged_.notify_all();
        if (answerer_.joinable())
            answerer_.join();
        // The held requests are never answered: the abort fails them.
        connection_.stop();
    }
    WatchedMount(const WatchedMount &) = delete;
    WatchedMount &operator=(const WatchedMount &) = delete;

    bool mounted() const { return connection_.mounted(); }

    enum class State {
        answering, // each request answered as it comes
        stopped,   // every request held until the state changes
        slow,      // each request answered the delay after it came, in order
    };
    // From now on; the requests held while stopped are answered in order once it is not.
    void setState(State state, std::chrono::milliseconds delay = std::chrono::milliseconds(800))
    {
        {
            std::lock_guard lock(queueMutex_);
            state_ = state;
            delay_ = delay;
        }
        queueChanged_.notify_all();
    }
    // Requests held or waiting for their turn now.
    int queued() const
    {
        std::lock_guard lock(queueMutex_);
        return int(queue_.size());
    }
    // Requests answered so far, of every thread.
    int answered() const { return answered_.load(); }

    // From now on the calling thread's requests are noted (what was noted before goes).
    void watchThisThread() { watched_.watchThisThread(); }
    // What the watched thread asked for, in order: "<request> <path below the mount>".
    QStringList seen() const { return watched_.seen(); }
    void clearSeen() { watched_.clear(); }

private:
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

    struct Request {
        fuse_in_header in;
        std::vector<char> arg;
        std::chrono::steady_clock::time_point came = std::chrono::steady_clock::now();
    };

    // On the server's thread: answers at once, or queues the request for answerQueued().
    void take(const fuse_in_header &in, const char *arg)
    {
        {
            std::lock_guard lock(queueMutex_);
            const bool atOnce = (state_ == State::answering && queue_.empty()) || watched_.isWatched(in.pid)
                || in.opcode == FUSE_FORGET || in.opcode == FUSE_BATCH_FORGET || in.opcode == FUSE_INTERRUPT;
            if (!atOnce) {
                // The argument's bytes: as many as the request says it holds.
                const size_t size = in.len > sizeof in ? in.len - sizeof in : 0;
                queue_.push_back({in, std::vector<char>(arg, arg + size)});
                queueChanged_.notify_all();
                return;
            }
        }
        handleLocked(in, arg);
    }

    // On a thread of its own: the queued requests, in order, as the state allows.
    void answerQueued()
    {
        std::unique_lock lock(queueMutex_);
        for (;;) {
            queueChanged_.wait(lock, [this] { return ending_ || (!queue_.empty() && state_ != State::stopped); });
            if (ending_)
                return;
            if (state_ == State::slow) {
                // The delay ends early only for the end of this object or a change of state.
                const State was = state_;
                queueChanged_.wait_until(lock, queue_.front().came + delay_, [&] { return ending_ || state_ != was; });
                if (ending_)
                    return;
                if (state_ == State::stopped)
                    continue;
            }
            Request request = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            request.arg.push_back('\0'); // a name's end, should the size leave it out
            handleLocked(request.in, request.arg.data());
            lock.lock();
        }
    }

    void handleLocked(const fuse_in_header &in, const char *arg)
    {
        std::lock_guard lock(handleMutex_);
        handle(in, arg);
        ++answered_;
    }

    void note(const fuse_in_header &in, const char *arg)
    {
        const char *name = requestName(in.opcode);
        if (!name || !watched_.isWatched(in.pid))
            return;
        QByteArray path;
        {
            std::lock_guard lock(handleMutex_);
            if (in.nodeid >= paths_.size())
                return;
            path = paths_[in.nodeid];
        }
        if (in.opcode == FUSE_LOOKUP)
            path += '/' + QByteArray(arg);
        watched_.note(QString::fromLatin1(name) + u' ' + (path.isEmpty() ? QStringLiteral("/") : QFile::decodeName(path)));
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
        case FUSE_READDIR:
            return readFolder(in, arg);
        default:
            return connection_.answerOthers(in);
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
    // Requests are answered by the server's thread or by answerer_, one at a time under
    // handleMutex_, which guards the nodes.
    std::mutex handleMutex_;
    std::vector<QByteArray> paths_; // by node id, relative to the source ("" for the root)
    QHash<QByteArray, uint64_t> nodes_;
    mutable std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<Request> queue_;   // under queueMutex_
    State state_ = State::answering;              // under queueMutex_
    std::chrono::milliseconds delay_{800};        // under queueMutex_
    bool ending_ = false;                         // under queueMutex_
    std::thread answerer_;
    std::atomic<int> answered_ = 0;
    WatchedThread watched_;
    FuseConnection connection_; // last: stopped before the members its server reads
};
