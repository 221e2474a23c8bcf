#include "platform/Bookmark.h"

#include "platform/FolderRules.h"
#include "platform/MountTable.h"

#include <QFileInfo>
#include <QStringDecoder>

namespace Bookmark {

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

Resolved resolve(const QByteArray &data)
{
    const std::optional<QString> stored = storedPath(data);
    if (!stored)
        return {{}, QStringLiteral("The bookmark data isn’t in the correct format."), false};
    const QString path = FolderRules::normalizedPath(*stored);
    const QFileInfo info(path);
    if (!info.exists()) {
        // Only a folder that is not there can be on a drive that is away: a folder in a plain
        // folder where drives are mounted (/mnt/Disk on the system's disk) is an ordinary folder.
        if (FolderRules::isOnUnmountedDrive(path, MountTable::current()))
            return {{}, QStringLiteral("The drive of “%1” is not mounted.").arg(path), false};
        return {{}, QStringLiteral("The folder “%1” couldn’t be found.").arg(path), false};
    }
    if (!info.isDir())
        return {{}, QStringLiteral("“%1” is not a folder.").arg(path), false};
    if (FolderRules::isInTrash(path))
        return {{}, QStringLiteral("The folder “%1” is in the trash.").arg(path), false};
    return {path, {}, path != *stored};
}

} // namespace Bookmark
