#pragma once

#include "platform/MountTable.h"

#include <QString>

#include <optional>

// Where a folder lies: on a removable drive, in a trash folder, or is a home folder.
namespace FolderRules {

// The absolute, lexically normalised form of a path ("." and ".." removed, no trailing "/").
// A relative path is taken from the current folder.
QString normalizedPath(const QString &path);

// The root of the removable drive the path lies on: "/Volumes/<name>", "/media/<user>/<name>",
// "/media/<name>", "/run/media/<user>/<name>" or "/mnt/<name>". nullopt for other paths.
std::optional<QString> removableDriveRoot(const QString &path, const MountTable &mounts);

// A path is reachable unless it lies on a removable drive that is not mounted.
bool isOnUnmountedDrive(const QString &path, const MountTable &mounts);

// Inside a trash folder: a ".Trash" or ".Trashes" component, a ".Trash-<uid>" component on a
// drive, or below $XDG_DATA_HOME/Trash.
bool isInTrash(const QString &path);

// The real user's home folder, "/home/<name>", or "/Users/<name>" other than "/Users/Shared".
bool isHomeFolder(const QString &path);

// The home folder of the user running the application, from the password database.
QString realHomeFolder();

} // namespace FolderRules
