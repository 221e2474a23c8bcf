#include "audition/views/HotkeySlotButton.h"

#include "audition/HotkeyManager.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QTimer>

HotkeySlotButton::HotkeySlotButton(int index, HotkeyManager &hotkeys, AudioPlayerManager &player,
                                   UserSettings &settings, QWidget *parent)
    : BankSlotButton(index, player, settings, parent)
    , hotkeys_(hotkeys)
{
    setLabel(HotkeyBanks::slotLabel(index));
    setAcceptDrops(true);
    setSlot(QString(), false);
}

void HotkeySlotButton::setSlot(const QString &path, bool missing)
{
    setPath(path);
    setMissing(!path.isEmpty() && missing);
    setToolTip(path.isEmpty() ? tr("Drop a sample here") : QString());
}

std::optional<QString> HotkeySlotButton::acceptedDrop(const QList<QUrl> &urls)
{
    static const QStringList extensions = {"wav", "mp3", "aiff", "flac", "aac", "m4a", "mid", "midi"};
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        // Only the first file URL counts, whatever its kind.
        const QString path = url.toLocalFile();
        if (extensions.contains(QFileInfo(path).suffix().toLower()))
            return path;
        return std::nullopt;
    }
    return std::nullopt;
}

void HotkeySlotButton::contextMenuEvent(QContextMenuEvent *event)
{
    if (path().isEmpty())
        return;
    QMenu menu(this);
    const QString file = path();
    const int slot = index();
    connect(menu.addAction(tr("Clear")), &QAction::triggered, this, [this, slot] { hotkeys_.clearSlot(slot); });
    menu.addSeparator();
    connect(menu.addAction(tr("Locate")), &QAction::triggered, this, [this, file] { emit locateRequested(file); });
    menu.exec(event->globalPos());
    // The menu held the pointer: no leave reaches the slot when an entry is chosen away from
    // it, so the hover (and the file name floating above the bar) ends here.
    if (!rect().contains(mapFromGlobal(QCursor::pos())))
        emit hoveredChanged(index(), false);
}

void HotkeySlotButton::dragEnterEvent(QDragEnterEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (std::none_of(urls.cbegin(), urls.cend(), [](const QUrl &url) { return url.isLocalFile(); }))
        return;
    event->setDropAction(Qt::CopyAction);
    event->accept();
    setDropHighlighted(true);
}

void HotkeySlotButton::dragLeaveEvent(QDragLeaveEvent *)
{
    setDropHighlighted(false);
}

void HotkeySlotButton::dropEvent(QDropEvent *event)
{
    setDropHighlighted(false);
    event->setDropAction(Qt::CopyAction);
    event->accept();
    const std::optional<QString> path = acceptedDrop(event->mimeData()->urls());
    if (!path)
        return;
    // Assigned after the drop has ended, as the source may still hold the drag.
    const int slot = index();
    QTimer::singleShot(0, this, [this, file = *path, slot] { hotkeys_.assign(file, slot); });
}
