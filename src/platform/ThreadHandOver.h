#pragma once

// Hand-overs between threads that the thread sanitizer cannot see by itself. Qt's library is not
// built with the sanitizer, so the locks a QThreadPool queues a task under, a QFuture is waited
// through and an event is posted under are unseen: what one thread wrote before it gave work to a
// pool, and what the pool's thread wrote before the first one found the work done, would look
// like races. These mark such a hand-over where it happens. Outside the thread sanitizer's
// build everything here compiles to nothing (handOver to the work itself). Any thread.

#include <type_traits>
#include <utility>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PLIM_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) && !defined(PLIM_THREAD_SANITIZER)
#define PLIM_THREAD_SANITIZER 1
#endif

#ifdef PLIM_THREAD_SANITIZER
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#endif

// What this thread wrote so far is handed over at `place` (any address both threads know).
inline void handOverRelease([[maybe_unused]] const void *place) noexcept
{
#ifdef PLIM_THREAD_SANITIZER
    __tsan_release(const_cast<void *>(place));
#endif
}

// What was written before each handOverRelease at `place` that has happened is now this thread's.
inline void handOverAcquire([[maybe_unused]] const void *place) noexcept
{
#ifdef PLIM_THREAD_SANITIZER
    __tsan_acquire(const_cast<void *>(place));
#endif
}

// Where a thread that held a copy of stored values other threads share (the defaults' writer,
// with the copy it wrote from) marks that it let go of it: a thread that then finds the values no
// longer shared, and edits them in place, takes the hand-over here first.
inline const void *sharedValuesLetGo() noexcept
{
    static const char place = 0;
    return &place;
}

#ifdef PLIM_THREAD_SANITIZER
// Work given to another thread: each copy or move marks the hand-over at the place it was made
// to, and a call, or the end, takes it over there first, before it reads anything the work
// holds. The last copy is made by the thread that gives the work (into a pool's task, a posted
// event's slot), so the thread that runs it sees all that was written before; the end of a call
// is marked there too, for the thread that drops the last reference to it (a posted event's slot
// is shared by the event and the call that posted it, and either may go last). With `doneAt`,
// the end of each call is also marked at that place, for the thread that waits for the work (a
// pool's waitForDone, a QFuture's wait) to take over by handOverAcquire.
template <typename Work>
class HandedOver {
public:
    HandedOver(Work work, const void *doneAt)
        : work_(std::move(work))
        , doneAt_(doneAt)
    {
        handOverRelease(this);
    }
    HandedOver(HandedOver &&other) noexcept(std::is_nothrow_move_constructible_v<Work>)
        : work_((handOverAcquire(&other), std::move(other.work_)))
        , doneAt_(other.doneAt_)
    {
        handOverRelease(this);
    }
    HandedOver(const HandedOver &other)
        : work_((handOverAcquire(&other), other.work_))
        , doneAt_(other.doneAt_)
    {
        handOverRelease(this);
    }
    HandedOver &operator=(const HandedOver &) = delete;
    HandedOver &operator=(HandedOver &&) = delete;
    ~HandedOver() { handOverAcquire(this); }

    template <typename... Args>
    decltype(auto) operator()(Args &&...args)
    {
        handOverAcquire(this);
        const Done done{this, doneAt_};
        return work_(std::forward<Args>(args)...);
    }

private:
    struct Done {
        const void *self;
        const void *at;
        ~Done()
        {
            handOverRelease(self);
            if (at)
                handOverRelease(at);
        }
    };

    Work work_;
    const void *doneAt_;
};

template <typename Work>
HandedOver<std::decay_t<Work>> handOver(Work &&work, const void *doneAt = nullptr)
{
    return HandedOver<std::decay_t<Work>>(std::forward<Work>(work), doneAt);
}
#else
// The work itself: there is nothing to mark.
template <typename Work>
std::decay_t<Work> handOver(Work &&work, const void * = nullptr)
{
    return std::forward<Work>(work);
}
#endif
