#pragma once

#include "platform/ThreadHandOver.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <memory>
#include <mutex>
#include <utility>

// How work on other threads hands what it made back to an object of one thread (its owner) that
// may go before the work ends. The work holds the link, by a shared pointer, never the owner; the
// owner cuts the link when it goes, under the link's lock, and nothing reaches it from then on.
// Each action posted is handed over to the owner's thread here (marked for the thread sanitizer,
// platform/ThreadHandOver.h), runs there, and is let go of there, once it ran: what it holds (a
// file opened for the window, a result the window read) never ends on the posting thread after
// the owner used it. An action still queued when the owner goes never runs, and is let go of with
// its event. Made and cut on the owner's thread; posted to from any thread.
template <typename Owner>
class OwnerLink {
public:
    // The actions go to `queue`'s thread through its event queue: the owner itself, or an object
    // the owner holds, so that what is still queued when the owner goes is dropped with it.
    OwnerLink(Owner *owner, QObject *queue)
        : owner_(owner)
        , queue_(queue)
        , thread_(queue->thread())
    {
    }
    OwnerLink(const OwnerLink &) = delete;
    OwnerLink &operator=(const OwnerLink &) = delete;

    // The owner goes: nothing posted reaches it from here. Waits for a post under way.
    void cut()
    {
        const std::lock_guard lock(mutex_);
        owner_ = nullptr;
    }

    // Queues action(owner) for the owner's thread while the owner lives; else drops it.
    template <typename Action>
    void post(Action action)
    {
        const std::lock_guard lock(mutex_);
        queue(std::move(action));
    }

    // As post, but on the owner's own thread the action runs at once, before this returns, with
    // the lock let go of (it may post again); the owner cannot go meanwhile but by the action.
    template <typename Action>
    void deliver(Action action)
    {
        std::unique_lock lock(mutex_);
        if (Owner *const owner = owner_; owner && QThread::currentThread() == thread_) {
            lock.unlock();
            action(*owner);
            return;
        }
        queue(std::move(action));
    }

private:
    template <typename Action>
    void queue(Action action) // under mutex_
    {
        Owner *const owner = owner_;
        if (!owner)
            return;
        QMetaObject::invokeMethod(
            queue_,
            handOver([owner, held = std::make_unique<Action>(std::move(action))]() mutable {
                // Out of the event, to end here once it ran: Qt may destroy the event's copy on
                // the thread that posted it, after this call.
                const std::unique_ptr<Action> taken = std::move(held);
                (*taken)(*owner);
            }),
            Qt::QueuedConnection);
    }

    std::mutex mutex_;
    Owner *owner_; // under mutex_
    QObject *const queue_;
    QThread *const thread_;
};
