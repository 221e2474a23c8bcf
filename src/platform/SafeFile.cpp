#include "platform/SafeFile.h"

#include "platform/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeFile {
namespace {

// The writes in progress, and whether holdWrites keeps new ones from starting.
std::mutex writesMutex;
std::condition_variable writesChanged;
int writesInProgress = 0;
bool writesHeld = false;

std::mutex faultMutex;
std::function<int(Step, const QString &)> faultHook;

int injectedFault(Step step, const QString &path)
{
    std::lock_guard lock(faultMutex);
    return faultHook ? faultHook(step, path) : 0;
}

// A link is followed: the file it points to is the one replaced, the link stays.
QString resolvedTarget(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = info.symLinkTarget();
        if (!target.isEmpty())
            return target;
    }
    return path;
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

const QString tempMarker = QStringLiteral(".tmp-");

// The name open() gives a new file: the target's name, the marker, the id of the process that
// writes it and a number in base 36 ("defaults.plist.tmp-4711-1x9z"), so that a clean-up in
// another process can tell whether the save may still be running.
QString tempName(const QString &target)
{
    return target + tempMarker + QString::number(::getpid()) + QLatin1Char('-')
        + QString::number(QRandomGenerator::global()->generate(), 36);
}

bool isBase36(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z');
    });
}

// What a new file's name says of its writer: nothing when it is not one of ours; its process id,
// or 0 for a name without one (written by an earlier version).
std::optional<qint64> tempWriter(const QString &name)
{
    const qsizetype marker = name.lastIndexOf(tempMarker);
    if (marker <= 0)
        return std::nullopt;
    const QStringView rest = QStringView(name).mid(marker + tempMarker.size());
    const qsizetype dash = rest.indexOf(QLatin1Char('-'));
    if (dash < 0)
        return isBase36(rest) ? std::optional<qint64>(0) : std::nullopt;
    bool number = false;
    const qint64 pid = rest.left(dash).toLongLong(&number);
    if (!number || pid <= 0 || !rest.left(dash).front().isDigit() || !isBase36(rest.mid(dash + 1)))
        return std::nullopt;
    return pid;
}

// Whether a process of that id runs on this machine (one we may not signal runs too).
bool isRunning(qint64 pid)
{
    return pid > 0 && pid <= std::numeric_limits<pid_t>::max() && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

} // namespace

bool Error::diskFull() const
{
    return code == ENOSPC || code == EDQUOT || code == EFBIG;
}

bool Error::readOnly() const
{
    return code == EROFS || code == EACCES || code == EPERM;
}

void setFaultForTesting(std::function<int(Step, const QString &)> fault)
{
    std::lock_guard lock(faultMutex);
    faultHook = std::move(fault);
}

Writer::Writer(QString path)
    : path_(resolvedTarget(path))
{
}

Writer::~Writer()
{
    discard();
}

bool Writer::fail(const QString &step, int code)
{
    if (!error_)
        error_ = Error{code, QStringLiteral("%1 %2: %3").arg(step, path_, QString::fromLocal8Bit(std::strerror(code)))};
    setErrorString(error_->message);
    return false;
}

bool Writer::open()
{
    if (fd_ >= 0 || error_)
        return false;
    {
        std::unique_lock lock(writesMutex);
        writesChanged.wait(lock, [] { return !writesHeld; });
        ++writesInProgress;
        counted_ = true;
    }
    if (const int fault = injectedFault(Step::Create, path_)) {
        endWrite();
        return fail(QStringLiteral("Cannot create a file beside"), fault);
    }
    // A name of our own beside the target, so that the rename stays on one file system.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        tempPath_ = tempName(path_);
        fd_ = ::open(encoded(tempPath_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST)
            break;
    }
    if (fd_ < 0) {
        const int code = errno;
        tempPath_.clear();
        endWrite();
        return fail(QStringLiteral("Cannot create a file beside"), code);
    }
    // A file that is replaced keeps its permissions.
    struct stat existing {};
    if (::stat(encoded(path_).constData(), &existing) == 0)
        ::fchmod(fd_, existing.st_mode & 07777);
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    return true;
}

qint64 Writer::readData(char *, qint64)
{
    return -1;
}

qint64 Writer::writeData(const char *data, qint64 size)
{
    if (fd_ < 0 || error_)
        return -1;
    if (const int fault = injectedFault(Step::Write, path_)) {
        fail(QStringLiteral("Cannot write"), fault);
        return -1;
    }
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, data + done, size_t(size - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("Cannot write"), errno);
            return -1;
        }
        if (n == 0) {
            fail(QStringLiteral("Cannot write"), ENOSPC);
            return -1;
        }
        done += n;
    }
    written_ += done;
    return done;
}

std::optional<Error> Writer::commit()
{
    if (fd_ < 0 && !error_)
        fail(QStringLiteral("Cannot write"), EBADF);
    if (error_) {
        discard();
        return error_;
    }
    const auto failed = [this](const QString &step, int code) {
        fail(step, code);
        discard();
        return error_;
    };
    if (const int fault = injectedFault(Step::Sync, path_))
        return failed(QStringLiteral("Cannot save"), fault);
    // Space that the file system only finds missing when the data goes to the disk shows here.
    if (::fsync(fd_) != 0)
        return failed(QStringLiteral("Cannot save"), errno);
    struct stat written {};
    if (::fstat(fd_, &written) != 0)
        return failed(QStringLiteral("Cannot save"), errno);
    if (qint64(written.st_size) != written_)
        return failed(QStringLiteral("Cannot save"), EIO);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        const int code = errno;
        return failed(QStringLiteral("Cannot save"), code);
    }
    if (const int fault = injectedFault(Step::Rename, path_))
        return failed(QStringLiteral("Cannot replace"), fault);
    if (::rename(encoded(tempPath_).constData(), encoded(path_).constData()) != 0)
        return failed(QStringLiteral("Cannot replace"), errno);
    tempPath_.clear();
    QIODevice::close();
    // The new name reaches the disk too (best effort: some file systems refuse a folder's sync).
    const int folder = ::open(encoded(QFileInfo(path_).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    endWrite();
    return std::nullopt;
}

void Writer::endWrite()
{
    if (!counted_)
        return;
    counted_ = false;
    std::lock_guard lock(writesMutex);
    --writesInProgress;
    writesChanged.notify_all();
}

void Writer::discard()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.isEmpty()) {
        ::unlink(encoded(tempPath_).constData());
        tempPath_.clear();
    }
    if (isOpen())
        QIODevice::close();
    endWrite();
}

void holdWrites()
{
    std::unique_lock lock(writesMutex);
    writesHeld = true;
    writesChanged.wait(lock, [] { return writesInProgress == 0; });
}

std::optional<Error> write(const QString &path, const QByteArray &bytes)
{
    Writer writer(path);
    if (writer.open())
        writer.write(bytes);
    return writer.commit();
}

void removeLeftovers(const QString &folder, const QDateTime &unchangedSince)
{
    // Links are not followed: what a link names is not a file of ours.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &entry : entries) {
        // A save whose process still runs is never cut short, whatever the clock says.
        const std::optional<qint64> writer = tempWriter(entry.fileName());
        if (!writer || entry.lastModified() >= unchangedSince || isRunning(*writer))
            continue;
        if (::unlink(encoded(entry.filePath()).constData()) == 0 || errno == ENOENT)
            continue;
        const int code = errno;
        qCWarning(lcPlatform).noquote() << QStringLiteral("Cannot remove %1, left by an unfinished save: %2")
                                               .arg(entry.filePath(), QString::fromLocal8Bit(std::strerror(code)));
    }
}

} // namespace SafeFile
