// Feeds arbitrary bytes to the MIDI reader and checks what every result must hold.
#include "midifile/MIDIFileParser.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

// Refused bytes are a normal outcome; a parsed result that breaks a rule aborts, which libFuzzer
// reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto result = MIDIFileParser::parse(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!result)
        return 0;
    if (!(result->duration > 0) || !std::isfinite(result->duration))
        std::abort();
    // The negated comparison also catches NaN, which a test for <= 0 would let through.
    if (result->initialBPM && !(*result->initialBPM > 0))
        std::abort();
    // Starting at 0 makes the order check reject a negative first start too; equal starts pass, as
    // in chords.
    double previousStart = 0;
    for (const MIDINote &note : result->notes) {
        // Velocity 0 is excluded because a MIDI note-on with it means note-off.
        if (note.start < previousStart || !(note.duration > 0) || note.pitch < 0 || note.pitch > 255
            || note.velocity < 1 || note.velocity > 255 || note.channel < 0 || note.channel > 15
            || note.start + note.duration > result->duration)
            std::abort();
        previousStart = note.start;
    }
    return 0;
}
