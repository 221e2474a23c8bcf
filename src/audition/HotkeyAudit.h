#pragma once

#include "platform/MountTable.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// The check of the hotkey slots against the disk. A slot's file on a removable drive that is
// not mounted is reported missing and is never looked at; a file gone from a reachable place
// is reported gone; a file that cannot be checked (permission or I/O error) counts as present.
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
