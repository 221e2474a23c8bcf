#include "platform/FileReads.h"

#include <algorithm>
#include <chrono>

namespace {

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

FileReadWatch::FileReadWatch(QString mount)
    : heardAt_(nowMs())
    , mount_(std::move(mount))
{
}

void FileReadWatch::heard()
{
    heardAt_.store(nowMs());
    FileThreads::heard();
}

void FileReadWatch::placedOn(const QString &mount)
{
    const std::lock_guard lock(mutex_);
    mount_ = mount;
}

bool FileReadWatch::notAnswering() const
{
    QString mount;
    {
        const std::lock_guard lock(mutex_);
        mount = mount_;
    }
    const qint64 last = std::max(heardAt_.load(), FileThreads::lastHeardFrom(mount));
    return nowMs() - last >= FileThreads::patienceFor(mount, patienceMs);
}

bool FileReadWatch::want(std::stop_token stop)
{
    const std::lock_guard lock(mutex_);
    if (dropped_)
        return false;
    wanting_.push_back(std::move(stop));
    return true;
}

bool FileReadWatch::claim()
{
    const std::lock_guard lock(mutex_);
    dropped_ = std::all_of(wanting_.cbegin(), wanting_.cend(), [](const std::stop_token &stop) { return stop.stop_requested(); });
    return !dropped_;
}

bool FileReadWatch::dropped() const
{
    const std::lock_guard lock(mutex_);
    return dropped_;
}
