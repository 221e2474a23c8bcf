#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

class QLocalServer;
class QLocalSocket;

// One running application per user session and per settings file. The first start takes a lock
// file in the runtime folder and listens on a local socket beside it; a later start finds the
// lock held, asks the running one to come to the front and then leaves without touching any
// other file. Until the one holding the lock answers, the later start waits for it as long as a
// quit can take (the one holding it may be in its quit, answering no more, or still starting, not
// answering yet), and runs in its place should its lock be free first; it leaves with a line on
// standard error when neither comes. The running one also holds a lock beside the settings, and one on their folder: a
// start whose runtime folder differs (no XDG_RUNTIME_DIR, a home shared by two machines) finds
// one of them held and leaves with a line on standard error; two processes on one settings file
// would each write it whole, and the last to write would undo the other's changes. The folder's
// lock needs no space, so a full disk that leaves no room for the lock file still keeps a second
// start on this machine away (the running one says it runs without the lock file). Where the
// settings folder cannot be made at all (a read-only disk without it), the closest folder above
// it is locked in its place. A lock left behind by a killed instance (its process is gone) is
// taken over, and so is one whose process can never answer (its main thread has ended, or it is
// being killed, while the kernel keeps it for a thread in a wait on a share that stopped
// answering), with a line on standard error; the folder's lock such a process still holds is
// done without. A later start that has to wait says so on standard error at once; one whose
// connection reached a listener that another has since replaced (one the kernel keeps of a killed
// process takes connections and never reads them) asks the new one. A start that ends names
// what holds the lock: the process the lock file names while it exists; else the one that holds
// the lock's descriptor now (a child the ended process started, say), or, without /proc, that it
// cannot be told; and, without /proc, that a live holder may be one that can never answer. Should the
// quit's watchdog end the process (QuitDeadline), it removes the lock files and the socket and
// lets go of the folder's lock first, so that a next start runs at once even while the kernel
// keeps the process. Main thread only, but for that letting go, on the watchdog's thread; a later start
// blocks its thread for at most some seconds while it waits for the running one to answer or
// end, before it has any window.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        // This process holds the locks it could make and answers later starts where it listens.
        Primary,
        // Another live process holds a lock: this one is to exit.
        Secondary,
        // No lock could be made (no folders, no permission): the process runs on its own.
        Unguarded,
    };

    // runtimeFolder: where the session's lock file and the socket live; settingsFolder: the
    // folder of the settings file, where the settings' lock lives.
    SingleInstance(QString runtimeFolder, QString settingsFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR (Qt's runtime location when it is unset).
    static QString defaultFolder();
    QString lockPath() const;
    QString socketPath() const;
    QString settingsLockPath() const;

    // Takes the lock and starts listening, or hands an activation request to the running
    // instance. Call once.
    Role start();
    // For a Secondary: whether the running instance confirmed the request.
    bool handedOver() const { return handedOver_; }
    // Where the kernel's table of processes is read instead of /proc: a missing folder stands for
    // a system without /proc. Empty for /proc. Tests only, before a start.
    static void setProcessTableForTesting(const QString &folder);

    // Whether this process holds a lock of the settings (the lock file, or at least the lock on
    // their folder): no other instance writes its files.
    bool guardsSettings() const;

    // Why the process can never answer: its main thread has ended, or it is being killed (the
    // kernel may keep it on for long, for a thread in a wait on a share that stopped answering).
    // None while it may answer, or is gone, and for this process. Also for the start's clean-up of
    // what writes left (SafeFile), which takes such a process for one that is gone. Any thread.
    static std::optional<QString> neverAnswers(qint64 pid);

signals:
    // A later start asked this (primary) instance to come to the front.
    void activationRequested();

private:
    // Takes the settings' lock, or hands over to the process that holds it; nullopt when it is
    // taken or cannot be made.
    std::optional<Role> guardSettings();
    // The settings folder could not be made: locks the folder that stands nearest to it instead.
    std::optional<Role> guardMissingFolder(const QString &standing);
    // The path itself when it is a folder, else the closest folder above it.
    static QString nearestFolder(const QString &path);
    enum class FolderLock { taken, held, unavailable };
    // flock on a folder: taken by this process (its descriptor stored), held by another, or not
    // to be had.
    static FolderLock lockFolder(const QString &folder, int &descriptor);
    // Says who holds the settings (held: the lock found held, a lock file or a folder) and gives
    // the role of a start that ends.
    Role refuseStart(const QString &held);
    // Takes the lock file over from a process on this machine that can never answer, with a line
    // on standard error; false when its process may answer, or the lock is not to be had.
    bool takeOverFromEnded(QLockFile &lock, const QString &path);
    // Whether the process that holds the flock on the folder can never answer (said on standard
    // error): the folder's lock is done without then.
    bool folderHeldByEnded(const QString &folder);
    // Lists what this primary holds for the watchdog, which lets go of it should it end the
    // process; until destroyed.
    void holdUntilEnd();
    // The watchdog's end of the process (QuitDeadline::setLetGo): removes the lock files and the
    // socket of every listed instance and closes their descriptors. Allocates nothing.
    static void letGoOfAll();
    enum class Holder { answered, ended, neither };
    // Asks the instance that holds the session's lock to come to the front, until it answers or
    // its lock is free (taken then); gives up some seconds later.
    Holder waitForHolder();
    void acceptConnections();
    void readRequests(QLocalSocket *socket);

    QString folder_;
    QString settingsFolder_;
    QLockFile lock_;
    QLockFile settingsLock_;
    int settingsFolderLock_ = -1;
    QLocalServer *server_ = nullptr;
    bool handedOver_ = false;
    // What letGoOfAll removes (lock files, the socket) and closes (the folder's lock, the socket).
    std::vector<QByteArray> heldFiles_;
    std::vector<int> heldDescriptors_;
    bool listed_ = false;
    // The process that can never answer last said to hold a lock: said once.
    qint64 toldEnded_ = 0;
};
