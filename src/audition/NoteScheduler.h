#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class MediaClock;
class NoteSink;

// Sends MIDI messages to the sampler at their times, from one thread that keeps every pending
// message in one time-ordered list (note-offs before note-ons at equal times, so that a key
// struck again is released first). Each message belongs to an owner (a player), whose pending
// messages can be cancelled together. In manual mode there is no thread: runDue() sends what
// is due by the clock, on the caller's thread.
class NoteScheduler {
public:
    enum class Mode { Thread, Manual };
    enum class Kind : std::uint8_t { NoteOff, Controller, NoteOn }; // order at equal times

    struct Message {
        double time = 0; // by the clock
        Kind kind = Kind::NoteOn;
        int data1 = 0;   // key or controller
        int data2 = 0;   // velocity or value
        int channel = 0;
        std::uint64_t owner = 0; // 0: belongs to no one and cannot be cancelled
    };

    NoteScheduler(NoteSink &sink, MediaClock &clock, Mode mode);
    ~NoteScheduler();
    NoteScheduler(const NoteScheduler &) = delete;
    NoteScheduler &operator=(const NoteScheduler &) = delete;

    MediaClock &clock() const { return clock_; }

    void schedule(const std::vector<Message> &messages);
    // Sends a message as soon as possible, after everything already due.
    void sendNow(Message message);
    // Drops the owner's pending messages; a message already being sent still arrives.
    void cancel(std::uint64_t owner);
    std::size_t pending(std::uint64_t owner) const;

    // Manual mode: sends every message due by now.
    void runDue();

    static std::uint64_t newOwner();

private:
    struct Entry {
        Message message;
        std::uint64_t sequence = 0;
        bool operator<(const Entry &other) const;
    };
    void sendDueLocked(double now);
    void run();

    NoteSink &sink_;
    MediaClock &clock_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::multiset<Entry> queue_;
    std::uint64_t sequence_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};
