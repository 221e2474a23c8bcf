#include "platform/SingleInstance.h"

#include "platform/AppPaths.h"
#include "platform/Logging.h"
#include "platform/QuitDeadline.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kActivate = QByteArrayLiteral("activate\n");
const QByteArray kAcknowledge = QByteArrayLiteral("ok\n");
// How long a start waits for the instance that holds the lock to answer or to end. One in its quit
// answers no more, and ends within its watchdog's ten seconds (QuitDeadline) and the few it waits
// for a write under way; one still starting answers once its window is up. Either gets more.
constexpr int kHolderWaitMs = 20000;
constexpr int kRetryPauseMs = 50;
// A running instance answers well within this; a start that has had no answer by then says that
// it waits.
constexpr int kQuietMs = 200;

// The primaries whose locks the watchdog lets go of (SingleInstance::letGoOfAll).
std::mutex listedMutex;
std::vector<SingleInstance *> listed;

// Where the kernel's table of processes is read: /proc, or a test's folder.
QString &processTable()
{
    static QString folder = QStringLiteral("/proc");
    return folder;
}

bool hasProcessTable()
{
    return QFileInfo::exists(processTable() + QStringLiteral("/self/status"));
}

// Whether a process of that number runs (or is kept by the kernel): one of another user's counts.
bool processExists(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// The file's inode, for the kernel's lists of locks (which name the device by its own numbers).
std::optional<quint64> inodeOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return quint64(info.st_ino);
}

// Whether a line of the kernel's lists of locks is a flock on that inode: "1: FLOCK  ADVISORY
// WRITE <pid> <major>:<minor>:<inode> 0 EOF", with "->" after the number for one that waits.
bool isFlockOn(const QByteArray &line, quint64 inode)
{
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 6 || fields[1] != "FLOCK")
        return false;
    const QByteArray &file = fields[5];
    return file.mid(file.lastIndexOf(':') + 1).toULongLong() == inode;
}

// The processes that hold a flock on the file now: every process that has a descriptor of the
// open file the lock was taken on, whichever took it (a child that inherited it holds it as
// well). Read from each process's descriptors (/proc/<pid>/fdinfo), as the kernel's list of
// locks names only the process that took it, ended or not. Those of another user are not seen.
QList<qint64> flockHolders(const QString &path)
{
    QList<qint64> holders;
    const std::optional<quint64> inode = inodeOf(path);
    if (!inode)
        return holders;
    const QString table = processTable();
    for (const QString &process : QDir(table).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isNumber = false;
        const qint64 pid = process.toLongLong(&isNumber);
        if (!isNumber || pid == qint64(::getpid()))
            continue;
        const QString descriptors = table + u'/' + process + QStringLiteral("/fdinfo");
        for (const QString &descriptor : QDir(descriptors).entryList(QDir::Files)) {
            QFile info(descriptors + u'/' + descriptor);
            if (!info.open(QIODevice::ReadOnly))
                continue;
            bool holds = false;
            for (const QByteArray &line : info.readAll().split('\n'))
                holds = holds || (line.startsWith("lock:") && isFlockOn(line.mid(5), *inode));
            if (holds) {
                holders.append(pid);
                break;
            }
        }
    }
    return holders;
}

// Names what holds the lock on the file, which the lock file says process pid took (0: not
// said), for a start that ends: that process while it exists; else, as it has ended, the
// processes that hold the lock in its place (a child that inherited the descriptor, say), when
// the process table tells them.
QString holderOf(const QString &path, qint64 pid)
{
    if (processExists(pid)) {
        if (hasProcessTable())
            return QStringLiteral("process %1").arg(pid);
        return QStringLiteral("process %1, which may never answer: without /proc it cannot be told whether it has ended but "
                              "for a thread the kernel keeps in a wait (on a share that stopped answering, say)")
            .arg(pid);
    }
    const QString ended = pid > 0 ? QStringLiteral("process %1, which took the lock, has ended").arg(pid) : QString();
    const auto withEnded = [&](const QString &said) { return ended.isEmpty() ? said : QStringLiteral("%1 (%2)").arg(said, ended); };
    if (!hasProcessTable())
        return withEnded(QStringLiteral("a process that cannot be told without /proc"));
    QStringList named;
    for (const qint64 holder : flockHolders(path)) {
        QFile command(processTable() + QStringLiteral("/%1/comm").arg(holder));
        const QByteArray name = command.open(QIODevice::ReadOnly) ? command.readAll().trimmed() : QByteArray();
        named.append(name.isEmpty() ? QStringLiteral("process %1").arg(holder)
                                    : QStringLiteral("process %1 (%2)").arg(holder).arg(QString::fromLocal8Bit(name)));
    }
    if (named.isEmpty())
        return withEnded(QStringLiteral("a process this user cannot see"));
    if (ended.isEmpty())
        return named.join(QStringLiteral(", "));
    return QStringLiteral("%1, which keeps a descriptor of it open (a child it started, say), while %2")
        .arg(named.join(QStringLiteral(", ")), ended);
}

} // namespace

