#pragma once

#include <QtCore/qnamespace.h>

class QKeyEvent;

#include <array>
#include <optional>
#include <utility>

// The digit keys 1 to 9 of the main keyboard row, by physical key (X key code, as reported by
// QKeyEvent::nativeScanCode on X11 and Wayland), and the hotkey slot each plays. The keypad
// digits have other key codes and play no slot.
inline constexpr std::array<std::pair<quint16, int>, 9> digitKeySlotMap{{
    {10, 0},
    {11, 1},
    {12, 2},
    {13, 3},
    {14, 4},
    {15, 5},
    {16, 6},
    {17, 7},
    {18, 8},
}};

// The hotkey slot of a key press: by physical key, so Shift or Alt with a digit still names
// the digit; by the key's character where the platform gives no key code (0). Keypad keys
// name no slot.
std::optional<int> digitKeySlot(quint32 nativeScanCode, int key, Qt::KeyboardModifiers modifiers);
std::optional<int> digitKeySlot(const QKeyEvent &event);
