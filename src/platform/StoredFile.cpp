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

// The same for the entry `name` of the open folder, named through the process's link to it.
void beforeOpenIn(int folder, const char *name)
{
    if (hookSet.load(std::memory_order_relaxed))
        beforeOpen(QStringLiteral("/proc/self/fd/%1/").arg(folder) + QFile::decodeName(name));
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

// The file a path names, for a look at its status and a later open, without opening it: a FIFO
// reached so is not opened (a writer waiting on it stays waiting), nor a device.
int lookUp(int folder, const char *name)
{
    int fd;
    do
        fd = ::openat(folder, name, O_PATH | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens the file looked up as `found` for reading: that same file, whatever its path names by
// now, through the process's own link to it; with no terminal taken over. It is a regular file,
// so the open waits for no writer, only as long as its disk or share does, and for a lease another
// process holds on it to be given up.
Descriptor openForReading(const Descriptor &found, const QString &path, QString *error)
{
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(found.get());
    int fd;
    do
        fd = ::open(link.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        failWithErrno(error, errno, path);
    return Descriptor(fd);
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
    const Descriptor found(lookUp(AT_FDCWD, QFile::encodeName(path).constData()));
    struct stat status {};
    if (!found.isOpen() || ::fstat(found.get(), &status) != 0) {
        failWithErrno(error, errno, path);
        return {};
    }
    VirtualDevices own;
    if (!isStored(status, devices ? *devices : own, error, path))
        return {};
    beforeOpen(path);
    return openForReading(found, path, error);
}

Descriptor openIn(int folder, const char *name, QString *error)
{
    const QString path = error ? QFile::decodeName(name) : QString();
    const Descriptor found(lookUp(folder, name));
    struct stat status {};
    if (!found.isOpen() || ::fstat(found.get(), &status) != 0) {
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
    beforeOpenIn(folder, name);
    return openForReading(found, path, error);
}

void setBeforeOpenForTesting(std::function<void(const QString &path)> hook)
{
    std::lock_guard lock(hookMutex);
    hookSet = bool(hook);
    beforeOpenHook = std::move(hook);
}

} // namespace StoredFile
