#pragma once

#include <QColor>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// What the toolbar shows and does, worked out from the models it reads. Window-free.
namespace ToolbarModel {

// The overlays and cards that decide whether the toolbar is drawn at half opacity.
struct Surroundings {
    bool filterPanelOpen = false;
    bool metadataEditorOpen = false;
    bool chordKeyPickerOpen = false;
    bool isSyncing = false;
    bool hasAnyRootPaths = false;
    bool popUpShown = false;
    bool promptQueueEmpty = true;
    bool workspaceLoading = false;
};

// An editor overlay is open: a click on the toolbar closes it and does nothing else.
bool isEditorOverlayOpen(const Surroundings &s);
// Dimmed while an editor overlay, the sync progress card, a pop-up, the sync-issue card or a
// workspace load covers the window. Dimming changes only the look.
bool isToolbarDimmed(const Surroundings &s);

QColor hideModeTextColor(bool hideMode, bool showOnlyHidden, bool collectionHasHiddenItems);
QColor hideModeFillColor(bool hideMode, bool showOnlyHidden, const QColor &theme);

// What closing the settings screen starts when the roots changed since the last sync: a sync
// when the index holds data younger than a day, a rebuild otherwise.
enum class CloseAction { none, sync, rebuild };
inline constexpr qint64 syncMaxAgeSeconds = 86400;
CloseAction closeSettingsAction(bool isSynced, bool hasData, const std::optional<QDateTime> &lastCacheUpdate,
                                const QDateTime &now);

} // namespace ToolbarModel
