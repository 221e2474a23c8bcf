#include "browser/tree/views/TreeRowMenuView.h"

#include "audition/views/AssignToHotkeyMenu.h"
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
                QStringList paths;
                for (const QUrl &url : entry.urls)
                    paths.append(url.toLocalFile());
                AssignToHotkeyMenu::addTo(menu, *hotkeys, paths);
            }
            continue;
        }
        const QColor tint = entry.destructive ? Palette::warningRed : Palette::greyB9;
        QAction *action = menu.addAction(Icon::icon(entry.iconName, tint), TreeRowMenu::actionText(entry.title));
        QObject::connect(action, &QAction::triggered, &menu, [handler, entry] {
            if (handler)
                handler(entry);
        });
    }
}

void addMetadataEditEntries(QMenu &menu, const std::function<void(MetadataEditField)> &open)
{
    const struct {
        const char *title;
        const char *icon;
        MetadataEditField field;
    } entries[] = {{"Edit BPM", "PhWaveform", MetadataEditField::bpm},
                   {"Edit Key", "PhPianoKeys", MetadataEditField::key},
                   {"Edit Tags", "tag", MetadataEditField::tags}};
    menu.addSeparator();
    for (const auto &entry : entries) {
        QAction *action = menu.addAction(Icon::icon(QString::fromLatin1(entry.icon), Palette::greyB9),
                                         QString::fromLatin1(entry.title));
        QObject::connect(action, &QAction::triggered, &menu, [open, field = entry.field] {
            if (open)
                open(field);
        });
    }
}

} // namespace TreeRowMenuView
