/*
 * Puts the mark into a backup's dictionary as two top-level strings, reads it back from a file,
 * and decides by it whose file that is. On the writing side remark ends in encode, while
 * encodeNamed makes several files from one dictionary. On the reading side look fetches the mark,
 * isAnotherFolder judges the folder it names, and isAnothers and removeOwn join the two. Nothing
 * is kept between calls, so an answer holds only for the disk as it was then.
 */
#include "workspaces/WorkspaceFile.h"

#include "platform/Logging.h"
#include "platform/PropertyList.h"
#include "platform/PropertyListFile.h"
#include "workspaces/AppBackup.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

namespace WorkspaceFile {

QString settingsFolderOf(const QString &settingsFile)
{
    const QString folder = QFileInfo(settingsFile).absolutePath();
    const QString resolved = QFileInfo(folder).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(folder) : resolved;
}

std::optional<QByteArray> encode(QVariantMap backup, const Mark &mark)
{
    backup.insert(settingsKey, mark.settings);
    backup.insert(nameKey, mark.name);
    const QByteArray bytes = PropertyList::encodeBinary(backup);
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

std::optional<QList<QByteArray>> encodeNamed(QVariantMap backup, const QString &settings, const QStringList &names)
{
    backup.insert(settingsKey, settings);
    QList<QByteArray> files = PropertyList::encodeBinaryEach(backup, nameKey, names);
    // One name that fails fails the whole batch, so a caller can pair files with names by
    // position.
    if (files.size() != names.size() || std::any_of(files.cbegin(), files.cend(), [](const QByteArray &bytes) { return bytes.isEmpty(); }))
        return std::nullopt;
    return files;
}

std::optional<QByteArray> remark(const QByteArray &backup, const Mark &mark)
{
    const std::optional<QVariant> decoded = PropertyList::decode(backup);
    if (!decoded || decoded->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant format = decoded->toMap().value(AppBackup::formatKey);
    // Bytes that decode to a dictionary are not yet a backup. A missing format key gives an
    // invalid variant, which fails the type test.
    if (format.typeId() != QMetaType::QString || format.toString() != AppBackup::formatValue)
        return std::nullopt;
    return encode(decoded->toMap(), mark);
}

Look look(const QString &path)
{
    PropertyListFile file(path);
    Look look;
    look.whole = file.isOpen() && file.looksWhole();
    if (!look.whole)
        return look;
    const QHash<QString, QString> strings = file.topLevelStrings({settingsKey, nameKey});
    // The settings string alone makes a mark: without a name beside it the mark's name is empty,
    // and a name without it gives no mark.
    if (const auto settings = strings.constFind(settingsKey); settings != strings.cend())
        look.mark = Mark{*settings, strings.value(nameKey)};
    return look;
}

bool isWhole(const QString &path)
{
    PropertyListFile file(path);
    return file.isOpen() && file.looksWhole();
}

std::optional<QString> setAside(const QString &path)
{
    // The new name no longer ends in .plim, so WorkspaceFolder::idOf gives null for it and later
    // checks of the folder pass it over. QFile::rename does not replace a file already there.
    const QString aside = path + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    if (!QFile::rename(path, aside))
        return std::nullopt;
    return aside;
}

bool isAnotherFolder(const QString &folder, const QString &settings)
{
    if (folder == settings)
        return false;
    struct stat info {};
    // ENOENT and ENOTDIR mean that the path leads nowhere. Another error, such as EACCES, does not
    // show that the folder is gone, so the answer is true and removeOwn leaves the file.
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
        return errno != ENOENT && errno != ENOTDIR;
    if (!S_ISDIR(info.st_mode))
        return false;
    // The same folder by another path (a link left where a home was renamed).
    return QFileInfo(folder).canonicalFilePath() != settings;
}

bool isAnothers(const QString &path, const QString &settings)
{
    const Look found = look(path);
    return found.mark && isAnotherFolder(found.mark->settings, settings);
}

void removeOwn(const QString &path, const QString &settings)
{
    // The look is kept instead of asking isAnothers, because the warning names the folder found in
    // the mark.
    const Look found = look(path);
    if (found.mark && isAnotherFolder(found.mark->settings, settings)) {
        qCWarning(lcWorkspaces).noquote()
            << QStringLiteral("Workspace file %1 belongs to the settings in %2: it was not removed").arg(path, found.mark->settings);
        return;
    }
    QFile file(path);
    if (file.exists() && !file.remove())
        qCWarning(lcWorkspaces).noquote() << QStringLiteral("Error removing workspace file %1: %2").arg(path, file.errorString());
}

} // namespace WorkspaceFile
