#include "platform/Bookmark.h"

#include "platform/FolderRules.h"
#include "platform/MountTable.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Bookmark {
namespace {

enum class Found { folder, notFolder, missing };

// Opens each name of the path relative to the folder before it, so that each call looks up one
// name only: on a share that answers each lookup slowly, each call returns in the time of one.
Found lookUp(const QString &path, const std::function<void()> &answered)
{
    const QList<QByteArray> names = QFile::encodeName(path).split('/');
    int folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (qsizetype i = 0; i < names.size() && folder >= 0; ++i) {
        if (names[i].isEmpty())
            continue;
        const int next = ::openat(folder, names[i].constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int error = errno;
        ::close(folder);
        if (answered)
            answered();
        // The path's own name there but no folder is told apart; a folder above it that is no
        // folder leaves the path not found, as a stat of it says.
        if (next < 0)
            return error == ENOTDIR && i == names.size() - 1 ? Found::notFolder : Found::missing;
        folder = next;
    }
    if (folder < 0)
        return Found::missing;
    ::close(folder);
    return Found::folder;
}

} // namespace

Created create(const QString &folderPath)
{
    const QString path = FolderRules::normalizedPath(folderPath);
    if (path.isEmpty())
        return {{}, QStringLiteral("The folder path is empty.")};
    const QFileInfo info(path);
    if (!info.exists())
        return {{}, QStringLiteral("The folder “%1” doesn’t exist.").arg(path)};
    if (!info.isDir())
        return {{}, QStringLiteral("“%1” is not a folder.").arg(path)};
    return {path.toUtf8(), {}};
}

std::optional<QString> storedPath(const QByteArray &data)
{
    if (data.isEmpty() || data.contains('\0'))
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString path = decoder.decode(data);
    if (decoder.hasError() || !path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return path;
}

Resolved resolve(const QByteArray &data, const std::function<void()> &answered)
{
    const std::optional<QString> stored = storedPath(data);
    if (!stored)
        return {{}, QStringLiteral("The bookmark data isn’t in the correct format."), false};
    const QString path = FolderRules::normalizedPath(*stored);
    const Found found = lookUp(path, answered);
    if (found == Found::missing) {
        // Only a folder that is not there can be on a drive that is away: a folder in a plain
        // folder where drives are mounted (/mnt/Disk on the system's disk) is an ordinary folder.
        if (FolderRules::isOnUnmountedDrive(path, MountTable::current()))
            return {{}, QStringLiteral("The drive of “%1” is not mounted.").arg(path), false};
        return {{}, QStringLiteral("The folder “%1” couldn’t be found.").arg(path), false};
    }
    if (found == Found::notFolder)
        return {{}, QStringLiteral("“%1” is not a folder.").arg(path), false};
    if (FolderRules::isInTrash(path))
        return {{}, QStringLiteral("The folder “%1” is in the trash.").arg(path), false};
    return {path, {}, path != *stored};
}

} // namespace Bookmark
