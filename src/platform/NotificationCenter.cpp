/*
 * Observers sit in a map by id, and the token from observe removes its entry when reset or
 * destroyed. A post reaches deliver directly or through the application's event queue; deliver
 * collects the matching observers and then calls them in turn. The mutex guards the map and the id
 * counter but is not held while a handler runs, so a handler may observe, unregister or post
 * itself.
 */
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <vector>

ObserverToken::ObserverToken(ObserverToken &&other) noexcept
    : center_(other.center_)
    , id_(other.id_)
{
    // The emptied source no longer unregisters the id when it is destroyed.
    other.center_ = nullptr;
    other.id_ = 0;
}

ObserverToken &ObserverToken::operator=(ObserverToken &&other) noexcept
{
    if (this != &other) {
        reset();
        center_ = other.center_;
        id_ = other.id_;
        other.center_ = nullptr;
        other.id_ = 0;
    }
    return *this;
}

ObserverToken::~ObserverToken()
{
    reset();
}

void ObserverToken::reset()
{
    if (center_ && id_)
        center_->unregister(id_);
    center_ = nullptr;
    id_ = 0;
}

NotificationCenter &NotificationCenter::defaultCenter()
{
    // Never deleted, so tokens destroyed during program exit still have a center to unregister
    // from.
    static NotificationCenter *center = new NotificationCenter;
    return *center;
}

ObserverToken NotificationCenter::observe(const QString &name, Handler handler)
{
    std::lock_guard lock(mutex_);
    const quint64 id = nextId_++;
    observers_.emplace(id, Observer{name, std::make_shared<Handler>(std::move(handler))});
    return ObserverToken(this, id);
}

void NotificationCenter::unregister(quint64 id)
{
    std::lock_guard lock(mutex_);
    observers_.erase(id);
}

void NotificationCenter::post(const QString &name, const QVariantMap &userInfo)
{
    Notification notification{name, userInfo};
    auto *app = QCoreApplication::instance();
    // Without an application object the handlers run on the calling thread.
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(app, [this, notification] { deliver(notification); }, Qt::QueuedConnection);
        return;
    }
    deliver(notification);
}

void NotificationCenter::deliver(const Notification &notification)
{
    // Observers registered in order; each one is looked up again before it runs, so an
    // observer removed by an earlier handler is not called.
    std::vector<std::pair<quint64, std::weak_ptr<Handler>>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto &[id, observer] : observers_) {
            if (observer.name == notification.name)
                targets.emplace_back(id, observer.handler);
        }
    }
    // The map has no order; ids only grow, so sorting by them restores the order of registration.
    std::sort(targets.begin(), targets.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[id, weak] : targets) {
        std::shared_ptr<Handler> handler;
        {
            std::lock_guard lock(mutex_);
            if (!observers_.contains(id))
                continue;
            // The strong reference keeps a handler alive while it runs, even if it unregisters
            // itself.
            handler = weak.lock();
        }
        if (handler)
            (*handler)(notification);
    }
}
