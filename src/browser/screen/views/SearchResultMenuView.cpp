/*
 * Turns each entry into one menu action, in list order, and hands the chosen entry to the handler.
 */
#include "browser/screen/views/SearchResultMenuView.h"

#include "browser/tree/TreeRowMenu.h"
#include "ui/DestructiveAction.h"
#include "ui/Icon.h"
#include "ui/Palette.h"

#include <QAction>
#include <QMenu>

namespace SearchResultMenuView {

void populate(QMenu &menu, const QList<SearchResultMenuEntry> &entries,
              const std::function<void(const SearchResultMenuEntry &)> &handler)
{
    for (const SearchResultMenuEntry &entry : entries) {
        const QString text = TreeRowMenu::actionText(entry.title);
        QAction *action = entry.iconName.isEmpty()
            ? menu.addAction(text)
            : menu.addAction(Icon::icon(entry.iconName, entry.destructive ? Palette::warningRed : Palette::greyB9), text);
        if (entry.destructive)
            DestructiveAction::mark(action);
        // The lambda holds its own copies of the handler and the entry, so a choice made after the
        // caller's list is gone still has them; with an empty handler the choice does nothing.
        QObject::connect(action, &QAction::triggered, &menu, [handler, entry] {
            if (handler)
                handler(entry);
        });
    }
}

} // namespace SearchResultMenuView
