#pragma once

#include "platform/Bookmark.h"
#include "platform/FileThreads.h"
#include "settings/RootResolver.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <latch>
#include <memory>

// Root resolution as the application runs it (on FileThreads), with a shorter patience (still long
// enough for a root that answers on a loaded machine), but a resolution of the root `stuck` waits
// until release() (at the latest, the end of this object), as a stat on a mount whose server
// stopped waits until it answers again.
struct StuckRoot {
    QByteArray stuck;
    std::shared_ptr<std::latch> gate = std::make_shared<std::latch>(1);
    std::shared_ptr<std::atomic<int>> stuckAsks = std::make_shared<std::atomic<int>>(0);

    explicit StuckRoot(const QString &path)
        : stuck(Bookmark::create(path).data)
    {
    }
    ~StuckRoot() { release(); }
    void release()
    {
        if (!gate->try_wait())
            gate->count_down();
    }
    RootResolver::Setup setup() const
    {
        RootResolver::Resolve resolve = [stuck = stuck, gate = gate, asks = stuckAsks](const QByteArray &data) {
            if (data == stuck) {
                ++*asks;
                gate->wait();
            }
            return Bookmark::resolve(data);
        };
        return {resolve, &FileThreads::start, 500};
    }
};

