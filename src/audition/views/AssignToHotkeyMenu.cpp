/*
 * Adds a submenu, owned by the given menu, with one action for each entry that HotkeyBatch offers
 * for this number of files.
 */
#include "audition/views/AssignToHotkeyMenu.h"

#include "audition/HotkeyBatch.h"
#include "audition/HotkeyManager.h"
#include "ui/Icon.h"
#include "ui/Palette.h"

#include <QMenu>

namespace AssignToHotkeyMenu {

QMenu *addTo(QMenu &menu, HotkeyManager &hotkeys, const QStringList &paths, std::function<void()> onAssigned)
{
    QMenu *submenu = menu.addMenu(Icon::icon(QStringLiteral("keyboard"), Palette::greyB9), QObject::tr("Assign hotkey"));
    for (const HotkeyBatch::Entry &entry : HotkeyBatch::entries(hotkeys, paths.size())) {
        // Titles hold file names: "&" stands for itself, not for a shortcut letter.
        QAction *action = submenu->addAction(QString(entry.title).replace(QLatin1Char('&'), QStringLiteral("&&")));
        // The action fires after addTo() has returned, so the paths and the completion are copied.
        // The manager is captured by reference and is also the connection's context, which ends
        // the connection when it is destroyed.
        QObject::connect(action, &QAction::triggered, &hotkeys, [&hotkeys, paths, start = entry.start, onAssigned] {
            HotkeyBatch::assign(hotkeys, paths, start);
            if (onAssigned)
                onAssigned();
        });
    }
    return submenu;
}

} // namespace AssignToHotkeyMenu
