#include "platform/SafeFile.h"

#include "platform/Logging.h"
#include "platform/SingleInstance.h"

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
#include <set>
#include <utility>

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
// The writes under way, each from its construction (aWriteIsStalled).
std::set<const Writer *> writesUnderWay;
// Whose writes the thread starts (WritesOf).
thread_local const void *writesOwner = nullptr;

qint64 now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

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
// A record of a remembered write: "<pid>-<letters and digits>.target", holding the target's path.
const QString recordSuffix = QStringLiteral(".target");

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

// "<pid>-<letters and digits>": the process id; 0 for "<letters and digits>" alone (a name an
// earlier version gave); nothing for anything else.
std::optional<qint64> writerIn(QStringView rest)
{
    const qsizetype dash = rest.indexOf(QLatin1Char('-'));
    if (dash < 0)
        return isBase36(rest) ? std::optional<qint64>(0) : std::nullopt;
    bool number = false;
    const qint64 pid = rest.left(dash).toLongLong(&number);
    if (!number || pid <= 0 || !rest.left(dash).front().isDigit() || !isBase36(rest.mid(dash + 1)))
        return std::nullopt;
    return pid;
}

struct TempFile {
    QStringView target; // the name of the file it was to replace
    qint64 writer;      // the process that wrote it, or 0
};

// What a new file's name says of its writer: nothing when it is not one of ours.
std::optional<TempFile> tempFile(QStringView name)
{
    const qsizetype marker = name.lastIndexOf(tempMarker);
    if (marker <= 0)
        return std::nullopt;
    const std::optional<qint64> writer = writerIn(name.mid(marker + tempMarker.size()));
    if (!writer)
        return std::nullopt;
    return TempFile{name.left(marker), *writer};
}

