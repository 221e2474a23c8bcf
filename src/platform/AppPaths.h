#pragma once

#include <QString>

// The folders the application keeps its files in.
namespace AppPaths {

// The name of the application's own folder inside the XDG folders.
inline constexpr const char *folderName = "PLIM Browser";

// $XDG_CONFIG_HOME/PLIM Browser (default ~/.config/PLIM Browser).
QString configDir();
// $XDG_DATA_HOME/PLIM Browser (default ~/.local/share/PLIM Browser): index cache, workspaces.
QString dataDir();
// $XDG_DATA_HOME (default ~/.local/share).
QString xdgDataHome();
// The per-user defaults file.
QString defaultsFile();
// <exe dir>/resources in the build tree, else <prefix>/share/plim-browser.
QString resourcesDir();

// Creates the folder (and its parents) when missing; false when it cannot be made.
bool ensureDir(const QString &path);

} // namespace AppPaths
