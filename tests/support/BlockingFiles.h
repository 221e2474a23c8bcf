#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <iterator>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

// Whether the call returns within the time while nothing writes to the FIFO at `fifo`: an open
// or a read of it waits for a writer. A call still waiting then is let go (the FIFO's writing end
// is opened and closed, which ends its reads) before this returns, so a test never hangs on one.
inline bool endsWithoutAWriter(const QString &fifo, const std::function<void()> &call, int timeoutMs = 10000)
{
    std::future<void> done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready)
        return true;
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
    }
    return false;
}

// Regular files on a disk whose opens by another process wait, as on a network share that
// stopped answering: this process holds a write lease on each, and the kernel holds an open by
// another process until the lease is given up (at the end of this object), or by itself after
// /proc/sys/fs/lease-break-time seconds. One object at a time.
class LeasedFiles {
public:
    explicit LeasedFiles(const QStringList &paths)
    {
        struct sigaction action {};
        action.sa_sigaction = [](int, siginfo_t *info, void *) {
            if (info->si_fd >= 0 && info->si_fd < int(std::size(waited)))
                waited[info->si_fd].store(true);
        };
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal(), &action, &previous_);
        for (const QString &path : paths) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || fd >= int(std::size(waited)) || ::fcntl(fd, F_SETSIG, signal()) != 0
                || ::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
                held_ = false;
                if (fd >= 0)
                    ::close(fd);
                continue;
            }
            waited[fd].store(false);
            fds_.push_back(fd);
        }
    }
    ~LeasedFiles()
    {
        for (const int fd : fds_) {
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
            ::close(fd);
        }
        ::sigaction(signal(), &previous_, nullptr);
    }
    LeasedFiles(const LeasedFiles &) = delete;
    LeasedFiles &operator=(const LeasedFiles &) = delete;

    // Whether every file is leased (the file system may not allow leases).
    bool held() const { return held_; }
    // Whether an open waits on every file.
    bool allWaitedOn() const
    {
        for (const int fd : fds_) {
            if (!waited[fd].load())
                return false;
        }
        return true;
    }

private:
    // The kernel signals the holder when an open waits on a lease; a real-time signal, since two
    // of these at once must both arrive.
    static int signal() { return SIGRTMIN + 4; }
    // By file descriptor: an open waits on the lease (the kernel signals the holder).
    static inline std::atomic<bool> waited[1024];
    std::vector<int> fds_;
    struct sigaction previous_ {};
    bool held_ = true;
};
