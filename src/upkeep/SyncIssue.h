#pragma once

#include <QString>

#include <optional>

// One entry of the missing-items queue, waiting for the user's decision.
struct SyncIssue {
    enum class Kind {
        missingFile, // a file is gone while its folder is still there
        missingFolder, // the top-most missing folder, never above the innermost root holding it
        unreachableDrive, // the mount point of a drive that is not plugged in
        movedFolder, // a root folder found at another place: path is the old place
    };

    // What "skip all like this one" takes together.
    enum class Category { missingItem, unreachableDrive, movedFolder };

    Kind kind = Kind::missingFile;
    QString path;
    std::optional<QString> newPath; // only for movedFolder

    Category category() const
    {
        switch (kind) {
        case Kind::missingFile:
        case Kind::missingFolder: return Category::missingItem;
        case Kind::unreachableDrive: return Category::unreachableDrive;
        case Kind::movedFolder: return Category::movedFolder;
        }
        return Category::missingItem;
    }

    friend bool operator==(const SyncIssue &, const SyncIssue &) = default;
};
