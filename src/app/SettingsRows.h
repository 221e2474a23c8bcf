#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

class SyncSettings;
class UserSettings;

// What the settings screen lists and how its pills read, worked out without a window.
// Main thread only (it reads and writes the settings models).
namespace SettingsRows {

// Every setting a row of the screen edits.
enum class Setting {
    hideFileExtensions,
    skipNestedSubfolders,
    separateMIDIFiles,
    sortByBPM,
    sortRomanNumerals,
    keySpelling,
    midiInstrument,
    midiOctaveShift,
    midiCatchNotes,
    autoPauseWhenUnfocused,
    checkDriveState,
    detectMissingItems,
    notifyPathUpdates,
};

// The control at a row's trailing edge.
enum class Control { onOff, keySpelling, instrument, octaveShift };

struct Row {
    QString label;
    Setting setting;
    Control control;
};

const QList<Row> &browserRows();
const QList<Row> &playbackRows();
const QList<Row> &syncingRows();

// One part of a key cap: a symbol (an icon name) or a text.
struct KeyCapPart {
    QString symbol;
    QString text;
};
struct ShortcutRow {
    QString label;
    QList<KeyCapPart> cap;
};
const QList<ShortcutRow> &shortcutRows();

// The value a row shows, as an integer (false 0, true 1; key spelling by its raw value).
int value(Setting setting, const UserSettings &settings, const SyncSettings &sync);
// Writes through the owner's setter; a sync setting is followed by SyncSettings::save, which
// stores all of its keys.
void write(Setting setting, int value, UserSettings &settings, SyncSettings &sync);

// A pill as drawn: its label and colour, and its menu.
struct PillItem {
    QString text;
    int value = 0;
    bool checked = false;
};
struct Pill {
    QString text;
    QColor color;
    QList<PillItem> items;
};
Pill pill(Control control, int value, const QColor &theme);

// "+2", "+1", "0", "-1": a leading plus for one and more.
QString octaveShiftText(int shift);

// The gap between the theme swatches so that they span the padded row: never negative.
double swatchSpacing(double availableWidth, int count);
inline constexpr double swatchDiameter = 24;
inline constexpr double swatchRowPadding = 16;
inline constexpr double swatchRowMaxWidth = 400;

} // namespace SettingsRows