void SingleInstance::setProcessTableForTesting(const QString &folder)
{
    processTable() = folder.isEmpty() ? QStringLiteral("/proc") : folder;
}

SingleInstance::SingleInstance(QString runtimeFolder, QString settingsFolder, QObject *parent)
    : QObject(parent)
    , folder_(std::move(runtimeFolder))
    , settingsFolder_(std::move(settingsFolder))
    , lock_(lockPath())
    , settingsLock_(settingsLockPath())
{
    // Only a lock whose process is gone is stale, however old it is.
    lock_.setStaleLockTime(0);
    settingsLock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (listed_) {
        // Waits for good once the watchdog has let go of the locks: the process ends then, and
        // the lock files, which a next start may have made again meanwhile, stay as they are.
        std::lock_guard lock(listedMutex);
        listed.erase(std::find(listed.begin(), listed.end(), this));
    }
    if (server_)
        server_->close();
    if (settingsFolderLock_ >= 0)
        ::close(settingsFolderLock_);
}

bool SingleInstance::guardsSettings() const
{
    return settingsLock_.isLocked() || settingsFolderLock_ >= 0;
}

QString SingleInstance::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString SingleInstance::lockPath() const
{
    return folder_ + QLatin1Char('/') + QLatin1String(AppPaths::folderName) + QStringLiteral(".lock");
}

QString SingleInstance::socketPath() const
{
    return folder_ + QLatin1Char('/') + QLatin1String(AppPaths::folderName) + QStringLiteral(".socket");
}

QString SingleInstance::settingsLockPath() const
{
    return settingsFolder_ + QStringLiteral("/defaults.plist.lock");
}

SingleInstance::Role SingleInstance::start()
{
    bool sessionLocked = false;
    if (folder_.isEmpty()) {
        qCWarning(lcPlatform).noquote() << QStringLiteral("No runtime folder: a running instance cannot be asked to come to the front.");
    } else if (lock_.tryLock(0) || takeOverFromEnded(lock_, lockPath())) {
        // tryLock removes a stale lock (its process is gone) and takes the lock.
        sessionLocked = true;
    } else if (lock_.error() == QLockFile::LockFailedError) {
        // The instance that holds the lock runs, starts, or is in its quit: it answers, or its
        // lock is free once it has ended.
        const Holder holder = waitForHolder();
        if (holder == Holder::answered) {
            handedOver_ = true;
            return Role::Secondary;
        }
        if (holder == Holder::neither) {
            qint64 pid = 0;
            QString host;
            QString app;
            lock_.getLockInfo(&pid, &host, &app);
            if (processExists(pid))
                qCWarning(lcPlatform).noquote()
                    << QStringLiteral("PLIM Browser is already running (%1) but did not answer.").arg(holderOf(lockPath(), pid));
            else
                qCWarning(lcPlatform).noquote()
                    << QStringLiteral("%1 is held by %2, and nothing answered; this start ends.")
                           .arg(lockPath(), holderOf(lockPath(), pid));
            return Role::Secondary;
        }
        sessionLocked = true;
    } else {
        qCWarning(lcPlatform).noquote()
            << QStringLiteral("Cannot create %1: another running instance cannot be detected.").arg(lockPath());
    }
    // Checked after the session's lock, so that a start handed over above makes no file of ours.
    const std::optional<Role> settings = guardSettings();
    if (settings)
        return *settings;
    if (!sessionLocked) {
        holdUntilEnd();
        return guardsSettings() ? Role::Primary : Role::Unguarded;
    }
    // The socket of a killed instance may still be there; the lock makes it ours to replace.
    QLocalServer::removeServer(socketPath());
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath()))
        qCWarning(lcPlatform).noquote()
            << QStringLiteral("Cannot listen on %1: %2").arg(socketPath(), server_->errorString());
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    holdUntilEnd();
    return Role::Primary;
}

