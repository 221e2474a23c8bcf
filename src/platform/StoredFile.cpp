#include "platform/StoredFile.h"

#include "platform/Logging.h"
#include "platform/MountTable.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <ctime>
#include <mutex>

#include <fcntl.h>
#include <pthread.h>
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

// The process's folder of links to its open files (/proc/self/fd), opened once and kept: a file
// found is opened again through it by its number alone, with no walk of the path to the folder
// at every open. Without it (no /proc, as in a chroot or a small container) files are opened
// again by their names instead, which a line on standard error says once.
constexpr int notOpenedYet = -2;
constexpr int missing = -1;
std::mutex linksMutex;
std::atomic<int> linksFolder = notOpenedYet;
QByteArray linksPath = "/proc/self/fd"; // guarded by linksMutex

// A child made by fork() that does not replace its program has its own descriptors: the folder
// kept names its parent's, so the child opens its own on first use.
void forgetLinksFolderInChild()
{
    const int kept = linksFolder.exchange(notOpenedYet);
    if (kept >= 0)
        ::close(kept);
}

// The kept folder of the process's links to its open files, opened on first use; `missing`
// when there is none.
int processLinks()
{
    const int kept = linksFolder.load(std::memory_order_acquire);
    if (kept != notOpenedYet)
        return kept;
    std::lock_guard lock(linksMutex);
    int fd = linksFolder.load(std::memory_order_relaxed);
    if (fd != notOpenedYet)
        return fd;
    static std::once_flag registered;
    std::call_once(registered, [] { ::pthread_atfork(nullptr, nullptr, &forgetLinksFolderInChild); });
    do
        fd = ::open(linksPath.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const QString reason = qt_error_string(errno);
        qCWarning(lcPlatform).noquote()
            << QStringLiteral("%1 cannot be opened (%2): each file read is opened again by its name and checked to be "
                              "the file looked at")
                   .arg(QFile::decodeName(linksPath), reason);
        fd = missing;
    }
    linksFolder.store(fd, std::memory_order_release);
    return fd;
}

// A file found for a look at its status and a later open, without being opened: a FIFO reached so
// is not opened (a writer waiting on it stays waiting), nor a device. Without the process's links
// to its open files, also the folder it is an entry of and its name there, that entry no link:
// each link at the end of the path is followed here, one at a time, so that the open by that
// name can refuse a link put there meanwhile.
struct Found {
    Descriptor file;
    int folder = AT_FDCWD;
    Descriptor ownFolder; // `folder`, when opened here
    QByteArray name;
};

