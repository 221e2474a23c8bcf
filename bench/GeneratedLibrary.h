#pragma once

#include <QString>
#include <QtGlobal>

// Sample libraries on disk for the benchmarks, the same on every run: vendor packs
// ("Vendor - Pack Name/Drums/Kicks/...") of drums, loops, one-shots and MIDI, with names as
// packs spell them ("Kick 808 Dry 128bpm Am 03.wav", "DT_Snare_Tight_07.wav").
namespace GeneratedLibrary {

enum class Content {
    // Every file a bare WAV: header, format and a few samples, no metadata chunk.
    Plain,
    // WAVs with and without an "acid" chunk, MIDI files with a tempo, and MP3, M4A and FLAC
    // files with and without tempo and key tags.
    Mixed,
};

// The root folder of a library of exactly `files` files below `base`. Written on first use
// (with a marker file once complete) and reused afterwards; a partial one is written anew.
// Empty when writing fails.
QString ensure(const QString &base, qsizetype files, Content content);

// Where the libraries live: $PLIM_BENCH_LIBRARIES, else a folder in the temporary folder.
QString defaultBase();

} // namespace GeneratedLibrary
