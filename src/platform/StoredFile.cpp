#include "platform/StoredFile.h"

#include "platform/MountTable.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace StoredFile {
namespace {

std::atomic<bool> hookSet = false;
std::mutex hookMutex;
std::function<void(const QString &)> beforeOpenHook;

void beforeOpen(const QString &path)
{
    if (!hookSet.load(std::memory_order_relaxed))
        return;
    std::lock_guard lock(hookMutex);
    if (beforeOpenHook)
        beforeOpenHook(path);
}

bool fail(QString *error, const QString &reason, const QString &path)
{
    if (error)
        *error = reason.arg(path);
    return false;
}

bool failWithErrno(QString *error, int number, const QString &path)
{
    return fail(error, QStringLiteral("%1: ") + qt_error_string(number), path);
}

// Whether the status is a regular file's; the device is asked about separately.
bool isRegular(const struct stat &status, QString *error, const QString &path)
{
    if (S_ISREG(status.st_mode))
        return true;
    return fail(error, QStringLiteral("%1 is not a regular file (a folder, a FIFO, a socket or a device)"), path);
}

bool isMadeUp(QString *error, const QString &path)
{
    return fail(error, QStringLiteral("%1 is made up by the system, not stored on a disk"), path);
}

// Whether the status is a regular file's on a device the kernel does not make up.
bool isStored(const struct stat &status, VirtualDevices &devices, QString *error, const QString &path)
{
    if (!isRegular(status, error, path))
        return false;
    if (devices.holds(status.st_dev))
        return isMadeUp(error, path);
    return true;
}

// Opens for reading without waiting for a writer (a FIFO put in place of the file opens at
// once, and is refused by the check that follows), and with no terminal taken over. A lease
// another process holds on the file refuses such an open: its holder has been told to give it
// up, and the open is made again, waiting for that as for a share that does not answer.
int openForReading(int folder, const char *name)
{
    int fd;
    do
        fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == EWOULDBLOCK) {
        do
            fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
        while (fd < 0 && errno == EINTR);
    }
    return fd;
}

// Reads that wait for the disk like any other, from here on.
void clearNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, 0);
}

} // namespace

Descriptor::~Descriptor()
{
    if (fd_ >= 0)
        ::close(fd_);
}

Descriptor &Descriptor::operator=(Descriptor &&other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Descriptor open(const QString &path, QString *error, VirtualDevices *devices)
{
    VirtualDevices own;
    VirtualDevices &virtualDevices = devices ? *devices : own;
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if (::stat(native.constData(), &status) != 0) {
        failWithErrno(error, errno, path);
        return {};
    }
    if (!isStored(status, virtualDevices, error, path))
        return {};
    beforeOpen(path);
    Descriptor file(openForReading(AT_FDCWD, native.constData()));
    if (!file.isOpen()) {
        failWithErrno(error, errno, path);
        return {};
    }
    // What was opened is what is read: the path may have named something else by then.
    if (::fstat(file.get(), &status) != 0) {
        failWithErrno(error, errno, path);
        return {};
    }
    if (!isStored(status, virtualDevices, error, path))
        return {};
    clearNonBlocking(file.get());
    return file;
}

Descriptor openIn(int folder, const char *name, QString *error)
{
    const QString path = error ? QFile::decodeName(name) : QString();
    Descriptor file(openForReading(folder, name));
    struct stat status {};
    if (!file.isOpen() || ::fstat(file.get(), &status) != 0) {
        failWithErrno(error, errno, path);
        return {};
    }
    if (!isRegular(status, error, path))
        return {};
    // Devices of major 0 are the ones a kernel file system may have (see VirtualDevices).
    if (major(status.st_dev) == 0) {
        struct stat folderStatus {};
        const bool onFoldersDevice = ::fstat(folder, &folderStatus) == 0 && folderStatus.st_dev == status.st_dev;
        if (!onFoldersDevice && VirtualDevices().holds(status.st_dev)) {
            isMadeUp(error, path);
            return {};
        }
    }
    clearNonBlocking(file.get());
    return file;
}

void setBeforeOpenForTesting(std::function<void(const QString &path)> hook)
{
    std::lock_guard lock(hookMutex);
    hookSet = bool(hook);
    beforeOpenHook = std::move(hook);
}

} // namespace StoredFile
