#pragma once

#include "platform/FileThreads.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

// Reads of a mount's files, as the window's previews and listings run them, holding every thread
// of the mount's lane (FileThreads) until let go (at the latest, the end of this object). Reads
// that answer tell the mount's clock every few milliseconds meanwhile, as reads of a share that
// answers each call slowly do; the others wait as reads of a stopped share do. Main thread.
class LaneReads {
public:
    explicit LaneReads(const QString &path, bool answering = false)
    {
        for (int read = 0; read < FileThreads::threadsPerMount; ++read) {
            FileThreads::startOn(path, [shared = shared_, answering] {
                std::unique_lock lock(shared->mutex);
                while (!shared->letGo) {
                    if (!answering) {
                        shared->changed.wait(lock);
                        continue;
                    }
                    shared->changed.wait_for(lock, std::chrono::milliseconds(20));
                    lock.unlock();
                    FileThreads::heard();
                    lock.lock();
                }
            });
        }
    }
    ~LaneReads() { letGo(); }
    LaneReads(const LaneReads &) = delete;
    LaneReads &operator=(const LaneReads &) = delete;

    void letGo()
    {
        {
            const std::lock_guard lock(shared_->mutex);
            shared_->letGo = true;
        }
        shared_->changed.notify_all();
    }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        bool letGo = false;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};
