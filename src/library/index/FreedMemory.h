#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include <malloc.h>

// Hands the pages the allocator keeps free back to the system. Loads, builds and whole-library
// passes free far more than they keep (texts, parser tables, path lists, previous maps); without
// this their pages stay resident for the life of the process. The trim walks every free list of
// every arena (tens of milliseconds on a large heap), so it runs on a thread of its own and the
// pass that asks for it finishes without waiting; asking again while one runs trims once more
// after it. Any thread; call it once at the end of such a pass, not inside one.
inline void releaseFreedMemory()
{
    struct Trimmer {
        std::mutex mutex;
        std::condition_variable wake;
        bool requested = false;

        Trimmer()
        {
            // Never joined: it waits for requests as long as the process lives.
            std::thread([this] {
                for (;;) {
                    {
                        std::unique_lock lock(mutex);
                        wake.wait(lock, [this] { return requested; });
                        requested = false;
                    }
                    malloc_trim(0);
                }
            }).detach();
        }
    };
    static Trimmer *const trimmer = new Trimmer;
    {
        std::lock_guard lock(trimmer->mutex);
        trimmer->requested = true;
    }
    trimmer->wake.notify_one();
}