// Whether a process of that id runs on this machine (one we may not signal runs too). One the
// kernel still keeps but that will never run again (ended but for a thread waiting on a share that
// stopped answering, or being killed) writes nothing more: it counts as gone, as it does for the
// settings' lock.
bool isRunning(qint64 pid)
{
    return pid > 0 && pid <= std::numeric_limits<pid_t>::max() && (::kill(pid_t(pid), 0) == 0 || errno == EPERM)
        && !SingleInstance::neverAnswers(pid);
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

WritesOf::WritesOf(const void *owner)
    : previous_(std::exchange(writesOwner, owner))
{
}

WritesOf::~WritesOf()
{
    writesOwner = previous_;
}

Writer::Writer(QString path)
    : owner_(writesOwner)
{
    // Under way from here: the look-up of the target may wait already.
    stepped();
    {
        std::lock_guard lock(writesMutex);
        writesUnderWay.insert(this);
        listed_ = true;
    }
    path_ = resolvedTarget(path);
    stepped();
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

void Writer::rememberIn(QString records)
{
    records_ = std::move(records);
}

bool Writer::open()
{
    if (fd_ >= 0 || error_)
        return false;
    {
        // The process ends: no new file is made.
        std::unique_lock lock(writesMutex);
        writesChanged.wait(lock, [] { return !writesHeld; });
    }
    if (const int fault = injectedFault(Step::Create, path_))
        return fail(QStringLiteral("Cannot create a file beside"), fault);
    if (!records_.isEmpty()) {
        // Named after this process, as the new file is: a record of a process that runs is left alone.
        const QString record = records_ + QLatin1Char('/') + QString::number(::getpid()) + QLatin1Char('-')
            + QString::number(QRandomGenerator::global()->generate(), 36) + recordSuffix;
        if (!QDir().mkpath(records_))
            qCWarning(lcPlatform).noquote() << QStringLiteral("Cannot create the folder %1: the write to %2 is not remembered").arg(records_, path_);
        else if (const std::optional<Error> error = SafeFile::write(record, encoded(QFileInfo(path_).absoluteFilePath())))
            qCWarning(lcPlatform).noquote() << QStringLiteral("The write to %1 is not remembered: %2").arg(path_, error->message);
        else
            record_ = record;
    }
    // A name of our own beside the target, so that the rename stays on one file system.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        tempPath_ = tempName(path_);
        fd_ = ::open(encoded(tempPath_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST)
            break;
    }
    stepped();
    if (fd_ < 0) {
        const int code = errno;
        tempPath_.clear();
        forget();
        return fail(QStringLiteral("Cannot create a file beside"), code);
    }
    {
        // Counted once there is a file to finish. Should the process have begun to end
        // meanwhile, the write goes no further: its new file is left for the next start.
        std::unique_lock lock(writesMutex);
        writesChanged.wait(lock, [] { return !writesHeld; });
        ++writesInProgress;
        counted_ = true;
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
        stepped();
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
    stepped();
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
    stepped();
    if (const int fault = injectedFault(Step::Rename, path_))
        return failed(QStringLiteral("Cannot replace"), fault);
    if (::rename(encoded(tempPath_).constData(), encoded(path_).constData()) != 0)
        return failed(QStringLiteral("Cannot replace"), errno);
    stepped();
    tempPath_.clear();
    forget();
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

void Writer::stepped()
{
    lastStep_.store(now(), std::memory_order_relaxed);
}

void Writer::endWrite()
{
    if (!counted_ && !listed_)
        return;
    std::lock_guard lock(writesMutex);
    if (listed_)
        writesUnderWay.erase(this);
    listed_ = false;
    if (!counted_)
        return;
    counted_ = false;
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
    forget();
    if (isOpen())
        QIODevice::close();
    endWrite();
}

void Writer::forget()
{
    if (record_.isEmpty())
        return;
    if (::unlink(encoded(record_).constData()) != 0 && errno != ENOENT) {
        const int code = errno;
        qCWarning(lcPlatform).noquote() << QStringLiteral("Cannot remove %1: %2").arg(record_, QString::fromLocal8Bit(std::strerror(code)));
    }
    record_.clear();
}

bool aWriteIsStalled(const void *owner, std::chrono::milliseconds patience)
{
    const qint64 since = now() - std::chrono::duration_cast<std::chrono::nanoseconds>(patience).count();
    std::lock_guard lock(writesMutex);
    return std::any_of(writesUnderWay.begin(), writesUnderWay.end(), [owner, since](const Writer *writer) {
        return writer->owner_ == owner && writer->lastStep_.load(std::memory_order_relaxed) < since;
    });
}

bool holdWrites(std::chrono::milliseconds patience)
{
    std::unique_lock lock(writesMutex);
    writesHeld = true;
    return writesChanged.wait_for(lock, patience, [] { return writesInProgress == 0; });
}

std::optional<Error> write(const QString &path, const QByteArray &bytes, const QString &records)
{
    Writer writer(path);
    if (!records.isEmpty())
        writer.rememberIn(records);
    if (writer.open())
        writer.write(bytes);
    return writer.commit();
}

namespace {

void removeLeftover(const QString &path)
{
    if (::unlink(encoded(path).constData()) == 0 || errno == ENOENT)
        return;
    const int code = errno;
    qCWarning(lcPlatform).noquote()
        << QStringLiteral("Cannot remove %1, left by an unfinished save: %2").arg(path, QString::fromLocal8Bit(std::strerror(code)));
}

// The regular files of the folder that writes left (links are not followed: what a link names is
// not a file of ours) whose writer is not running, last changed before unchangedSince and taken
// by `ours`. A save whose process still runs is never cut short, whatever the clock says.
void removeLeftoversIn(const QString &folder, const QDateTime &unchangedSince, const std::function<bool(const TempFile &)> &ours)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        const std::optional<TempFile> temp = tempFile(name);
        if (temp && ours(*temp) && entry.lastModified() < unchangedSince && !isRunning(temp->writer))
            removeLeftover(entry.filePath());
    }
}

} // namespace

void removeLeftovers(const QString &folder, const QDateTime &unchangedSince)
{
    removeLeftoversIn(folder, unchangedSince, [](const TempFile &) { return true; });
}

void removeRememberedLeftovers(const QString &records, const QDateTime &unchangedSince)
{
    removeLeftovers(records, unchangedSince);
    const QFileInfoList entries = QDir(records).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (!name.endsWith(recordSuffix))
            continue;
        const std::optional<qint64> writer = writerIn(QStringView(name).chopped(recordSuffix.size()));
        // A write running now, in this process or another, is left alone.
        if (!writer || *writer == 0 || isRunning(*writer))
            continue;
        QFile record(entry.filePath());
        const QString target = record.open(QIODevice::ReadOnly) ? QFile::decodeName(record.readAll()) : QString();
        if (!target.isEmpty()) {
            const QFileInfo targetInfo(target);
            const QString targetName = targetInfo.fileName();
            // Only the new files that process made for that target.
            removeLeftoversIn(targetInfo.absolutePath(), unchangedSince, [&](const TempFile &temp) {
                return temp.writer == *writer && temp.target == targetName;
            });
        }
        removeLeftover(entry.filePath());
    }
}

} // namespace SafeFile
