#pragma once

#include <QStringList>

#include <functional>

class HotkeyManager;
class QMenu;

// The "Assign hotkey" submenu of the rows' context menus: the nine slots for one file, or the
// runs of slots a batch of files fits into; choosing an entry assigns the files and then runs
// the completion (also when nothing was assigned). Built when the context menu is built.
namespace AssignToHotkeyMenu {

QMenu *addTo(QMenu &menu, HotkeyManager &hotkeys, const QStringList &paths,
             std::function<void()> onAssigned = {});

} // namespace AssignToHotkeyMenu
