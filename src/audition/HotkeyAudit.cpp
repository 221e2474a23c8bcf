/*
 * Sorts slot paths into those whose file is gone and those whose drive is away, asking the probe
 * first and the mount table only for files not found. Paths found or not checkable appear in
 * neither set.
 */
#include "audition/HotkeyAudit.h"

#include "platform/FolderRules.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace HotkeyAudit {

PathState probePath(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0)
        return PathState::present;
    // Other errors, such as EACCES, say nothing about the file, so they must not lead to an
    // emptied slot.
    return errno == ENOENT || errno == ENOTDIR ? PathState::gone : PathState::unknown;
}

Result audit(const QStringList &paths, const MountTable &mounts, const Probe &probe)
{
    Result result;
    for (const QString &path : paths) {
        // A path held by several banks is not probed again once it is in either set.
        if (path.isEmpty() || result.gone.contains(path) || result.missing.contains(path))
            continue;
        if (probe(path) != PathState::gone)
            continue;
        // Not there: away with its drive, or gone.
        if (FolderRules::isOnUnmountedDrive(path, mounts))
            result.missing.insert(path);
        else
            result.gone.insert(path);
    }
    return result;
}

} // namespace HotkeyAudit
