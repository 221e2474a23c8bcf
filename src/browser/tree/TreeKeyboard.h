#pragma once

#include <QtCore/qnamespace.h>

// The browser's key map: which action a key press asks for. Ctrl stands for Command, Alt for
// Option and Meta for Control. Shift is never tested, nor the keypad flag of arrow keys; the
// digits 1 to 9 of the main row are read by physical key (DigitKeySlotMap), so Shift or Alt with
// a digit still names the digit, and keypad digits name no slot.
namespace TreeKeyboard {

enum class Action {
    None,
    AssignHotkey,         // Alt + digit: the selected file (or the previewed one) into the slot
    PlayHotkey,           // digit: play the slot
    ToggleHideMode,       // H
    ToggleShowOnlyHidden, // Alt + H
    SelectAll,            // Ctrl + A
    TapTempo,             // T
    ToggleSearch,         // Alt + S
    SkipForward,          // Right arrow, any modifiers
    SkipBackward,         // Left arrow, any modifiers
    TogglePlayPause,      // Alt + Space
    PlaySelected,         // Space
    SelectPreviousFile,   // Up arrow, any modifiers
    SelectNextFile,       // Down arrow, any modifiers
};

struct KeyAction {
    Action action = Action::None;
    int slot = -1; // the hotkey slot 0 to 8 of the two digit actions

    friend bool operator==(const KeyAction &, const KeyAction &) = default;
};

// The first row of the key table that matches the press; None when no row does.
// nativeScanCode is the physical key (0 when unknown: the digit is then read from key).
KeyAction actionFor(int key, Qt::KeyboardModifiers modifiers, quint32 nativeScanCode = 0);

} // namespace TreeKeyboard
