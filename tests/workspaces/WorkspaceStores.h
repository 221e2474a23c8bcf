#pragma once

#include "audition/HotkeyManager.h"
#include "library/annotations/MetadataOverrideStore.h"
#include "library/annotations/TagStore.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "settings/SyncSettings.h"
#include "settings/UserSettings.h"
#include "ui/PopUpPresenter.h"
#include "upkeep/HiddenFileManager.h"
#include "upkeep/MissingFileTracker.h"
#include "workspaces/WorkspaceManager.h"
#include "TempDir.h"

#include <optional>

// One user's stores over a private defaults file, as a workspace manager re-reads them.
struct WorkspaceStores {
    TempDir dir;
    QString workspaces = dir.filePath("Workspaces");
    Defaults defaults{dir.filePath("defaults.plist")};
    UserSettings settings{defaults};
    SyncSettings sync{defaults};
    MissingFileTracker missing;
    HiddenFileManager hidden{defaults, missing};
    MetadataOverrideStore overrides{defaults};
    TagStore tags{defaults};
    // The slots the tests store name files that are not on disk: the audit a manager makes a
    // moment after it starts would empty them whenever it lands between a load and the reads
    // that check it, so here every file is there.
    HotkeyManager hotkeys{defaults, settings, NotificationCenter::defaultCenter(),
                          HotkeyManager::Options{{}, [](const QString &) { return HotkeyAudit::PathState::present; }}};
    PopUpPresenter popUps;

    WorkspaceManager::Stores stores() { return {settings, sync, hidden, overrides, tags, hotkeys, missing}; }
};

// Duplicates the active workspace and waits for the outcome.
inline bool duplicated(WorkspaceManager &manager, const std::optional<QString> &name = std::nullopt)
{
    std::optional<bool> outcome;
    manager.duplicateWorkspace(name, [&](bool done) { outcome = done; });
    return waitUntil([&] { return outcome.has_value(); }) && *outcome;
}
