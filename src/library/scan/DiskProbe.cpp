#include "library/scan/DiskProbe.h"

#include "library/index/CacheDate.h"
#include "platform/FileThreads.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace DiskProbe {
namespace {

bool meansGone(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

} // namespace

Presence presence(const QString &path)
{
    struct stat info {};
    const int result = ::stat(QFile::encodeName(path).constData(), &info);
    const int error = errno;
    FileThreads::heard();
    if (result == 0)
        return Presence::Present;
    return meansGone(error) ? Presence::Gone : Presence::Unknown;
}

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
