/*
 * Keeps timed MIDI messages in one multiset, sorted by Entry's operator<, and hands those that are
 * due to the sink. schedule() and sendNow() insert under mutex_ and then wake the thread, where
 * run() sends what is due and sleeps until the next message or a wake-up. In manual mode runDue()
 * makes the same sending pass on the caller's thread. The sink and the clock are held by
 * reference, so both must outlive the scheduler.
 */
#include "audition/NoteScheduler.h"

#include "platform/audio/MediaClock.h"
#include "platform/audio/NoteSink.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>

bool NoteScheduler::Entry::operator<(const Entry &other) const
{
    if (message.time != other.message.time)
        return message.time < other.message.time;
    if (message.kind != other.message.kind)
        return message.kind < other.message.kind;
    // Sequence numbers differ, so messages with equal time and kind leave in the order they were
    // queued.
    return sequence < other.sequence;
}

NoteScheduler::NoteScheduler(NoteSink &sink, MediaClock &clock, Mode mode)
    : sink_(sink)
    , clock_(clock)
{
    if (mode == Mode::Thread)
        thread_ = std::thread([this] { run(); });
}

NoteScheduler::~NoteScheduler()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so that run() cannot test the flag, miss the notification and then
        // sleep on. Messages still queued are dropped.
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

std::uint64_t NoteScheduler::newOwner()
{
    // Starts at 1 because 0 marks a message without an owner.
    static std::atomic<std::uint64_t> next{1};
    return next++;
}

void NoteScheduler::schedule(const std::vector<Message> &messages)
{
    {
        std::lock_guard lock(mutex_);
        for (const Message &message : messages)
            queue_.insert(Entry{message, sequence_++});
    }
    wake_.notify_all();
}

void NoteScheduler::sendNow(Message message)
{
    {
        std::lock_guard lock(mutex_);
        // Before every pending time, after every message queued for "now" before it.
        message.time = -std::numeric_limits<double>::infinity();
        queue_.insert(Entry{message, sequence_++});
    }
    wake_.notify_all();
}

void NoteScheduler::cancel(std::uint64_t owner)
{
    if (owner == 0)
        return;
    std::lock_guard lock(mutex_);
    // The thread is not woken: at worst it wakes at a cancelled message's time, finds nothing due
    // and waits again.
    std::erase_if(queue_, [owner](const Entry &entry) { return entry.message.owner == owner; });
}

std::size_t NoteScheduler::pending(std::uint64_t owner) const
{
    std::lock_guard lock(mutex_);
    return std::size_t(std::count_if(queue_.begin(), queue_.end(),
                                     [owner](const Entry &entry) { return entry.message.owner == owner; }));
}

void NoteScheduler::runDue()
{
    std::lock_guard lock(mutex_);
    sendDueLocked(clock_.now());
}

// Sends under the lock: a cancellation waits for a message being sent, and nothing it
// cancelled is sent after it returns.
void NoteScheduler::sendDueLocked(double now)
{
    while (!queue_.empty() && queue_.begin()->message.time <= now) {
        // A copy, since the erase destroys the entry before the message is sent.
        const Message message = queue_.begin()->message;
        queue_.erase(queue_.begin());
        switch (message.kind) {
        case Kind::NoteOn:
            sink_.startNote(message.data1, message.data2, message.channel);
            break;
        case Kind::NoteOff:
            sink_.stopNote(message.data1, message.channel);
            break;
        case Kind::Controller:
            sink_.sendController(message.data1, message.data2, message.channel);
            break;
        }
    }
}

void NoteScheduler::run()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        sendDueLocked(clock_.now());
        if (queue_.empty()) {
            wake_.wait(lock);
        } else {
            // With the first message at 10.5 and the clock at 10.0 this waits 0.5 s with the mutex
            // released. A message for 10.2 scheduled meanwhile wakes the loop, which then works
            // out the shorter wait.
            const double wait = queue_.begin()->message.time - clock_.now();
            if (wait > 0)
                wake_.wait_for(lock, std::chrono::duration<double>(wait));
        }
    }
}
