#pragma once

#include "platform/FileThreads.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <unistd.h>

// The requests one thread of a test makes of a test server, noted as they come, so that a test
// can say what that thread asked of the share. Any thread.
class WatchedThread {
public:
    // From now on the calling thread's requests are noted (what was noted before goes).
    void watchThisThread()
    {
        std::lock_guard lock(mutex_);
        seen_.clear();
        thread_.store(::gettid());
    }
    bool isWatched(uint32_t pid) const { return pid_t(pid) == thread_.load(); }
    void note(const QString &request)
    {
        std::lock_guard lock(mutex_);
        seen_.append(request);
    }
    // What the watched thread asked for, in order.
    QStringList seen() const
    {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        seen_.clear();
    }

private:
    std::atomic<pid_t> thread_ = 0;
    mutable std::mutex mutex_;
    QStringList seen_;
};

// The kernel's side of a file system a test serves itself: /dev/fuse mounted at a folder, and a
// thread that reads each request and hands it to the owner's handler, which answers through
// reply() (or later, or never), and hands what it does not serve itself to answerOthers(). The
// mount needs the right to mount (root) and /dev/fuse. The owner stops the connection before the
// members its handler uses go. Answers from any thread.
class FuseConnection {
public:
    using Handler = std::function<void(const fuse_in_header &in, const char *arg)>;

    FuseConnection() = default;
    ~FuseConnection() { stop(); }
    FuseConnection(const FuseConnection &) = delete;
    FuseConnection &operator=(const FuseConnection &) = delete;

    // Mounts at `mountPoint` (an empty folder) and serves; false where it cannot be mounted. The
    // start of the connection is answered here, every other request by the handler.
    bool mount(const QByteArray &mountPoint, const char *name, unsigned long flags, Handler handler)
    {
        mountPoint_ = mountPoint;
        handler_ = std::move(handler);
        // A real server, which the application looks at as it looks at a share.
        FileThreads::setProbingForTesting(true);
        fd_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fd_ < 0)
            return false;
        stopped_ = ::eventfd(0, EFD_CLOEXEC);
        const QByteArray options = "fd=" + QByteArray::number(fd_) + ",rootmode=40000,user_id=0,group_id=0,allow_other";
        if (::mount(name, mountPoint_.constData(), "fuse", flags, options.constData()) != 0) {
            ::close(fd_);
            ::close(stopped_);
            fd_ = -1;
            return false;
        }
        server_ = std::thread([this] { serve(); });
        return true;
    }

    bool mounted() const { return fd_ >= 0; }

    // Unmounts, ends the server and aborts the connection, whatever still uses it: the kernel
    // keeps a lazily unmounted file system while anything holds a file, a folder or a call on it
    // (a process whose thread waits on a request the server took cannot even be killed), so the
    // server does not wait for that. Closing the connection's only device aborts it, as its
    // abort file in /sys/fs/fuse/connections does: every call still waiting on it fails, and so
    // does every later one.
    void stop()
    {
        if (fd_ < 0)
            return;
        ::umount2(mountPoint_.constData(), MNT_DETACH);
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t signalled = ::write(stopped_, &one, sizeof one);
        server_.join();
        ::close(fd_);
        ::close(stopped_);
        fd_ = -1;
    }

    void reply(uint64_t unique, int error, const void *payload = nullptr, size_t size = 0) const
    {
        std::vector<char> out(sizeof(fuse_out_header) + size);
        fuse_out_header header{uint32_t(out.size()), error ? -error : 0, unique};
        std::memcpy(out.data(), &header, sizeof header);
        if (size)
            std::memcpy(out.data() + sizeof header, payload, size);
        [[maybe_unused]] const ssize_t written = ::write(fd_, out.data(), out.size());
    }

    // Adds one entry of a folder's listing to `out`; false when it would pass `limit` bytes.
    static bool appendEntry(std::vector<char> &out, size_t limit, const QByteArray &name, uint64_t ino, uint64_t offset,
                            uint32_t type)
    {
        std::vector<char> entry(FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + size_t(name.size())));
        fuse_dirent dirent{};
        dirent.ino = ino;
        dirent.off = offset;
        dirent.namelen = uint32_t(name.size());
        dirent.type = type;
        std::memcpy(entry.data(), &dirent, FUSE_NAME_OFFSET);
        std::memcpy(entry.data() + FUSE_NAME_OFFSET, name.constData(), size_t(name.size()));
        if (out.size() + entry.size() > limit)
            return false;
        out.insert(out.end(), entry.begin(), entry.end());
        return true;
    }

    // Answers a request as a file system that keeps nothing open would: a folder opens, a release
    // or a flush succeeds, a forget or an interrupt needs no answer, and the rest is not supported.
    void answerOthers(const fuse_in_header &in) const
    {
        switch (in.opcode) {
        case FUSE_OPENDIR: {
            fuse_open_out out{};
            return reply(in.unique, 0, &out, sizeof out);
        }
        case FUSE_RELEASE:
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

private:
    // Until stop() or the end of the connection.
    void serve()
    {
        std::vector<char> buffer(1 << 20);
        for (;;) {
            pollfd ready[2] = {{fd_, POLLIN, 0}, {stopped_, POLLIN, 0}};
            if (::poll(ready, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (ready[1].revents)
                return;
            const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
            if (n < 0 && (errno == EINTR || errno == ENOENT || errno == EAGAIN))
                continue;
            if (n < ssize_t(sizeof(fuse_in_header)))
                return;
            fuse_in_header in;
            std::memcpy(&in, buffer.data(), sizeof in);
            const char *arg = buffer.data() + sizeof in;
            if (in.opcode == FUSE_INIT)
                answerInit(in, arg);
            else
                handler_(in, arg);
        }
    }

    void answerInit(const fuse_in_header &in, const char *arg) const
    {
        fuse_init_in init;
        std::memcpy(&init, arg, sizeof(uint32_t) * 2);
        fuse_init_out out{};
        out.major = FUSE_KERNEL_VERSION;
        out.minor = std::min<uint32_t>(init.minor, FUSE_KERNEL_MINOR_VERSION);
        out.max_readahead = 65536;
        out.max_background = 16;
        out.congestion_threshold = 12;
        out.max_write = 65536;
        out.time_gran = 1;
        reply(in.unique, 0, &out, sizeof out);
    }

    QByteArray mountPoint_;
    Handler handler_;
    int fd_ = -1;
    int stopped_ = -1; // an eventfd, written by stop()
    std::thread server_;
};
