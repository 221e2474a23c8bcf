/*
 * Classifies a path by its text, with two sources to settle what text leaves open: the caller's
 * mount table and the system's password database. Each public test first passes its path through
 * normalizedPath, so the prefix and component comparisons see an absolute path without "..",
 * doubled slashes or a trailing "/". removableDriveRoot finds the drive folder, and
 * isOnUnmountedDrive then asks the table about that folder. The only shared state is the test
 * base, copied out under its mutex before use.
 */
#include "platform/FolderRules.h"

#include "platform/AppPaths.h"

#include <QDir>

#include <mutex>

#include <pwd.h>
#include <vector>
#include <unistd.h>

namespace FolderRules {
namespace {

// Thread-safe: the scans ask from worker threads.
bool isUserName(const QString &name)
{
    const QByteArray bytes = name.toUtf8();
    passwd entry {};
    passwd *found = nullptr;
    std::vector<char> buffer(16384);
    // An unknown name also returns 0, with `found` left null, so both conditions are needed.
    return getpwnam_r(bytes.constData(), &entry, buffer.data(), buffer.size(), &found) == 0 && found;
}

bool isTrashComponent(const QString &component)
{
    if (component == QLatin1String(".Trash") || component == QLatin1String(".Trashes"))
        return true;
    // The prefix is 7 characters long and digits must follow: ".Trash-1000" matches, ".Trash-" and
    // ".Trash-old" do not.
    if (!component.startsWith(QLatin1String(".Trash-")) || component.size() == 7)
        return false;
    for (qsizetype i = 7; i < component.size(); ++i) {
        if (!component[i].isDigit())
            return false;
    }
    return true;
}

// Where the drive folders lie; empty: "/". Read by the scans' threads.
std::mutex driveFoldersBaseMutex;
QString driveFoldersBase;

QString currentDriveFoldersBase()
{
    std::lock_guard lock(driveFoldersBaseMutex);
    return driveFoldersBase;
}

} // namespace

void setDriveFoldersBaseForTesting(const QString &base)
{
    // Normalised so that a trailing "/" given by the caller does not spoil the prefix test in
    // removableDriveRoot.
    const QString normal = base.isEmpty() ? QString() : normalizedPath(base);
    std::lock_guard lock(driveFoldersBaseMutex);
    driveFoldersBase = normal;
}

QString normalizedPath(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    return QDir::cleanPath(absolute);
}

std::optional<QString> removableDriveRoot(const QString &path, const MountTable &mounts)
{
    QString normal = normalizedPath(path);
    const QString base = currentDriveFoldersBase();
    if (!base.isEmpty()) {
        // The added "/" keeps a sibling out: with the base "/tmp/t", "/tmp/t2/mnt/usb" lies on no
        // drive.
        if (!normal.startsWith(base + QLatin1Char('/')))
            return std::nullopt;
        normal.remove(0, base.size());
    }
    const QStringList parts = normal.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return std::nullopt;
    const QString first = parts[0];
    // Puts the base back in front: with the base "/tmp/t", join(2) of "/mnt/usb/a" gives
    // "/tmp/t/mnt/usb".
    auto join = [&](qsizetype count) { return base + QLatin1Char('/') + parts.first(count).join(QLatin1Char('/')); };

    if (first == QLatin1String("Volumes") || first == QLatin1String("mnt"))
        return join(2);
    if (first == QLatin1String("run")) {
        if (parts.size() >= 4 && parts[1] == QLatin1String("media"))
            return join(4);
        return std::nullopt;
    }
    if (first == QLatin1String("media")) {
        // Both layouts share "/media", so the deeper mount is tried first. With nothing mounted,
        // "/media/ann/usb/a" gives "/media/ann/usb" if "ann" is a user, else "/media/ann".
        if (parts.size() >= 3) {
            const QString deep = join(3);
            if (mounts.isMountPoint(deep))
                return deep;
            const QString shallow = join(2);
            if (mounts.isMountPoint(shallow))
                return shallow;
            return isUserName(parts[1]) ? deep : shallow;
        }
        // "/media/<user>" alone is the user's folder of drives, not a drive.
        const QString only = join(2);
        if (mounts.isMountPoint(only) || !isUserName(parts[1]))
            return only;
    }
    return std::nullopt;
}

bool isOnUnmountedDrive(const QString &path, const MountTable &mounts)
{
    const std::optional<QString> root = removableDriveRoot(path, mounts);
    return root && !mounts.isMountPoint(*root);
}

bool isInTrash(const QString &path)
{
    const QString normal = normalizedPath(path);
    // This folder is named plain "Trash", which isTrashComponent does not match, so it needs its
    // own test.
    const QString trash = AppPaths::xdgDataHome() + QStringLiteral("/Trash");
    if (normal == trash || normal.startsWith(trash + QLatin1Char('/')))
        return true;
    const QStringList parts = normal.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return std::any_of(parts.cbegin(), parts.cend(), isTrashComponent);
}

QString realHomeFolder()
{
    passwd entry {};
    passwd *found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return QDir::cleanPath(QString::fromUtf8(found->pw_dir));
    return QDir::cleanPath(QDir::homePath());
}

bool isHomeFolder(const QString &path)
{
    const QString normal = normalizedPath(path);
    if (normal == realHomeFolder())
        return true;
    const QStringList parts = normal.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Exactly two components: "/home/ann" is a home folder, "/home" and "/home/ann/Music" are not,
    // unless realHomeFolder names them.
    if (parts.size() != 2)
        return false;
    if (parts[0] == QLatin1String("home"))
        return true;
    return parts[0] == QLatin1String("Users") && parts[1] != QLatin1String("Shared");
}

} // namespace FolderRules
