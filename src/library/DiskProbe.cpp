/*
 * Asks the file system about single paths and folder contents, keeping "it is gone" apart from
 * "the answer could not be had". presence and list both rest on meansGone for that split, so a
 * permission or I/O error is never reported as a deletion. Symbolic links are followed throughout,
 * so the answers describe the target.
 */
#include "DiskProbe.h"

#include "CacheDate.h"

#include <QFile>
#include <QStringDecoder>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace DiskProbe {
namespace {

bool meansGone(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

Kind kindOfMode(mode_t mode)
{
    if (S_ISDIR(mode))
        return Kind::Folder;
    return S_ISREG(mode) ? Kind::File : Kind::Other;
}

// The kind of a listed entry; nothing when it vanished (or is a broken link) meanwhile.
std::optional<Kind> kindOf(int folder, const dirent &entry)
{
    switch (entry.d_type) {
    case DT_DIR:
        return Kind::Folder;
    case DT_REG:
        return Kind::File;
    case DT_LNK:
    case DT_UNKNOWN: {
        // A link, or a file system that gives no type in the listing, needs a stat. Flag 0 follows
        // the link, so a link to a folder counts as a folder.
        struct stat info {};
        if (fstatat(folder, entry.d_name, &info, 0) == 0)
            return kindOfMode(info.st_mode);
        if (meansGone(errno))
            return std::nullopt;
        return Kind::Unknown;
    }
    default:
        return Kind::Other;
    }
}

} // namespace

Presence presence(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0)
        return Presence::Present;
    return meansGone(errno) ? Presence::Gone : Presence::Unknown;
}

std::optional<FolderStamp> folderStamp(const QString &path)
{
    struct statx info {};
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0
        || !S_ISDIR(info.stx_mode))
        return std::nullopt;
    FolderStamp stamp;
    stamp.device = makedev(info.stx_dev_major, info.stx_dev_minor);
    stamp.inode = info.stx_ino;
    stamp.contentModified = CacheDate::fromTimespec(timespec{info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec});
    // Not every file system records a birth time; the mask tells whether this one filled it in.
    if (info.stx_mask & STATX_BTIME)
        stamp.created = CacheDate::fromTimespec(timespec{info.stx_btime.tv_sec, info.stx_btime.tv_nsec});
    return stamp;
}

std::optional<std::vector<Entry>> list(const QString &folderPath)
{
    DIR *folder = ::opendir(QFile::encodeName(folderPath).constData());
    if (!folder)
        return std::nullopt;
    std::vector<Entry> entries;
    const int descriptor = ::dirfd(folder);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    while (const dirent *entry = ::readdir(folder)) {
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        // Clears the error left by an earlier bad name, which hasError would otherwise report for
        // this one too.
        decoder.resetState();
        QString decoded = decoder(QByteArrayView(name));
        // A name that is not valid UTF-8 is skipped: its decoded form holds replacement characters
        // and could not lead back to the entry.
        if (decoder.hasError())
            continue;
        if (const std::optional<Kind> kind = kindOf(descriptor, *entry))
            entries.push_back({std::move(decoded), *kind});
    }
    ::closedir(folder);
    return entries;
}

} // namespace DiskProbe
