/*
 * Describes the rows of the settings screen as data and links each to its stored value. A row
 * names a setting and a kind of control. The value of every setting travels as a plain int: value
 * reads it from one of the two settings objects, pill turns it into the text, colour and menu
 * items of the control, and write takes an int back. The functions keep no state of their own
 * beyond the constant row lists, so a new setting needs a row and a case in both value and write.
 */
#include "app/SettingsRows.h"

#include "audition/MIDIInstrument.h"
#include "settings/SyncSettings.h"
#include "settings/UserSettings.h"
#include "ui/Palette.h"

namespace SettingsRows {

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference or pointers to its rows.
const QList<Row> &browserRows()
{
    static const QList<Row> rows = {
        {QStringLiteral("Hide file extensions"), Setting::hideFileExtensions, Control::onOff},
        {QStringLiteral("Auto-skip nested subfolders"), Setting::skipNestedSubfolders, Control::onOff},
        {QStringLiteral("Force MIDI files to the bottom"), Setting::separateMIDIFiles, Control::onOff},
        {QStringLiteral("Sort BPM and force to the top"), Setting::sortByBPM, Control::onOff},
        {QStringLiteral("Sort roman numeral notation"), Setting::sortRomanNumerals, Control::onOff},
        {QStringLiteral("Accidentals preference"), Setting::keySpelling, Control::keySpelling},
    };
    return rows;
}

const QList<Row> &playbackRows()
{
    static const QList<Row> rows = {
        {QStringLiteral("MIDI playback sound"), Setting::midiInstrument, Control::instrument},
        {QStringLiteral("MIDI octave shift"), Setting::midiOctaveShift, Control::octaveShift},
        {QStringLiteral("MIDI catch mode"), Setting::midiCatchNotes, Control::onOff},
        {QStringLiteral("Auto-pause when unfocused"), Setting::autoPauseWhenUnfocused, Control::onOff},
    };
    return rows;
}

// The settings of these rows live in SyncSettings, unlike those of the two lists above, and write
// has to save them explicitly.
const QList<Row> &syncingRows()
{
    static const QList<Row> rows = {
        {QStringLiteral("Detect disconnected drives"), Setting::checkDriveState, Control::onOff},
        {QStringLiteral("Detect missing root folders"), Setting::detectMissingItems, Control::onOff},
        {QStringLiteral("Detect path updates"), Setting::notifyPathUpdates, Control::onOff},
    };
    return rows;
}

const QList<ShortcutRow> &shortcutRows()
{
    // A key cap part carries either a symbol name or a text. Each helper fills one member and
    // leaves the other empty, and a row lists its caps from left to right.
    const auto symbol = [](const char *name) { return KeyCapPart{QString::fromLatin1(name), {}}; };
    const auto text = [](const char *text) { return KeyCapPart{{}, QString::fromLatin1(text)}; };
    // The modifier that the menus call Alt is named in text.
    static const QList<ShortcutRow> rows = {
        {QStringLiteral("Play"), {symbol("space")}},
        {QStringLiteral("Pause & Resume"), {text("Alt"), symbol("space")}},
        {QStringLiteral("Previous / Next sample"), {symbol("arrowtriangle.up"), symbol("arrowtriangle.down")}},
        {QStringLiteral("Scrub playback"), {symbol("arrowtriangle.left"), symbol("arrowtriangle.right")}},
        {QStringLiteral("Hotkeys"), {text("1-9")}},
        {QStringLiteral("Assign to hotkey"), {text("Alt"), text("1-9")}},
        {QStringLiteral("Tap tempo"), {text("T")}},
        {QStringLiteral("Hide mode"), {text("H")}},
        {QStringLiteral("Audit hidden"), {text("Alt"), text("H")}},
        {QStringLiteral("Toggle search"), {text("Alt"), text("S")}},
    };
    return rows;
}

// Booleans come back as 0 or 1, the key spelling as the number of its enumerator, and the
// instrument and octave shift as they are stored. The int must keep the meaning that write and
// pill give it.
int value(Setting setting, const UserSettings &settings, const SyncSettings &sync)
{
    switch (setting) {
    case Setting::hideFileExtensions: return settings.hideFileExtensions();
    case Setting::skipNestedSubfolders: return settings.skipNestedSubfolders();
    case Setting::separateMIDIFiles: return settings.separateMIDIFiles();
    case Setting::sortByBPM: return settings.sortByBPM();
    case Setting::sortRomanNumerals: return settings.sortRomanNumerals();
    case Setting::keySpelling: return int(settings.keySpelling());
    case Setting::midiInstrument: return settings.midiInstrument();
    case Setting::midiOctaveShift: return settings.midiOctaveShift();
    case Setting::midiCatchNotes: return settings.midiCatchNotes();
    case Setting::autoPauseWhenUnfocused: return settings.autoPauseWhenUnfocused();
    case Setting::checkDriveState: return sync.checkDriveState();
    case Setting::detectMissingItems: return sync.detectMissingItems();
    case Setting::notifyPathUpdates: return sync.notifyPathUpdates();
    }
    // Reached only by a number outside the cases above. With no default label, a compiler can warn
    // when a new setting lacks its case.
    return 0;
}

// Takes the int that value returns for the same setting, so a value read can be written back
// unchanged.
void write(Setting setting, int value, UserSettings &settings, SyncSettings &sync)
{
    // Any non-zero number counts as on. Only the on/off settings use this; the others need the
    // number itself, such as an octave shift of -2.
    const bool on = value != 0;
    switch (setting) {
    case Setting::hideFileExtensions: settings.setHideFileExtensions(on); return;
    case Setting::skipNestedSubfolders: settings.setSkipNestedSubfolders(on); return;
    case Setting::separateMIDIFiles: settings.setSeparateMIDIFiles(on); return;
    case Setting::sortByBPM: settings.setSortByBPM(on); return;
    case Setting::sortRomanNumerals: settings.setSortRomanNumerals(on); return;
    case Setting::keySpelling: settings.setKeySpelling(keySpellingFromRaw(value)); return;
    case Setting::midiInstrument: settings.setMidiInstrument(value); return;
    case Setting::midiOctaveShift: settings.setMidiOctaveShift(value); return;
    case Setting::midiCatchNotes: settings.setMidiCatchNotes(on); return;
    case Setting::autoPauseWhenUnfocused: settings.setAutoPauseWhenUnfocused(on); return;
    // The sync settings leave the switch with break to reach the save below, while the user
    // settings return before it. A new sync setting that returned here would be set but not saved.
    case Setting::checkDriveState: sync.setCheckDriveState(on); break;
    case Setting::detectMissingItems: sync.setDetectMissingItems(on); break;
    case Setting::notifyPathUpdates: sync.setNotifyPathUpdates(on); break;
    }
    sync.save();
}

// Only positive shifts need a sign added: 2 gives "+2", 0 gives "0" and -1 gives "-1", whose minus
// comes from the number.
QString octaveShiftText(int shift)
{
    return shift >= 1 ? QStringLiteral("+%1").arg(shift) : QString::number(shift);
}

// The value is read according to the control: a flag, a key spelling number, an instrument index
// or a signed shift. Each item carries the int that stands for its choice, in the form write
// expects. The theme colour is used only for a switch that is on and for a shift other than 0.
Pill pill(Control control, int value, const QColor &theme)
{
    Pill pill;
    switch (control) {
    case Control::onOff:
        pill.text = value ? QStringLiteral("On") : QStringLiteral("Off");
        pill.color = value ? theme : Palette::grey66;
        // Neither item is flagged as the current one, whatever the value; the menus of the other
        // controls flag the item equal to it.
        pill.items = {{QStringLiteral("On"), 1, false}, {QStringLiteral("Off"), 0, false}};
        break;
    case Control::keySpelling: {
        const KeySpelling current = keySpellingFromRaw(value);
        const QStringList names = {QStringLiteral("Auto"), QStringLiteral("Flat"), QStringLiteral("Sharp")};
        // The names are indexed by the enumerator's number, so their order must follow
        // KeySpelling: 0 is "Auto", 1 "Flat" and 2 "Sharp".
        pill.text = names[int(current)];
        pill.color = Palette::greyB9;
        for (int raw = 0; raw < names.size(); ++raw)
            pill.items.append({names[raw], raw, raw == value});
        break;
    }
    case Control::instrument: {
        // The value is a position in the instrument list, so reordering that list would change
        // what a stored number selects.
        pill.text = MIDIInstrument::at(value).name;
        pill.color = Palette::greyB9;
        const QList<MIDIInstrument> &all = MIDIInstrument::all();
        for (int i = 0; i < all.size(); ++i)
            pill.items.append({all[i].name, i, i == value});
        break;
    }
    case Control::octaveShift:
        pill.text = octaveShiftText(value);
        pill.color = value != 0 ? theme : Palette::grey66;
        // Counts down so that the highest shift comes first: "+2", "+1", "0", "-1", "-2".
        for (int shift = 2; shift >= -2; --shift)
            pill.items.append({octaveShiftText(shift), shift, shift == value});
        break;
    }
    return pill;
}

// Shares out the width left after the swatches and the padding at both ends. Five swatches have
// four gaps, so 40 units left over give a spacing of 10.
double swatchSpacing(double availableWidth, int count)
{
    // One swatch has no gap, and a count of 1 would divide by zero.
    if (count < 2)
        return 0;
    const double spacing = (availableWidth - swatchDiameter * count - 2 * swatchRowPadding) / (count - 1);
    // When the swatches do not fit, the remainder is negative; 0 sets them edge to edge instead of
    // overlapping.
    return spacing > 0 ? spacing : 0;
}

} // namespace SettingsRows
