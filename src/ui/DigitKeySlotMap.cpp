/*
 * Turns a key press into a slot from 0 to 8, going by the physical key first and by the character
 * only when the scan code is 0. The event overload unpacks its event and hands the parts to the
 * other one.
 */
#include "ui/DigitKeySlotMap.h"

#include <QKeyEvent>

std::optional<int> digitKeySlot(quint32 nativeScanCode, int key, Qt::KeyboardModifiers modifiers)
{
    if (modifiers.testFlag(Qt::KeypadModifier))
        return std::nullopt;
    if (nativeScanCode != 0) {
        for (const auto &[code, slot] : digitKeySlotMap) {
            if (code == nativeScanCode)
                return slot;
        }
        // A code outside the table ends the search, so the character is not consulted for it.
        return std::nullopt;
    }
    // No key code: the digit itself, or the symbol Shift puts on it on a US keyboard.
    static constexpr int shifted[] = {Qt::Key_Exclam,  Qt::Key_At,        Qt::Key_NumberSign,
                                      Qt::Key_Dollar,  Qt::Key_Percent,   Qt::Key_AsciiCircum,
                                      Qt::Key_Ampersand, Qt::Key_Asterisk, Qt::Key_ParenLeft};
    if (key >= Qt::Key_1 && key <= Qt::Key_9)
        return key - Qt::Key_1;
    for (int slot = 0; slot < 9; ++slot) {
        if (shifted[slot] == key)
            return slot;
    }
    return std::nullopt;
}

std::optional<int> digitKeySlot(const QKeyEvent &event)
{
    return digitKeySlot(event.nativeScanCode(), event.key(), event.modifiers());
}
