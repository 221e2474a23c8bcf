/*
 * Builds the instrument table once, on first use, and looks entries up in it; an index out of
 * range falls back to the front entry, so the table must keep at least one.
 */
#include "audition/MIDIInstrument.h"

const QList<MIDIInstrument> &MIDIInstrument::all()
{
    static const QList<MIDIInstrument> table = {
        {QStringLiteral("Piano"), QStringLiteral("Piano.sf2"), 0},
        {QStringLiteral("Felt"), QStringLiteral("Felt Piano.sf2"), 1},
        {QStringLiteral("Rhode"), QStringLiteral("Rhodes.sf2"), 0},
        {QStringLiteral("Pad"), QStringLiteral("Synth Pad.sf2"), 0},
    };
    return table;
}

MIDIInstrument MIDIInstrument::at(int index)
{
    const auto &table = all();
    return index >= 0 && index < table.size() ? table[index] : table.front();
}
