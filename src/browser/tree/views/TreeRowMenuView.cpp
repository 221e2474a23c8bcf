/*
 * Fills a menu from a list of entries in list order, turning them into separators, a hotkey
 * submenu or plain actions. A plain action holds its own copy of its entry and of the handler, so
 * the caller's list can be gone by the time the user chooses.
 */
#include "browser/tree/views/TreeRowMenuView.h"

#include "audition/views/AssignToHotkeyMenu.h"
#include "ui/DestructiveAction.h"
#include "ui/Icon.h"
#include "ui/Palette.h"

#include <QAction>
#include <QMenu>

namespace TreeRowMenuView {

void populate(QMenu &menu, const QList<TreeRowMenuEntry> &entries,
              const std::function<void(const TreeRowMenuEntry &)> &handler, HotkeyManager *hotkeys)
{
    for (const TreeRowMenuEntry &entry : entries) {
        if (entry.action == TreeRowMenuEntry::Action::separator) {
            menu.addSeparator();
            continue;
        }
        if (entry.action == TreeRowMenuEntry::Action::assignHotkey) {
            if (hotkeys) {
                // The submenu takes file paths, so the entry's URLs are converted first;
                // toLocalFile gives an empty string for a URL that is not a local file.
                QStringList paths;
                for (const QUrl &url : entry.urls)
                    paths.append(url.toLocalFile());
                AssignToHotkeyMenu::addTo(menu, *hotkeys, paths);
            }
            continue;
        }
        const QColor tint = entry.destructive ? Palette::warningRed : Palette::greyB9;
        const QString text = TreeRowMenu::actionText(entry.title);
        QAction *action = entry.iconName.isEmpty() ? menu.addAction(text)
                                                   : menu.addAction(Icon::icon(entry.iconName, tint), text);
        if (entry.destructive)
            DestructiveAction::mark(action);
        // With the menu as context object, the connection ends when the menu is destroyed.
        QObject::connect(action, &QAction::triggered, &menu, [handler, entry] {
            if (handler)
                handler(entry);
        });
    }
}

} // namespace TreeRowMenuView
