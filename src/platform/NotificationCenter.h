#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

struct Notification {
    QString name;
    QVariantMap userInfo;
};

class NotificationCenter;

// Keeps an observation alive; destroying (or resetting) it unregisters the observer.
class ObserverToken {
public:
    ObserverToken() = default;
    ObserverToken(ObserverToken &&other) noexcept;
    ObserverToken &operator=(ObserverToken &&other) noexcept;
    ObserverToken(const ObserverToken &) = delete;
    ObserverToken &operator=(const ObserverToken &) = delete;
    ~ObserverToken();

    void reset();
    bool isActive() const { return id_ != 0; }

private:
    friend class NotificationCenter;
    ObserverToken(NotificationCenter *center, quint64 id)
        : center_(center)
        , id_(id)
    {
    }
    NotificationCenter *center_ = nullptr;
    quint64 id_ = 0;
};

// Named notifications between the subsystems. Observers run on the main thread: a post from
// the main thread delivers at once, a post from another thread is queued to the main thread.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const Notification &)>;

    static NotificationCenter &defaultCenter();

    [[nodiscard]] ObserverToken observe(const QString &name, Handler handler);
    void post(const QString &name, const QVariantMap &userInfo = {});

private:
    friend class ObserverToken;
    void unregister(quint64 id);
    void deliver(const Notification &notification);

    struct Observer {
        QString name;
        std::shared_ptr<Handler> handler;
    };
    std::mutex mutex_;
    std::unordered_map<quint64, Observer> observers_;
    quint64 nextId_ = 1;
};
