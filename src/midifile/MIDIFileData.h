#pragma once

#include <optional>
#include <vector>

// One note of a Standard MIDI File, in seconds.
struct MIDINote {
    // The key number exactly as the file holds it: 0...255. Standard files use 0...127, but a
    // damaged or unusual file can carry larger values, so anything that indexes a table of 128
    // keys must check hasStandardPitch() first.
    int pitch = 0;
    double start = 0;    // seconds from the start of the file
    double duration = 0; // seconds, > 0
    int velocity = 0;    // of the note-on, 1...255 as read
    int channel = 0;     // 0...15

    bool hasStandardPitch() const { return pitch >= 0 && pitch <= 127; }

    friend bool operator==(const MIDINote &, const MIDINote &) = default;
};

// What a Standard MIDI File holds for preview and indexing.
struct MIDIFileData {
    std::vector<MIDINote> notes;      // by start, ascending; equal starts in the order they were closed
    double duration = 0;              // seconds, > 0
    std::optional<double> initialBPM; // from the earliest tempo event; none for frame-based timing

    friend bool operator==(const MIDIFileData &, const MIDIFileData &) = default;
};
