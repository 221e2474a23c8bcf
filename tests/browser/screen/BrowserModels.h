/*
 * Builds the models a browser state needs and hands them over as one bundle. The search text and
 * filters are static and would carry over from one test to the next, so the constructor empties
 * them.
 */
#pragma once

#include "browser/screen/BrowserState.h"
#include "platform/Defaults.h"
#include "upkeep/HiddenFileManager.h"
#include "library/annotations/MetadataOverrideStore.h"
#include "upkeep/MissingFileTracker.h"
#include "platform/NotificationCenter.h"
#include "ui/OverlayStatus.h"
#include "settings/SyncSettings.h"
#include "library/annotations/TagStore.h"
#include "TempDir.h"
#include "settings/UserSettings.h"

#include <memory>

// The models a browser state works with, over private defaults, and a fresh start for the
// run-long search text and filters.
struct BrowserModels {
    // The members are built in this order: the folder gives the defaults their file, the defaults
    // go to the stores, and the hidden files need the missing ones first.
    TempDir dir;
    Defaults defaults{dir.filePath("defaults.plist")};
    UserSettings settings{defaults};
    SyncSettings syncSettings{defaults};
    OverlayStatus overlays;
    MissingFileTracker missing;
    HiddenFileManager hidden{defaults, missing};
    MetadataOverrideStore overrides{defaults};
    TagStore tags{defaults};
    // The default center is shared, not private to the fixture: a post reaches whoever observes
    // it.
    NotificationCenter &center = NotificationCenter::defaultCenter();

    BrowserModels()
    {
        SearchPipeline::lastSearchText.clear();
        SharedSearchState::filters = {};
    }

    BrowserServices services(std::shared_ptr<const BrowserIndexQueries> index)
    {
        return BrowserServices{settings, syncSettings, overlays, hidden, missing, overrides, tags, center, std::move(index)};
    }
};
