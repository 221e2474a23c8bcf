#pragma once

#include "browser/tree/TreeRowMenu.h"

#include <QList>

#include <functional>

class HotkeyManager;
class QMenu;

// The QMenu of a tree row's context menu, drawn from the entries TreeRowMenu builds; choosing
// an entry hands it to the handler.
namespace TreeRowMenuView {

// Adds the entries to the menu: separators, and actions with their icon and their title as
// QAction text (entries without an icon name get none); destructive entries are drawn in the
// warning colour. The hotkey entry becomes
// the "Assign hotkey" submenu over the given hotkeys (left out without them).
void populate(QMenu &menu, const QList<TreeRowMenuEntry> &entries,
              const std::function<void(const TreeRowMenuEntry &)> &handler, HotkeyManager *hotkeys = nullptr);

} // namespace TreeRowMenuView
