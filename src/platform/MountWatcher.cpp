/*
 * Keeps the last mount table seen and compares each new one with it by path. A change flagged on
 * /proc/self/mountinfo wakes the notifier, which rereads the file and hands the current table to
 * check. Where the file cannot be opened there is no notifier, and check runs only when called
 * directly.
 */
#include "platform/MountWatcher.h"

#include "platform/NotificationCenter.h"

#include <QSocketNotifier>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

MountWatcher::MountWatcher(NotificationCenter &notifications, QObject *parent)
    : QObject(parent)
    , notifications_(notifications)
    , last_(MountTable::current())
{
    fd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        return;
    // poll() reports POLLPRI (an exception) on the file after every change of the table.
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Exception, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char buffer[4096];
        ::lseek(fd_, 0, SEEK_SET);
        while (::read(fd_, buffer, sizeof buffer) > 0) {
        }
        check(MountTable::current());
    });
}

MountWatcher::~MountWatcher()
{
    // Deleted before the descriptor it watches is closed; the parent's clean-up would come after
    // the close.
    delete notifier_;
    if (fd_ >= 0)
        ::close(fd_);
}

void MountWatcher::check(const MountTable &now)
{
    const QStringList before = last_.mountPoints();
    const QStringList after = now.mountPoints();
    // Replaced before posting, since a handler may run inside post and call check again.
    last_ = now;
    const bool added = std::any_of(after.cbegin(), after.cend(), [&](const QString &p) { return !before.contains(p); });
    const bool removed = std::any_of(before.cbegin(), before.cend(), [&](const QString &p) { return !after.contains(p); });
    if (added)
        notifications_.post(didMountNotification);
    if (removed)
        notifications_.post(didUnmountNotification);
}
