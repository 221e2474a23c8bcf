#pragma once

#include "platform/Bookmark.h"
#include "platform/FileThreads.h"
#include "settings/RootResolver.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <thread>

// Root resolution as the application runs it (on FileThreads), with a shorter patience (still long
// enough for a root that answers on a loaded machine), but a resolution of the root `stuck` waits
// until release() (at the latest, the end of this object), as a stat on a mount whose server
// stopped waits until it answers again. Made answering, the root's share stops at stop().
struct StuckRoot {
    QByteArray stuck;
    std::shared_ptr<std::latch> gate = std::make_shared<std::latch>(1);
    std::shared_ptr<std::atomic<int>> stuckAsks = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> stopped;

    explicit StuckRoot(const QString &path, bool stoppedNow = true)
        : stuck(Bookmark::create(path).data)
        , stopped(std::make_shared<std::atomic<bool>>(stoppedNow))
    {
    }
    ~StuckRoot() { release(); }
    void stop() { *stopped = true; }
    void release()
    {
        if (!gate->try_wait())
            gate->count_down();
    }
    RootResolver::Setup setup() const
    {
        RootResolver::Resolve resolve = [stuck = stuck, gate = gate, asks = stuckAsks,
                                         stopped = stopped](const QByteArray &data, const std::function<void()> &answered) {
            if (data == stuck) {
                ++*asks;
                if (*stopped)
                    gate->wait();
            }
            return Bookmark::resolve(data, answered);
        };
        return {resolve, &FileThreads::start, 500};
    }
};

// Root resolution on FileThreads where each look at the root `slow` takes `calls` file-system
// calls of `callMs` each, as on a share that answers every call, late: the whole look lasts
// several times the patience, no call a third of it.
struct SlowRoot {
    static constexpr int patienceMs = 1000;
    static constexpr int calls = 20;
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
        return {resolve, &FileThreads::start, patienceMs};
    }
};
