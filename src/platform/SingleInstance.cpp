#include "platform/SingleInstance.h"

#include "platform/AppPaths.h"
#include "platform/Logging.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QByteArray kActivate = QByteArrayLiteral("activate\n");
const QByteArray kAcknowledge = QByteArrayLiteral("ok\n");
// How long a start waits for the instance that holds the lock to answer or to end. One in its quit
// answers no more, and ends within its watchdog's ten seconds (QuitDeadline) and the few it waits
// for a write under way; one still starting answers once its window is up. Either gets more.
constexpr int kHolderWaitMs = 20000;
constexpr int kRetryPauseMs = 50;

} // namespace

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
    } else if (lock_.tryLock(0)) { // tryLock removes a stale lock (its process is gone) and takes the lock.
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
            qCWarning(lcPlatform).noquote()
                << QStringLiteral("PLIM Browser is already running (process %1) but did not answer.").arg(pid);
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
    if (!sessionLocked)
        return guardsSettings() ? Role::Primary : Role::Unguarded;
    // The socket of a killed instance may still be there; the lock makes it ours to replace.
    QLocalServer::removeServer(socketPath());
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath()))
        qCWarning(lcPlatform).noquote()
            << QStringLiteral("Cannot listen on %1: %2").arg(socketPath(), server_->errorString());
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return Role::Primary;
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
        if (lockFolder(standing, probe) == FolderLock::held)
            return refuseStart();
        if (probe >= 0)
            ::close(probe);
    }
    // The lock on the folder itself needs no space on the disk: with the lock file it keeps a
    // second start on this machine off settings whose lock file cannot be made (a full disk).
    const FolderLock folder = lockFolder(settingsFolder_, settingsFolderLock_);
    if (folder == FolderLock::held)
        return refuseStart();
    // tryLock removes a stale lock (its process is gone) and takes the lock.
    if (settingsLock_.tryLock(0))
        return std::nullopt;
    if (settingsLock_.error() == QLockFile::LockFailedError)
        return refuseStart();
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
    if (lock == FolderLock::held)
        return refuseStart();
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

SingleInstance::Role SingleInstance::refuseStart()
{
    // Another process works on these settings, from another session or machine: it listens in
    // another runtime folder (one listening in this start's would hold its lock), so it cannot be
    // asked to come to the front.
    qint64 pid = 0;
    QString host;
    QString app;
    if (settingsLock_.getLockInfo(&pid, &host, &app)) {
        qCWarning(lcPlatform).noquote()
            << QStringLiteral("PLIM Browser is already running on the settings in %1 (process %2 on %3); this start ends.")
                   .arg(settingsFolder_)
                   .arg(pid)
                   .arg(host.isEmpty() ? QStringLiteral("an unknown host") : host);
    } else {
        qCWarning(lcPlatform).noquote()
            << QStringLiteral("PLIM Browser is already running on the settings in %1; this start ends.").arg(settingsFolder_);
    }
    return Role::Secondary;
}

SingleInstance::Holder SingleInstance::waitForHolder()
{
    const QDeadlineTimer deadline(kHolderWaitMs);
    // tryLock removes a stale lock (its process is gone) and takes the lock.
    const auto ended = [this] { return lock_.tryLock(0); };
    while (!deadline.hasExpired()) {
        if (ended())
            return Holder::ended;
        // One that took its lock a moment ago may not listen yet.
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
        // Until it answers, or it closes the connection: it has ended, or is about to.
        while (!answer.contains('\n') && socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired()) {
            if (socket.waitForReadyRead(kRetryPauseMs))
                answer += socket.readAll();
            else if (ended())
                return Holder::ended;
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
