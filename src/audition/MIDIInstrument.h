#pragma once

#include <QList>
#include <QString>

#include <cstdint>

// One instrument of the MIDI preview: a sound font in the resources' "SoundFonts" folder and
// the program inside it.
struct MIDIInstrument {
    QString name;     // shown in the settings
    QString fileName; // e.g. "Piano.sf2"
    std::uint8_t program = 0;

    bool operator==(const MIDIInstrument &) const = default;

    // The table, in the order UserSettings::midiInstrument indexes it.
    static const QList<MIDIInstrument> &all();
    // The entry at index; the first ("Piano") for an index outside the table.
    static MIDIInstrument at(int index);
};