// The look through the process's links: the kernel follows the path's links.
Found lookUp(int folder, const char *name)
{
    int fd;
    do
        fd = ::openat(folder, name, O_PATH | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    Found found;
    found.file = Descriptor(fd);
    return found;
}

// The look by name, its status in *status. Not found (errno set) when a step fails.
Found lookUpEntry(int folder, QByteArray name, struct stat *status)
{
    constexpr int linksFollowed = 40; // as many as the kernel follows in a path
    Found found;
    found.folder = folder;
    for (int link = 0; link <= linksFollowed; ++link) {
        const qsizetype slash = name.lastIndexOf('/');
        if (slash >= 0) {
            const QByteArray folderPath = slash == 0 ? QByteArrayLiteral("/") : name.left(slash);
            int fd;
            do
                fd = ::openat(found.folder, folderPath.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            while (fd < 0 && errno == EINTR);
            if (fd < 0)
                return {};
            found.ownFolder = Descriptor(fd);
            found.folder = fd;
            name = name.mid(slash + 1);
        }
        if (name.isEmpty())
            name = QByteArrayLiteral("."); // a path that ends in '/' names a folder, refused as one
        int fd;
        do
            fd = ::openat(found.folder, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        found.file = Descriptor(fd);
        if (fd < 0 || ::fstat(fd, status) != 0)
            return {};
        if (!S_ISLNK(status->st_mode)) {
            found.name = std::move(name);
            return found;
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlinkat(fd, "", target, sizeof target);
        if (length < 0)
            return {};
        if (size_t(length) >= sizeof target) {
            errno = ENAMETOOLONG;
            return {};
        }
        name = QByteArray(target, length);
    }
    errno = ELOOP;
    return {};
}

// Opens the file looked up for reading: that same file, whatever its path names by now, through
// the process's link to it; with no terminal taken over. It is a regular file, so the open waits
// for no writer, only as long as its disk or share does, and for a lease another process holds on
// it to be given up.
Descriptor openForReading(const Found &found, int links, const QString &path, QString *error)
{
    char number[16] = {};
    std::to_chars(number, number + sizeof number - 1, found.file.get());
    int fd;
    do
        fd = ::openat(links, number, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        failWithErrno(error, errno, path);
    return Descriptor(fd);
}

// The same without the process's links: the entry found is opened again by its name in its
// folder, no link followed, and kept only when it is the file looked at (`looked`); a file put at
// that name meanwhile is refused. The open does not wait for a writer, so a FIFO put there is
// opened and closed at once (a writer waiting on it then goes on, to a closed end: only the
// process's links keep it waiting). A lease another process holds on the file is waited for as
// above: each open asks for it to be given up.
Descriptor openEntryForReading(const Found &found, const struct stat &looked, const QString &path, QString *error)
{
    int fd;
    for (;;) {
        fd = ::openat(found.folder, found.name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
        if (fd >= 0 || (errno != EINTR && errno != EWOULDBLOCK))
            break;
        if (errno == EWOULDBLOCK) {
            const timespec pause{0, 10'000'000};
            ::nanosleep(&pause, nullptr);
        }
    }
    const auto replaced = [&] {
        fail(error, QStringLiteral("%1 was replaced while it was opened"), path);
        return Descriptor();
    };
    if (fd < 0) {
        if (errno == ELOOP) // a link put at the name
            return replaced();
        failWithErrno(error, errno, path);
        return {};
    }
    Descriptor opened(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        failWithErrno(error, errno, path);
        return {};
    }
    if (status.st_dev != looked.st_dev || status.st_ino != looked.st_ino || !S_ISREG(status.st_mode))
        return replaced();
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        failWithErrno(error, errno, path);
        return {};
    }
    return opened;
}

// Looks up the entry `name` of `folder` (a path, for AT_FDCWD), its status in *status; not found
// with the reason in *error when that fails.
Found find(int folder, const char *name, int links, struct stat *status, QString *error, const QString &path)
{
    Found found = links >= 0 ? lookUp(folder, name) : lookUpEntry(folder, name, status);
    if (!found.file.isOpen() || (links >= 0 && ::fstat(found.file.get(), status) != 0)) {
        failWithErrno(error, errno, path);
        return {};
    }
    return found;
}

Descriptor openFound(const Found &found, int links, const struct stat &status, const QString &path, QString *error)
{
    return links >= 0 ? openForReading(found, links, path, error) : openEntryForReading(found, status, path, error);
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
    const int links = processLinks();
    struct stat status {};
    const Found found = find(AT_FDCWD, QFile::encodeName(path).constData(), links, &status, error, path);
    if (!found.file.isOpen())
        return {};
    VirtualDevices own;
    if (!isStored(status, devices ? *devices : own, error, path))
        return {};
    beforeOpen(path);
    return openFound(found, links, status, path, error);
}

Descriptor openIn(int folder, const char *name, QString *error)
{
    const QString path = error ? QFile::decodeName(name) : QString();
    const int links = processLinks();
    struct stat status {};
    const Found found = find(folder, name, links, &status, error, path);
    if (!found.file.isOpen())
        return {};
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
    return openFound(found, links, status, path, error);
}

void setBeforeOpenForTesting(std::function<void(const QString &path)> hook)
{
    std::lock_guard lock(hookMutex);
    hookSet = bool(hook);
    beforeOpenHook = std::move(hook);
}

void setProcessLinksForTesting(const QString &folder)
{
    std::lock_guard lock(linksMutex);
    const int kept = linksFolder.exchange(notOpenedYet);
    if (kept >= 0)
        ::close(kept);
    linksPath = folder.isEmpty() ? QByteArrayLiteral("/proc/self/fd") : QFile::encodeName(folder);
}

} // namespace StoredFile
