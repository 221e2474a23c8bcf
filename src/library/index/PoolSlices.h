#pragma once

#include "platform/ThreadHandOver.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <cstddef>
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

// Runs `run` for each of `items` on slicePool() and returns when all are done, what each wrote
// handed back to this thread (the pool's hand-overs are Qt's, unseen by the thread sanitizer).
template <typename Run>
void runHandedOver(std::vector<size_t> &items, const Run &run)
{
    QtConcurrent::blockingMap(slicePool(), items, handOver(run, &items));
    handOverAcquire(&items);
}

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
