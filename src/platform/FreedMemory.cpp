#include "platform/FreedMemory.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <malloc.h>

namespace {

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

} // namespace

void releaseFreedMemory()
{
    static Trimmer *const trimmer = new Trimmer; // never destroyed: its thread outlives main
    {
        std::lock_guard lock(trimmer->mutex);
        trimmer->requested = true;
    }
    trimmer->wake.notify_one();
}
