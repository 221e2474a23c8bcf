#pragma once

#include "midifile/MIDIFileData.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <optional>
#include <vector>

// A lenient reader of Standard MIDI Files (formats 0, 1 and 2). It reads what it can, skips
// what it does not use, ends a damaged track early and never reads past the end of the data.
// A pure function of its input: it may run on any thread, several at once, and prints nothing.
namespace MIDIFileParser {

// A note in ticks of its track, before conversion to seconds.
struct RawNote {
    int pitch = 0;
    qint64 startTick = 0;
    qint64 endTick = 0;
    int velocity = 0;
    int channel = 0;
};

// From `tick` on, time advances by secondsPerTick per tick; `seconds` is the time at `tick`.
struct TempoSegment {
    qint64 tick = 0;
    double seconds = 0;
    double secondsPerTick = 0;
};

// The notes, duration and first tempo of the file; none when the header is bad or the file
// yields neither notes nor time. Callers read the file themselves.
std::optional<MIDIFileData> parse(QByteArrayView bytes);

// Converts raw notes with a tick-to-seconds function, keeping their order.
std::vector<MIDINote> makeNotes(const std::vector<RawNote> &raw, const std::function<double(qint64)> &seconds);

// Tick to seconds over segments sorted by tick, the first at tick 0. A later segment with the
// same tick wins over an earlier one.
double secondsForTick(qint64 tick, const std::vector<TempoSegment> &segments);

} // namespace MIDIFileParser
