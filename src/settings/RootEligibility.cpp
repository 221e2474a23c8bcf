/*
 * Decides whether a folder may become a root and words the refusal. check() normalises the path,
 * resolves links and then tests for a drive, a home folder and a top-level folder; the first match
 * sets the kind that message() turns into a sentence.
 */
#include "settings/RootEligibility.h"

#include "platform/FolderRules.h"

#include <QFileInfo>

namespace RootEligibility {

QString Rejection::message() const
{
    switch (kind) {
    case Kind::volumeRoot:
        return QStringLiteral("“%1” is a drive and can’t be synced for protective reasons.").arg(name);
    case Kind::homeFolder:
        return QStringLiteral("“%1” is a home folder and can’t be synced for protective reasons.").arg(name);
    case Kind::systemFolder:
        return QStringLiteral("“%1” is a system folder and can’t be synced for protective reasons.").arg(name);
    }
    return {};
}

bool isVolumeRoot(const QString &resolvedPath, const MountTable &mounts)
{
    if (resolvedPath == QLatin1String("/") || mounts.isMountPoint(resolvedPath))
        return true;
    return FolderRules::removableDriveRoot(resolvedPath, mounts) == resolvedPath;
}

std::optional<Rejection> check(const QString &folderPath)
{
    return check(folderPath, MountTable::current());
}

std::optional<Rejection> check(const QString &folderPath, const MountTable &mounts)
{
    QString path = FolderRules::normalizedPath(folderPath);
    // Links are resolved so that a link to a home folder is refused like the folder itself.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist; the normalised path is then
    // judged instead.
    if (!resolved.isEmpty())
        path = resolved;
    // The last section of "/" would be empty, so the root keeps its slash as its name.
    const QString name = path == QLatin1String("/") ? path : path.section(QLatin1Char('/'), -1);

    if (isVolumeRoot(path, mounts))
        return Rejection{Rejection::Kind::volumeRoot, name};
    if (FolderRules::isHomeFolder(path))
        return Rejection{Rejection::Kind::homeFolder, name};
    // "/usr" has one slash, "/usr/share" two. "/" has one as well, but it was already refused as a
    // volume root above.
    if (path.count(QLatin1Char('/')) == 1)
        return Rejection{Rejection::Kind::systemFolder, name};
    return std::nullopt;
}

} // namespace RootEligibility