void SingleInstance::holdUntilEnd()
{
    std::lock_guard lock(listedMutex);
    if (lock_.isLocked())
        heldFiles_.push_back(QFile::encodeName(lockPath()));
    if (settingsLock_.isLocked())
        heldFiles_.push_back(QFile::encodeName(settingsLockPath()));
    if (server_ && server_->isListening()) {
        heldFiles_.push_back(QFile::encodeName(socketPath()));
        heldDescriptors_.push_back(int(server_->socketDescriptor()));
    }
    if (settingsFolderLock_ >= 0)
        heldDescriptors_.push_back(settingsFolderLock_);
    listed.push_back(this);
    listed_ = true;
    QuitDeadline::setLetGo(&SingleInstance::letGoOfAll);
}

void SingleInstance::letGoOfAll()
{
    // Never unlocked: the process ends next, and an instance destroyed meanwhile must not remove
    // the lock files of a start that has made them again.
    listedMutex.lock();
    for (const SingleInstance *instance : listed) {
        // Removed, a lock file is free to make again; closed, the folder's lock is free.
        for (const QByteArray &file : instance->heldFiles_)
            ::unlink(file.constData());
        for (const int descriptor : instance->heldDescriptors_)
            ::close(descriptor);
    }
}

std::optional<QString> SingleInstance::neverAnswers(qint64 pid)
{
    if (pid <= 0 || pid == qint64(::getpid()))
        return std::nullopt;
    QFile status(processTable() + QStringLiteral("/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The state of its main thread, which answers; the signals waiting for it or for the process.
    char state = 0;
    quint64 pending = 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("State:") && line.size() > 7)
            state = line.mid(6).trimmed().front();
        else if (line.startsWith("SigPnd:") || line.startsWith("ShdPnd:"))
            pending |= line.mid(7).trimmed().toULongLong(nullptr, 16);
    }
    if (state == 'Z' || state == 'X') {
        // The main thread is listed until the last thread has ended.
        const qsizetype others = QDir(processTable() + QStringLiteral("/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() - 1;
        if (others == 1)
            return QStringLiteral("has ended but for a thread the kernel keeps in a wait (on a share that stopped answering, say)");
        if (others > 1)
            return QStringLiteral("has ended but for %1 threads the kernel keeps in a wait (on a share that stopped answering, say)").arg(others);
        return QStringLiteral("has ended, and is not collected yet");
    }
    // Killed, it ends once each thread has left the kernel, which one waiting on a share that
    // stopped answering may never do.
    if ((pending >> (SIGKILL - 1)) & 1)
        return QStringLiteral("is being killed, and waits in the kernel (on a share that stopped answering, say)");
    return std::nullopt;
}

bool SingleInstance::takeOverFromEnded(QLockFile &lock, const QString &path)
{
    qint64 pid = 0;
    QString host;
    QString app;
    if (!lock.getLockInfo(&pid, &host, &app) || host != QSysInfo::machineHostName())
        return false;
    const std::optional<QString> why = neverAnswers(pid);
    if (!why)
        return false;
    {
        // Two starts that find it so remove it one after the other, each only while it still
        // names that process: the later one finds the lock of the first. Qt's removal of a lock
        // whose process is gone takes the same guard.
        QLockFile guard(path + QStringLiteral(".rmlock"));
        if (!guard.tryLock(0))
            return false;
        qint64 still = 0;
        if (!lock.getLockInfo(&still, &host, &app) || still != pid)
            return false;
        // Its process may keep its descriptor, and the lock on it, for good.
        if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
            return false;
    }
    if (!lock.tryLock(0))
        return false;
    // Once for each process: it holds all of them.
    if (std::exchange(toldEnded_, pid) != pid) {
        qCWarning(lcPlatform).noquote()
            << QStringLiteral("PLIM Browser's process %1 holds %2 but can never answer: it %3. This start takes its place.")
                   .arg(pid)
                   .arg(path, *why);
    }
    return true;
}

bool SingleInstance::folderHeldByEnded(const QString &folder)
{
    const std::optional<quint64> inode = inodeOf(folder);
    if (!inode)
        return false;
    QFile locks(processTable() + QStringLiteral("/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    // The device is left aside: the kernel's may differ from the one stat gives (a btrfs
    // subvolume), and only a holder that can never answer counts.
    for (const QByteArray &line : locks.readAll().split('\n')) {
        if (!isFlockOn(line, *inode))
            continue;
        const qint64 pid = line.simplified().split(' ')[4].toLongLong();
        if (const std::optional<QString> why = neverAnswers(pid)) {
            if (std::exchange(toldEnded_, pid) != pid) {
                qCWarning(lcPlatform).noquote()
                    << QStringLiteral("PLIM Browser's process %1 holds the lock on %2 but can never answer: it %3. This start runs without that lock.")
                           .arg(pid)
                           .arg(folder, *why);
            }
            return true;
        }
    }
    return false;
}

std::optional<SingleInstance::Role> SingleInstance::guardSettings()
{
    if (settingsFolder_.isEmpty()) {
        qCWarning(lcPlatform).noquote()
            << QStringLiteral("Cannot create the settings folder: running without the guard against another instance on the same settings.");
        return std::nullopt;
    }
    const QString standing = nearestFolder(settingsFolder_);
    if (!AppPaths::ensureDir(settingsFolder_))
        return guardMissingFolder(standing);
    // A start that found no settings folder and could not make one locked the folder that stood
    // nearest to it; it is still running on these settings when that lock is held.
    if (standing != settingsFolder_) {
        int probe = -1;
        if (lockFolder(standing, probe) == FolderLock::held && !folderHeldByEnded(standing))
            return refuseStart(standing);
        if (probe >= 0)
            ::close(probe);
    }
    // The lock on the folder itself needs no space on the disk: with the lock file it keeps a
    // second start on this machine off settings whose lock file cannot be made (a full disk).
    const FolderLock folder = lockFolder(settingsFolder_, settingsFolderLock_);
    if (folder == FolderLock::held && !folderHeldByEnded(settingsFolder_))
        return refuseStart(settingsFolder_);
    // tryLock removes a stale lock (its process is gone) and takes the lock.
    if (settingsLock_.tryLock(0) || takeOverFromEnded(settingsLock_, settingsLockPath()))
        return std::nullopt;
    if (settingsLock_.error() == QLockFile::LockFailedError)
        return refuseStart(settingsLockPath());
    const QString reason = settingsLock_.error() == QLockFile::PermissionError
        ? QStringLiteral("the folder cannot be written")
        : QStringLiteral("the disk may be full");
    if (folder == FolderLock::taken) {
        qCWarning(lcPlatform).noquote()
            << QStringLiteral("Cannot create %1 (%2): running without its guard; only a start on this machine is kept off these settings.")
                   .arg(settingsLockPath(), reason);
    } else {
        qCWarning(lcPlatform).noquote()
            << QStringLiteral("Cannot create %1 (%2): running without the guard against another instance on the same settings.")
                   .arg(settingsLockPath(), reason);
    }
    return std::nullopt;
}

std::optional<SingleInstance::Role> SingleInstance::guardMissingFolder(const QString &standing)
{
    // Nothing can be written where the settings belong, but the folder nearest to them can still
    // be locked: every start on these settings that finds them missing locks the same one.
    const FolderLock lock = lockFolder(standing, settingsFolderLock_);
    if (lock == FolderLock::held && !folderHeldByEnded(standing))
        return refuseStart(standing);
    if (lock == FolderLock::taken) {
        qCWarning(lcPlatform).noquote()
            << QStringLiteral("Cannot create %1: running without its guard; only a start on this machine is kept off these settings, by a lock on %2.")
                   .arg(settingsFolder_, standing);
    } else {
        qCWarning(lcPlatform).noquote()
            << QStringLiteral("Cannot create %1: running without the guard against another instance on the same settings.")
                   .arg(settingsFolder_);
    }
    return std::nullopt;
}

QString SingleInstance::nearestFolder(const QString &path)
{
    QString folder = QDir::cleanPath(QDir(path).absolutePath());
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            break;
        folder = parent;
    }
    return folder;
}

SingleInstance::FolderLock SingleInstance::lockFolder(const QString &folder, int &descriptor)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return FolderLock::unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        descriptor = fd;
        return FolderLock::taken;
    }
    const int code = errno;
    ::close(fd);
    return code == EWOULDBLOCK ? FolderLock::held : FolderLock::unavailable;
}

SingleInstance::Role SingleInstance::refuseStart(const QString &held)
{
    // Another process works on these settings, from another session or machine: it listens in
    // another runtime folder (one listening in this start's would hold its lock), so it cannot be
    // asked to come to the front. On this machine the lock may outlive the process the lock file
    // names, held by one that inherited its descriptor: that one is named.
    qint64 pid = 0;
    QString host;
    QString app;
    if (!settingsLock_.getLockInfo(&pid, &host, &app)) {
        qCWarning(lcPlatform).noquote()
            << QStringLiteral("PLIM Browser is already running on the settings in %1; this start ends.").arg(settingsFolder_);
    } else if (host.isEmpty() || host != QSysInfo::machineHostName() || processExists(pid)) {
        qCWarning(lcPlatform).noquote()
            << QStringLiteral("PLIM Browser is already running on the settings in %1 (on %2: %3); this start ends.")
                   .arg(settingsFolder_, host.isEmpty() ? QStringLiteral("an unknown host") : host,
                        host == QSysInfo::machineHostName() ? holderOf(held, pid) : QStringLiteral("process %1").arg(pid));
    } else {
        qCWarning(lcPlatform).noquote()
            << QStringLiteral("The settings in %1 are locked, though not by PLIM Browser: %2 is held by %3; this start ends.")
                   .arg(settingsFolder_, held, holderOf(held, pid));
    }
    return Role::Secondary;
}

SingleInstance::Holder SingleInstance::waitForHolder()
{
    const QDeadlineTimer deadline(kHolderWaitMs);
    // tryLock removes a stale lock (its process is gone) and takes the lock.
    const auto ended = [this] { return lock_.tryLock(0) || takeOverFromEnded(lock_, lockPath()); };
    const QDeadlineTimer quiet(kQuietMs);
    bool told = false;
    const auto tell = [&] {
        if (told || !quiet.hasExpired())
            return;
        told = true;
        qint64 pid = 0;
        QString host;
        QString app;
        lock_.getLockInfo(&pid, &host, &app);
        if (processExists(pid)) {
            qCWarning(lcPlatform).noquote()
                << QStringLiteral("PLIM Browser is already running (%1) but does not answer yet; this start waits up to %2 seconds for it to answer or end.")
                       .arg(holderOf(lockPath(), pid))
                       .arg(kHolderWaitMs / 1000);
        } else {
            qCWarning(lcPlatform).noquote()
                << QStringLiteral("%1 is held by %2; this start waits up to %3 seconds for it to be let go of.")
                       .arg(lockPath(), holderOf(lockPath(), pid))
                       .arg(kHolderWaitMs / 1000);
        }
    };
    // The listener a connection reached, by the socket file it was made at.
    const auto listenerAt = [path = QFile::encodeName(socketPath())]() -> std::optional<std::pair<dev_t, ino_t>> {
        struct stat info {};
        if (::stat(path.constData(), &info) != 0 || !S_ISSOCK(info.st_mode))
            return std::nullopt;
        return std::pair(info.st_dev, info.st_ino);
    };
    while (!deadline.hasExpired()) {
        if (ended())
            return Holder::ended;
        tell();
        // One that took its lock a moment ago may not listen yet.
        const auto listener = listenerAt();
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (!socket.waitForConnected(kRetryPauseMs)) {
            socket.abort();
            QThread::msleep(kRetryPauseMs);
            continue;
        }
        socket.write(kActivate);
        socket.waitForBytesWritten(kRetryPauseMs);
        QByteArray answer;
        // Until it answers, or it closes the connection: it has ended, or is about to. A listener
        // whose socket file another has replaced is no longer the one holding the lock (one the
        // kernel keeps of a killed process takes connections and never reads them): the one that
        // took its place is asked anew.
        while (!answer.contains('\n') && socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired()) {
            if (socket.waitForReadyRead(kRetryPauseMs))
                answer += socket.readAll();
            else if (ended())
                return Holder::ended;
            else if (listenerAt() != listener)
                break;
            else
                tell();
        }
        if (answer == kAcknowledge) {
            socket.disconnectFromServer();
            return Holder::answered;
        }
        if (answer.contains('\n'))
            break; // not one of ours
    }
    return ended() ? Holder::ended : Holder::neither;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequests(socket); });
        readRequests(socket);
    }
}

void SingleInstance::readRequests(QLocalSocket *socket)
{
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(256);
        if (line == kActivate) {
            socket->write(kAcknowledge);
            socket->flush();
            emit activationRequested();
        }
    }
    // A peer that sends no line break within a short request is not one of ours.
    if (socket->bytesAvailable() > 256)
        socket->abort();
}
