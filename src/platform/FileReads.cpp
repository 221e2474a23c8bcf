/*
 * Holds what one read's askers and its thread share: a single lock orders want against claim, so a
 * late asker either keeps the read alive or is refused.
 */
#include "platform/FileReads.h"

#include <algorithm>

FileReadWatch::FileReadWatch(QString mount)
    : mount_(std::move(mount))
{
}

void FileReadWatch::heard()
{
    // Goes by the calling thread's lane, not mount_; outside a lane it does nothing.
    FileThreads::heard();
}

void FileReadWatch::placedOn(const QString &mount)
{
    const std::lock_guard lock(mutex_);
    mount_ = mount;
}

bool FileReadWatch::notAnswering() const
{
    // mount() has released mutex_ before FileThreads takes its own lock.
    return !FileThreads::answers(mount());
}

QString FileReadWatch::mount() const
{
    const std::lock_guard lock(mutex_);
    return mount_;
}

qint64 FileReadWatch::silenceLeft() const
{
    return FileThreads::silenceLeft(mount());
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
    // With no askers all_of is true, so the read is dropped; one token without a stop source keeps
    // it wanted.
    dropped_ = std::all_of(wanting_.cbegin(), wanting_.cend(), [](const std::stop_token &stop) { return stop.stop_requested(); });
    return !dropped_;
}

bool FileReadWatch::dropped() const
{
    const std::lock_guard lock(mutex_);
    return dropped_;
}
