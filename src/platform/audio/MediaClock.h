#pragma once

#include <atomic>

// A monotonic clock in seconds. The MIDI preview measures its position with it and schedules
// its notes by it; tests hand in a ManualClock so that time moves only when they say so.
class MediaClock {
public:
    virtual ~MediaClock() = default;
    virtual double now() const = 0;

    // The process-wide steady clock.
    static MediaClock &system();
};

// A clock that stands still until it is advanced.
class ManualClock : public MediaClock {
public:
    explicit ManualClock(double start = 100.0)
        : now_(start)
    {
    }
    double now() const override { return now_.load(); }
    void advance(double seconds) { now_.store(now_.load() + seconds); }
    void set(double seconds) { now_.store(seconds); }

private:
    std::atomic<double> now_;
};
