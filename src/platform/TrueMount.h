#pragma once

#include "platform/MountTable.h"

#include <QString>

#include <functional>

// The mount a path truly lies on, whatever links lead there: a link in a folder on the disk into
// a share, a root that is itself a link, a share mounted on a folder of the disk. The path's text
// names a mount (MountTable::mountPointOf), the one its names below that mount point are on; the
// walk looks at those names one by one, on that mount alone, and follows each link by its text.
// When the path goes on to another mount (a link leads there, or a name is a mount point), the
// walk stops and says which, so that the next steps are taken by a thread of that mount: a share
// that stopped answering then holds only threads of its own. Any thread; each step waits on the
// one mount it names.
namespace TrueMount {

struct Step {
    QString path;  // the path with the links met so far replaced by what they point at
    QString mount; // the mount the rest of the walk is on
    bool settled = false; // true: the path lies on `mount`; false: go on there
};

// The mount named by the path's text, where a walk starts.
QString textMount(const MountTable &table, const QString &path);

// Walks `path` below the point of `mount` (as far as it is on that mount). `answered` is called
// after each call that returned. A path that is not absolute, a name that cannot be looked at, or
// more links than the system follows settle the walk where it is: the read that follows fails
// the same way, on the same mount. An empty table (no /proc) settles every path at once.
Step walk(const MountTable &table, const QString &path, const QString &mount, const std::function<void()> &answered);

} // namespace TrueMount
