#pragma once

#include "audition/views/BankSlotButton.h"

#include <QUrl>

class HotkeyManager;

// A slot of the hotkey bar: labelled "1" to "9", takes one audio or MIDI file dropped onto it
// (the first of several), and offers "Clear" and "Locate" on a filled slot. Main thread.
class HotkeySlotButton : public BankSlotButton {
    Q_OBJECT
public:
    HotkeySlotButton(int index, HotkeyManager &hotkeys, AudioPlayerManager &player, UserSettings &settings,
                     QWidget *parent = nullptr);

    // The slot's file and whether its drive is unplugged.
    void setSlot(const QString &path, bool missing);

    // The first file URL of a drop, when it names a file this slot takes (by its extension,
    // compared in lower case).
    static std::optional<QString> acceptedDrop(const QList<QUrl> &urls);

signals:
    void locateRequested(const QString &path);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    HotkeyManager &hotkeys_;
};
