/*
 * Turns plain flags, colours and times into the toolbar's look and the action that closing
 * settings starts, keeping no state of its own.
 */
#include "app/ToolbarModel.h"

#include "ui/Palette.h"

namespace ToolbarModel {

bool isEditorOverlayOpen(const Surroundings &s)
{
    return s.filterPanelOpen || s.metadataEditorOpen || s.chordKeyPickerOpen;
}

bool isToolbarDimmed(const Surroundings &s)
{
    // A sync without root paths does not dim.
    return isEditorOverlayOpen(s) || (s.isSyncing && s.hasAnyRootPaths) || s.popUpShown || !s.promptQueueEmpty
        || s.workspaceLoading;
}

QColor hideModeTextColor(bool hideMode, bool showOnlyHidden, bool collectionHasHiddenItems)
{
    if (hideMode || showOnlyHidden)
        return Palette::grey11;
    return collectionHasHiddenItems ? Palette::orange : Palette::greyB9;
}

QColor hideModeFillColor(bool hideMode, bool showOnlyHidden, const QColor &theme)
{
    // Show-only-hidden wins when both modes are on.
    if (showOnlyHidden)
        return Palette::orange;
    return hideMode ? theme : Palette::grey33;
}

CloseAction closeSettingsAction(bool isSynced, bool hasData, const std::optional<QDateTime> &lastCacheUpdate,
                                const QDateTime &now)
{
    if (isSynced)
        return CloseAction::none;
    // No data or no recorded update means a rebuild; so does an age of exactly 86400 seconds,
    // while 86399 still syncs.
    if (hasData && lastCacheUpdate && lastCacheUpdate->secsTo(now) < syncMaxAgeSeconds)
        return CloseAction::sync;
    return CloseAction::rebuild;
}

} // namespace ToolbarModel
