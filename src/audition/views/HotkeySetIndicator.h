#pragma once

#include <QWidget>

class HotkeyManager;
class QMenu;
class UserSettings;

// The left end of the hotkey bar: shows the active bank (the set name, a dot in the selected
// collection's colour, or piano keys for the chords) and opens the menu that switches banks;
// its context menu clears the active bank. Main thread.
class HotkeySetIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 20;

    HotkeySetIndicator(HotkeyManager &hotkeys, UserSettings &settings, QWidget *parent = nullptr);

    // The bank menu as of now: "Banks" (with "Collection" and the sets "A" to "E") and "Chords",
    // the active one checked; choosing an item switches the mode.
    static void populateModeMenu(QMenu &menu, HotkeyManager &hotkeys);
    // "Clear all", except in chords mode.
    static void populateContextMenu(QMenu &menu, HotkeyManager &hotkeys);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    HotkeyManager &hotkeys_;
    UserSettings &settings_;
};
