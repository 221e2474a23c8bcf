#pragma once

#include "browser/tree/TreeRowMenu.h"
#include "editors/MetadataEditContext.h"

#include <QList>

#include <functional>

class HotkeyManager;
class QMenu;

// The QMenu of a tree row's context menu, drawn from the entries TreeRowMenu builds; choosing
// an entry hands it to the handler.
namespace TreeRowMenuView {

// Adds the entries to the menu: separators, and actions with their icon and their title as
// QAction text; destructive entries are drawn in the warning colour. The hotkey entry becomes
// the "Assign hotkey" submenu over the given hotkeys (left out without them).
void populate(QMenu &menu, const QList<TreeRowMenuEntry> &entries,
              const std::function<void(const TreeRowMenuEntry &)> &handler, HotkeyManager *hotkeys = nullptr);

// Adds a separator and the entries that open the BPM, key and tag editors for the row and the
// rows it works on.
void addMetadataEditEntries(QMenu &menu, const std::function<void(MetadataEditField)> &open);

} // namespace TreeRowMenuView
