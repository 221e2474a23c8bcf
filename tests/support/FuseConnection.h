#pragma once

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/fuse.h>
#include <sys/mount.h>
#include <unistd.h>

// The kernel's side of a file system a test serves itself: /dev/fuse mounted at a folder, and a
// thread that reads each request and hands it to the owner's handler, which answers through
// reply() (or later, or never). The mount needs the right to mount (root) and /dev/fuse. The
// owner stops the connection before the members its handler uses go. Answers from any thread.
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
        fd_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fd_ < 0)
            return false;
        const QByteArray options = "fd=" + QByteArray::number(fd_) + ",rootmode=40000,user_id=0,group_id=0,allow_other";
        if (::mount(name, mountPoint_.constData(), "fuse", flags, options.constData()) != 0) {
            ::close(fd_);
            fd_ = -1;
            return false;
        }
        server_ = std::thread([this] { serve(); });
        return true;
    }

    bool mounted() const { return fd_ >= 0; }

    // Unmounts: once the kernel lets the connection go the server ends. Waits for it.
    void stop()
    {
        if (fd_ < 0)
            return;
        ::umount2(mountPoint_.constData(), MNT_DETACH);
        server_.join();
        ::close(fd_);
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

private:
    void serve()
    {
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
            if (n < 0 && (errno == EINTR || errno == ENOENT))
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
    std::thread server_;
};
