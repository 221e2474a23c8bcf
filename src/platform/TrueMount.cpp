#include "platform/TrueMount.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The kernel gives up on a path after 40 links.
constexpr int maxLinks = 40;

QString joined(const QString &folder, const QString &name)
{
    return folder == QLatin1String("/") ? folder + name : folder + u'/' + name;
}

// The text of the link at `path`, or nothing when it cannot be read.
std::optional<QString> linkText(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    QByteArray target(4096, Qt::Uninitialized);
    ssize_t got;
    do {
        got = ::readlink(encoded.constData(), target.data(), size_t(target.size()));
    } while (got < 0 && errno == EINTR);
    if (got <= 0 || got >= target.size())
        return std::nullopt;
    target.truncate(got);
    return QFile::decodeName(target);
}

} // namespace

QString TrueMount::textMount(const MountTable &table, const QString &path)
{
    return table.mountPointOf(path);
}

TrueMount::Step TrueMount::walk(const MountTable &table, const QString &start, const QString &mount,
                                const std::function<void()> &answered)
{
    QString path = QDir::cleanPath(start);
    if (mount.isEmpty() || !path.startsWith(u'/'))
        return {path, mount, true};
    int links = 0;
    for (;;) {
        // The names below the mount point: the text up to it is the mount point's own, which the
        // table gives with every link resolved.
        const QStringList names = path.mid(mount.size()).split(u'/', Qt::SkipEmptyParts);
        QString reached = mount;
        bool restarted = false;
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString next = joined(reached, names.at(i));
            if (table.isMountPoint(next))
                return {path, table.mountPointOf(path), false};
            // Told from what the kernel holds, asking no file system: a mount's root says it is
            // one, so a mount the table does not know (it learns them without /proc) is found
            // without a call to it.
            struct statx status {};
            int result;
            do {
                result = ::statx(AT_FDCWD, QFile::encodeName(next).constData(), AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC,
                                 STATX_TYPE, &status);
            } while (result != 0 && errno == EINTR);
            if (answered)
                answered();
            if (result == 0 && (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
                && (status.stx_attributes & STATX_ATTR_MOUNT_ROOT)) {
                MountTable::learnMountPoint(next);
                return {path, next, false};
            }
            if (result != 0 || !S_ISLNK(status.stx_mode)) {
                if (result != 0)
                    return {path, mount, true};
                reached = next;
                continue;
            }
            const std::optional<QString> target = linkText(next);
            if (answered)
                answered();
            if (!target || ++links > maxLinks)
                return {path, mount, true};
            QString rest;
            for (qsizetype j = i + 1; j < names.size(); ++j)
                rest += u'/' + names.at(j);
            path = QDir::cleanPath((target->startsWith(u'/') ? *target : joined(reached, *target)) + rest);
            const QString now = table.mountPointOf(path);
            if (now != mount)
                return {path, now, false};
            restarted = true;
            break;
        }
        if (!restarted)
            return {path, mount, true};
    }
}
