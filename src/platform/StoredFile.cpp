#include "platform/StoredFile.h"

#include "platform/MountTable.h"

#include <QFile>

#include <cerrno>

#include <sys/stat.h>

bool StoredFile::check(const QString &path, QString *error)
{
    auto fail = [&](const QString &reason) {
        if (error)
            *error = reason.arg(path);
        return false;
    };
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return fail(QStringLiteral("%1: ") + qt_error_string(errno));
    if (!S_ISREG(status.st_mode))
        return fail(QStringLiteral("%1 is not a regular file (a folder, a FIFO, a socket or a device)"));
    if (VirtualDevices().holds(status.st_dev))
        return fail(QStringLiteral("%1 is made up by the system, not stored on a disk"));
    return true;
}
