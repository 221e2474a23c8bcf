#pragma once

#include "platform/Bookmark.h"
#include "platform/FileThreads.h"
#include "settings/RootResolver.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// Root resolution as the application runs it (on FileThreads), with a shorter patience (still long
// enough for a root that answers on a loaded machine), but while the root `stuck`'s share is
// stopped a resolution of it waits until release() (at the latest, the end of this object), as a
// stat on a mount whose server stopped waits until it answers again. The share is stopped from the
// start unless made answering, and stops again at stop().
struct StuckRoot {
    struct Share {
        std::mutex mutex;
        std::condition_variable released;
        bool stopped = true;
    };
    QByteArray stuck;
    std::shared_ptr<Share> share = std::make_shared<Share>();
    std::shared_ptr<std::atomic<int>> stuckAsks = std::make_shared<std::atomic<int>>(0);

    explicit StuckRoot(const QString &path, bool stoppedNow = true)
        : stuck(Bookmark::create(path).data)
    {
        share->stopped = stoppedNow;
    }
    ~StuckRoot() { release(); }
    void stop()
    {
        std::lock_guard lock(share->mutex);
        share->stopped = true;
    }
    void release()
    {
        {
            std::lock_guard lock(share->mutex);
            share->stopped = false;
        }
        share->released.notify_all();
    }
    RootResolver::Setup setup() const
    {
        RootResolver::Resolve resolve = [stuck = stuck, share = share, asks = stuckAsks](
                                            const QByteArray &data, const std::function<void()> &answered) {
            if (data == stuck) {
                ++*asks;
                std::unique_lock lock(share->mutex);
                share->released.wait(lock, [&] { return !share->stopped; });
            }
            return Bookmark::resolve(data, answered);
        };
        return {resolve, RootResolver::inMountLanes()};
    }
};

// Root resolution on FileThreads where each look at the root `slow` takes `calls` file-system
// calls of `callMs` each, as on a share that answers every call, late: the whole look lasts
// several times the patience, no call a third of it.
struct SlowRoot {
    static constexpr int calls = 40;
    static constexpr int callMs = 100;
    QByteArray slow;
    std::shared_ptr<std::atomic<int>> asks = std::make_shared<std::atomic<int>>(0);

    explicit SlowRoot(const QString &path)
        : slow(Bookmark::create(path).data)
    {
    }
    RootResolver::Setup setup() const
    {
        RootResolver::Resolve resolve = [slow = slow, asks = asks](const QByteArray &data,
                                                                   const std::function<void()> &answered) {
            if (data == slow) {
                ++*asks;
                for (int call = 0; call < calls; ++call) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(callMs));
                    answered();
                }
            }
            return Bookmark::resolve(data, answered);
        };
        return {resolve, RootResolver::inMountLanes()};
    }
};
