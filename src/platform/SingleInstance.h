#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// One running application per user. The first start takes a lock file in the runtime folder and
// listens on a local socket beside it; a later start finds the lock held, asks the running one
// to come to the front and then leaves without touching any other file. A lock left behind by a
// killed instance (its process is gone) is taken over. Main thread only; a later start blocks
// its thread for at most a few seconds while it waits for the running one to answer, before
// it has any window.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        // This process holds the lock and answers later starts.
        Primary,
        // Another live process holds the lock: this one is to exit.
        Secondary,
        // No lock could be made (no runtime folder, no permission): the process runs on its own.
        Unguarded,
    };

    // folder: where the lock file and the socket live.
    explicit SingleInstance(QString folder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR (Qt's runtime location when it is unset).
    static QString defaultFolder();
    QString lockPath() const;
    QString socketPath() const;

    // Takes the lock and starts listening, or hands an activation request to the running
    // instance. Call once.
    Role start();
    // For a Secondary: whether the running instance confirmed the request.
    bool handedOver() const { return handedOver_; }

signals:
    // A later start asked this (primary) instance to come to the front.
    void activationRequested();

private:
    bool sendActivation();
    void acceptConnections();
    void readRequests(QLocalSocket *socket);

    QString folder_;
    QLockFile lock_;
    QLocalServer *server_ = nullptr;
    bool handedOver_ = false;
};
