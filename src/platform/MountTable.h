#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The mount points of this process, read from /proc/self/mountinfo.
class MountTable {
public:
    MountTable() = default;
    explicit MountTable(QStringList mountPoints);

    // Parses mountinfo text; octal escapes (\040 for a space, ...) in mount points are decoded.
    static MountTable parse(const QByteArray &mountinfo);

    // The table of the running system, or the one a test put in place.
    static MountTable current();
    static void setOverrideForTesting(std::optional<MountTable> table);

    bool isMountPoint(const QString &path) const { return points_.contains(path); }
    QStringList mountPoints() const { return ordered_; }

private:
    QStringList ordered_;
    QSet<QString> points_;
};
