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
// These are the places where drives are mounted; a folder there may just as well be a plain
// folder of the disk it is on.
std::optional<QString> removableDriveRoot(const QString &path, const MountTable &mounts);

// Whether the path lies below a drive folder (removableDriveRoot) at which nothing is mounted.
// Reads no disk, so it cannot tell a drive that is away from a plain folder at that place: a
// path that is there is reachable wherever it lies, and only one that is not there may be taken
// for a path on a drive that is not mounted.
bool isOnUnmountedDrive(const QString &path, const MountTable &mounts);

// Makes removableDriveRoot look for the drive folders ("Volumes", "mnt", "media", "run/media")
// in the given folder instead of "/", so that tests can lay out drive folders of their own;
// paths elsewhere then lie on no drive. Empty: "/" again. Any thread.
void setDriveFoldersBaseForTesting(const QString &base);

// Inside a trash folder: a ".Trash" or ".Trashes" component, a ".Trash-<uid>" component on a
// drive, or below $XDG_DATA_HOME/Trash.
bool isInTrash(const QString &path);

// The real user's home folder, "/home/<name>", or "/Users/<name>" other than "/Users/Shared".
bool isHomeFolder(const QString &path);

// The home folder of the user running the application, from the password database.
QString realHomeFolder();

} // namespace FolderRules
