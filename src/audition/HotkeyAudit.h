#pragma once

#include "platform/MountTable.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// The check of the hotkey slots against the disk. A slot's file that is not there is reported
// missing when it lies on a removable drive that is not mounted (the drive is away, not the
// file) and gone otherwise; a file that is there counts as present wherever it lies (a plain
// folder where drives are mounted is just a folder), and so does one that cannot be checked
// (permission or I/O error).
// Pure apart from the probe; runs on a worker thread.
namespace HotkeyAudit {

enum class PathState { present, gone, unknown };
using Probe = std::function<PathState(const QString &path)>;

// stat(2): gone only for "no such file" or "not a folder" along the way.
PathState probePath(const QString &path);

struct Result {
    QSet<QString> gone;    // to be emptied
    QSet<QString> missing; // on an unplugged drive: kept and marked
};

Result audit(const QStringList &paths, const MountTable &mounts, const Probe &probe);

} // namespace HotkeyAudit
