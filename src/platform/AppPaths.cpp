/*
 * Works out where the application's settings, data and resources lie. The XDG variables are read
 * anew on each call, and nothing is created until ensureDir() is called.
 */
#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace AppPaths {
namespace {

// An unset, empty or relative variable gives the fallback below the home folder; with
// XDG_DATA_HOME=data the result is ~/.local/share.
QString xdgFolder(const char *variable, const char *fallbackBelowHome)
{
    const QString value = qEnvironmentVariable(variable);
    // The XDG rules ignore relative values.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackBelowHome));
}

} // namespace

QString configDir()
{
    return xdgFolder("XDG_CONFIG_HOME", ".config") + QLatin1Char('/') + QLatin1String(folderName);
}

QString xdgDataHome()
{
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

QString dataDir()
{
    return xdgDataHome() + QLatin1Char('/') + QLatin1String(folderName);
}

QString defaultsFile()
{
    return configDir() + QStringLiteral("/defaults.plist");
}

QString resourcesDir()
{
    // Qt knows the program's folder only once the application object exists; before that both
    // lookups are skipped.
    const QString exeDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (!exeDir.isEmpty()) {
        const QString beside = exeDir + QStringLiteral("/resources");
        if (QFileInfo(beside).isDir())
            return beside;
        const QString installed = QDir::cleanPath(exeDir + QStringLiteral("/../share/plim-browser"));
        if (QFileInfo(installed).isDir())
            return installed;
    }
#ifdef PLIM_RESOURCES_DIR
    return QStringLiteral(PLIM_RESOURCES_DIR);
#else
    return exeDir + QStringLiteral("/resources");
#endif
}

bool ensureDir(const QString &path)
{
    // mkpath also succeeds when the folder is already there.
    return QDir().mkpath(path);
}

} // namespace AppPaths
