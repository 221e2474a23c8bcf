/*
 * Answers the library checks' questions about the disk, with nothing kept between calls. Single
 * paths are put to the system directly and its errno or mode is turned into an answer; listings
 * are passed on to DirectoryListing. Splitting folders by mount takes the most care: it goes
 * through them parents first, remembers where each one on the walk's mount truly lies, and files
 * whatever leaves that mount, with the given folders below it, under the folder where it left.
 */
#include "library/scan/DiskProbe.h"

#include "library/index/CacheDate.h"
#include "library/index/IndexTokens.h"
#include "platform/FileThreads.h"
#include "platform/MountTable.h"
#include "platform/TrueMount.h"

#include <QFile>

#include <QHash>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace DiskProbe {
namespace {

bool meansGone(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

QString parentOf(const QString &path)
{
    return IndexTokens::deletingLastPathComponent(path).toString();
}

// The path with every link resolved, from a look on the walk's own mount; the path itself when it
// cannot be resolved.
QString resolvedPath(const QString &path)
{
    char resolved[PATH_MAX];
    const bool found = ::realpath(QFile::encodeName(path).constData(), resolved) != nullptr;
    FileThreads::heard();
    return found ? QFile::decodeName(resolved) : path;
}

} // namespace

// At most one way matches a path in a split made by splitByMount: a folder below a way joins it
// instead of starting its own, so ways do not nest.
QString MountSplit::wayOf(const QString &path) const
{
    for (auto way = ways.cbegin(); way != ways.cend(); ++way) {
        if (IndexTokens::isPathUnder(path, way.key()) || path == way.key())
            return way.key();
    }
    return {};
}

MountSplit splitByMount(const QString &top, QStringList folders, const MountTable &mounts)
{
    MountSplit split;
    QString mount = FileThreads::currentMount();
    if (mount.isEmpty())
        mount = TrueMount::textMount(mounts, top);
    // Where each folder truly is, for telling a mount point below a link by the mount table.
    QHash<QString, QString> truePaths;
    truePaths.insert(top, resolvedPath(top));
    folders.sort(); // a parent before its folders
    for (const QString &folder : std::as_const(folders)) {
        if (folder == top || !IndexTokens::isPathUnder(folder, top))
            continue;
        // Asked before any system call on the folder, since a look at it would already reach the
        // other mount.
        if (const QString way = split.wayOf(folder); !way.isEmpty()) {
            split.ways[way].append(folder);
            continue;
        }
        // The nearest folder above whose true place is known, and the names below it.
        QString known = parentOf(folder);
        // With top /m/a a link to /d/x and /m/a/b not among the folders, /m/a/b/c climbs to /m/a
        // and becomes /d/x/b/c.
        while (!truePaths.contains(known) && known.size() > top.size())
            known = parentOf(known);
        const QString truePath = truePaths.value(known, known) + folder.mid(known.size());
        QString elsewhere;
        QString resolved = truePath;
        if (mounts.isMountPoint(truePath) && truePath != mount && !mounts.isVirtualMountPoint(truePath)) {
            elsewhere = truePath;
        } else {
            struct stat info {};
            // An lstat that fails leaves isLink false, and the folder then stays among those on
            // this mount.
            const bool isLink = ::lstat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISLNK(info.st_mode);
            FileThreads::heard();
            if (isLink) {
                const TrueMount::Step step = TrueMount::walk(mounts, truePath, mount, [] { FileThreads::heard(); });
                if (step.mount != mount && !mounts.isVirtualMountPoint(step.mount))
                    elsewhere = step.mount;
                // Folders below the link build their true paths on its target, so a mount point
                // under it is still recognised.
                resolved = step.path;
            }
        }
        if (!elsewhere.isEmpty()) {
            split.ways[folder].append(folder);
            continue;
        }
        truePaths.insert(folder, resolved);
        split.here.append(folder);
    }
    return split;
}

Presence presence(const QString &path)
{
    struct stat info {};
    const int result = ::stat(QFile::encodeName(path).constData(), &info);
    // Saved at once, as heard() may overwrite errno.
    const int error = errno;
    FileThreads::heard();
    if (result == 0)
        return Presence::Present;
    return meansGone(error) ? Presence::Gone : Presence::Unknown;
}

// Any failure gives nothing, a refused look as much as a missing folder; presence() tells the two
// apart.
std::optional<FolderStamp> folderStamp(const QString &path)
{
    struct statx info {};
    const int result = ::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_BASIC_STATS | STATX_BTIME, &info);
    FileThreads::heard();
    if (result != 0 || !S_ISDIR(info.stx_mode))
        return std::nullopt;
    FolderStamp stamp;
    stamp.device = makedev(info.stx_dev_major, info.stx_dev_minor);
    stamp.inode = info.stx_ino;
    stamp.contentModified = CacheDate::fromTimespec(timespec{info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec});
    // The bit is set only when the birth time was filled in, so a zero is not mistaken for a date.
    if (info.stx_mask & STATX_BTIME)
        stamp.created = CacheDate::fromTimespec(timespec{info.stx_btime.tv_sec, info.stx_btime.tv_nsec});
    return stamp;
}

std::optional<std::vector<Entry>> list(const QString &folderPath, bool followLinks)
{
    return DirectoryListing::list(folderPath, {}, followLinks);
}

std::optional<std::vector<Entry>> listSayingInvalidNames(const QString &folderPath, bool followLinks)
{
    return DirectoryListing::list(
        folderPath, [&](const QByteArray &name) { DirectoryListing::reportInvalidName(folderPath, name); }, followLinks);
}

} // namespace DiskProbe
