#pragma once

#include "browser/screen/BrowserIndexQueries.h"
#include "library/metadata/SearchFilters.h"

#include <memory>

class AudioPlayerManager;
class HiddenFileManager;
class MetadataOverrideStore;
class MissingFileTracker;
class NotificationCenter;
class OverlayStatus;
class SyncSettings;
class TagStore;
class UserSettings;

// The filters the last browser screen of this run stood at; a new screen starts from them.
struct SharedSearchState {
    static inline SearchFilters filters;
};

// The shared models the browser screen works with. Main thread.
struct BrowserServices {
    UserSettings &settings;
    SyncSettings &syncSettings;
    OverlayStatus &overlayStatus;
    HiddenFileManager &hiddenFiles;
    MissingFileTracker &missingFiles;
    MetadataOverrideStore &overrides;
    TagStore &tags;
    NotificationCenter &notifications;
    std::shared_ptr<const BrowserIndexQueries> index;
    BrowserLibraryControl *library = nullptr; // none: an index that is never busy
    AudioPlayerManager *player = nullptr; // the screen's preview player, when it has one
};
