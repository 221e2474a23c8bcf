/*
 * Maps a key press to an action in three stages that run in order: digits, letters with their
 * exact modifiers, then arrows and Space. It keeps no state, so the same press gives the same
 * answer.
 */
#include "browser/tree/TreeKeyboard.h"

#include "ui/DigitKeySlotMap.h"

namespace TreeKeyboard {

KeyAction actionFor(int key, Qt::KeyboardModifiers modifiers, quint32 nativeScanCode)
{
    const bool command = modifiers.testFlag(Qt::ControlModifier);
    const bool option = modifiers.testFlag(Qt::AltModifier);
    const bool control = modifiers.testFlag(Qt::MetaModifier);

    // A digit pressed with Ctrl or Meta returns from neither branch; it falls through both
    // switches, which list no digits, and ends as None.
    if (const std::optional<int> slot = digitKeySlot(nativeScanCode, key, modifiers)) {
        if (option && !control && !command)
            return {Action::AssignHotkey, *slot};
        if (!option && !control && !command)
            return {Action::PlayHotkey, *slot};
    }
    switch (key) {
    case Qt::Key_H:
        if (!control && !command)
            return {option ? Action::ToggleShowOnlyHidden : Action::ToggleHideMode};
        break;
    case Qt::Key_A:
        if (command && !control && !option)
            return {Action::SelectAll};
        break;
    case Qt::Key_T:
        if (!control && !option && !command)
            return {Action::TapTempo};
        break;
    case Qt::Key_S:
        if (option && !control && !command)
            return {Action::ToggleSearch};
        break;
    default:
        break;
    }
    // Letters whose modifiers did not fit arrive here too and get None from the default. For Space
    // only Alt counts, so Ctrl + Space still gives PlaySelected.
    switch (key) {
    case Qt::Key_Right:
        return {Action::SkipForward};
    case Qt::Key_Left:
        return {Action::SkipBackward};
    case Qt::Key_Space:
        return {option ? Action::TogglePlayPause : Action::PlaySelected};
    case Qt::Key_Up:
        return {Action::SelectPreviousFile};
    case Qt::Key_Down:
        return {Action::SelectNextFile};
    default:
        return {};
    }
}

} // namespace TreeKeyboard
