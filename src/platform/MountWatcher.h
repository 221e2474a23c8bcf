#pragma once

#include "platform/MountTable.h"

#include <QObject>

class NotificationCenter;
class QSocketNotifier;

// Tells the application when a drive is mounted or unmounted: watches /proc/self/mountinfo
// (the kernel flags it on every change of the mount table) and posts one notification per
// change, "VolumeDidMount" when mount points were added and "VolumeDidUnmount" when some went
// away. Main thread; reading the table is a read of the kernel's memory, not of a disk.
class MountWatcher : public QObject {
    Q_OBJECT
public:
    static inline const QString didMountNotification = QStringLiteral("VolumeDidMount");
    static inline const QString didUnmountNotification = QStringLiteral("VolumeDidUnmount");

    explicit MountWatcher(NotificationCenter &notifications, QObject *parent = nullptr);
    ~MountWatcher() override;

    // Compares the table with the last one and posts what changed (the watcher calls it).
    void check(const MountTable &now);

private:
    NotificationCenter &notifications_;
    MountTable last_;
    int fd_ = -1;
    QSocketNotifier *notifier_ = nullptr;
};
