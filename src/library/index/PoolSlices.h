#pragma once

#include "platform/ThreadHandOver.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <numeric>
#include <utility>
#include <vector>

// The pool the slices below run on from the calling thread: the global one, unless a
// SlicePoolScope on this thread names another (work done beside a more urgent one, on fewer
// threads, so that it leaves that one its processor).
inline QThreadPool *&slicePoolOfThisThread()
{
    thread_local QThreadPool *pool = nullptr;
    return pool;
}
inline QThreadPool *slicePool()
{
    QThreadPool *const pool = slicePoolOfThisThread();
    return pool ? pool : QThreadPool::globalInstance();
}

// While it lives, the slices this thread starts run on `pool`.
class SlicePoolScope {
public:
    explicit SlicePoolScope(QThreadPool &pool)
        : before_(std::exchange(slicePoolOfThisThread(), &pool))
    {
    }
    ~SlicePoolScope() { slicePoolOfThisThread() = before_; }
    SlicePoolScope(const SlicePoolScope &) = delete;
    SlicePoolScope &operator=(const SlicePoolScope &) = delete;

private:
    QThreadPool *before_;
};

// Runs `run` for each of `items` on slicePool() (the calling thread takes part) and returns when
// all are done.
#ifndef PLIM_THREAD_SANITIZER
template <typename Run>
void runHandedOver(std::vector<size_t> &items, const Run &run)
{
    QtConcurrent::blockingMap(slicePool(), items, run);
}
#else
// Under the thread sanitizer the items are shared out by pool tasks of this function's own, which
// it sees handed over: QtConcurrent's map has a pool thread that took it through Qt's unseen locks
// read the kernel the calling thread made, and the items, before it calls the work, where no mark
// in the work can come first. The same pool runs the same work; only the sharing out differs.
template <typename Run>
void runHandedOver(std::vector<size_t> &items, const Run &run)
{
    struct Sharing {
        explicit Sharing(size_t count)
            : count(count)
            , left(count)
        {
        }
        const size_t count;
        std::atomic<size_t> next = 0;
        std::mutex mutex;
        std::condition_variable finished;
        size_t left;
    };
    const auto sharing = std::make_shared<Sharing>(items.size());
    // A task that starts after every item is taken touches neither the items nor the work, which
    // may be gone by then.
    const auto take = [sharing, items = items.data(), run = &run] {
        for (size_t at = sharing->next++; at < sharing->count; at = sharing->next++) {
            (*run)(items[at]);
            const std::lock_guard lock(sharing->mutex);
            if (--sharing->left == 0)
                sharing->finished.notify_all();
        }
    };
    QThreadPool *const pool = slicePool();
    const size_t helpers = std::min(items.size() - 1, size_t(std::max(1, pool->maxThreadCount())));
    for (size_t helper = 0; helper < helpers; ++helper)
        pool->start(handOver(take));
    take();
    std::unique_lock lock(sharing->mutex);
    sharing->finished.wait(lock, [&] { return sharing->left == 0; });
}
#endif

// The number of slices forEachPoolSlice cuts a range into.
inline size_t poolSliceCount(size_t count, size_t sliceSize)
{
    return (count + sliceSize - 1) / sliceSize;
}

// Work over a range cut into slices of a fixed size, the slices run on slicePool() (the calling
// thread takes part); one slice runs on the calling thread alone. `work(begin, end, slice)` is
// called once per slice, `slice` counting from 0; slices must not write to the same places.
// Returns when every slice is done. Any thread; the work must not wait on the pool.
template <typename Work>
void forEachPoolSlice(size_t count, size_t sliceSize, Work &&work)
{
    std::vector<size_t> slices(poolSliceCount(count, sliceSize));
    std::iota(slices.begin(), slices.end(), size_t(0));
    const auto run = [&](size_t slice) { work(slice * sliceSize, std::min(count, (slice + 1) * sliceSize), slice); };
    if (slices.size() < 2)
        std::for_each(slices.begin(), slices.end(), run);
    else
        runHandedOver(slices, run);
}

// The same with state per lane: `lanes` runs on slicePool() take the slices in turn, each
// `work(begin, end, lane)` call getting its run's lane number, so that what a lane keeps (a
// memo, a filter) is used by one thread at a time and needs no lock. A run held up by the system
// holds back only the slice it is on. Returns when every slice is done.
template <typename Work>
void forEachPoolSliceByLane(size_t count, size_t sliceSize, size_t lanes, Work &&work)
{
    std::atomic<size_t> next = 0;
    std::vector<size_t> runs(std::max<size_t>(1, std::min(lanes, poolSliceCount(count, sliceSize))));
    std::iota(runs.begin(), runs.end(), size_t(0));
    const auto run = [&](size_t lane) {
        for (size_t slice = next++; slice * sliceSize < count; slice = next++)
            work(slice * sliceSize, std::min(count, (slice + 1) * sliceSize), lane);
    };
    if (runs.size() < 2)
        run(0);
    else
        runHandedOver(runs, run);
}
