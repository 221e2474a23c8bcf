/*
 * Supplies the process-wide MediaClock, a stateless wrapper over steady_clock that is built on the
 * first call to system().
 */
#include "platform/audio/MediaClock.h"

#include <chrono>

namespace {

class SteadyClock : public MediaClock {
public:
    double now() const override
    {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
};

} // namespace

MediaClock &MediaClock::system()
{
    static SteadyClock clock;
    return clock;
}
