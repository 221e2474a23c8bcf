#pragma once

#include "platform/MountTable.h"

#include <QString>

#include <optional>

// Folders that must never become roots of a collection: a drive's root, a home folder, and
// the folders directly inside "/".
namespace RootEligibility {

struct Rejection {
    enum class Kind { volumeRoot, homeFolder, systemFolder };
    Kind kind;
    QString name; // the folder's display name

    // The sentence the ineligible-folders pop-up shows for this folder.
    QString message() const;
    friend bool operator==(const Rejection &, const Rejection &) = default;
};

// Nothing when the folder may become a root. Symbolic links are resolved first.
std::optional<Rejection> check(const QString &folderPath);
std::optional<Rejection> check(const QString &folderPath, const MountTable &mounts);

// "/", a mount point, or the root of a removable drive (mounted or not).
bool isVolumeRoot(const QString &resolvedPath, const MountTable &mounts);

} // namespace RootEligibility
