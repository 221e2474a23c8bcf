#include "platform/FileReads.h"

#include <algorithm>

FileReadWatch::FileReadWatch(QString mount)
    : heardAt_(FileThreads::clockMs())
    , mount_(std::move(mount))
{
}

void FileReadWatch::heard()
{
    heardAt_.store(FileThreads::clockMs());
    FileThreads::heard();
}

void FileReadWatch::placedOn(const QString &mount)
{
    const std::lock_guard lock(mutex_);
    mount_ = mount;
}

bool FileReadWatch::notAnswering() const
{
    return patienceLeft(patienceMs) <= 0;
}

QString FileReadWatch::mount() const
{
    const std::lock_guard lock(mutex_);
    return mount_;
}

qint64 FileReadWatch::patienceLeft(qint64 base) const
{
    const QString mount = this->mount();
    const qint64 last = std::max(heardAt_.load(), FileThreads::lastHeardFrom(mount));
    return FileThreads::patienceFor(mount, base) - (FileThreads::clockMs() - last);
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
