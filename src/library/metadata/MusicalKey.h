#pragma once

#include "settings/KeySpelling.h"

#include <QString>
#include <QStringView>

#include <optional>

// A musical key: a root pitch class, major or minor, and the root as it was written. Outside
// the models a key travels as its key string: the spelling, then "m" for a minor key ("C#m",
// "Eb"). Keys spelled differently ("C#m", "Dbm") are different values.
struct MusicalKey {
    int pitchClass = 0; // 0 to 11, C = 0
    bool isMinor = false;
    QString spelling; // upper-case letter with an optional "#" or "b"

    bool operator==(const MusicalKey &) const = default;

    // The spelling followed by "m" for a minor key.
    QString keyString() const;

    // A Camelot code ("8A", "12b", "08A") or a note name with an optional accidental and quality
    // ("C#m", "Eb", "E♭ minor", "C Major", "CM"); surrounding spaces and tabs are ignored.
    static std::optional<MusicalKey> parse(QStringView text);
    // Only the Camelot step of parse().
    static std::optional<MusicalKey> parseCamelot(QStringView text);
    // One word of a name: stricter than parse() in that a bare note name ("C", "Eb") is no key,
    // and looser in that a chord word ("Cmaj7", "Am7") gives its key.
    static std::optional<MusicalKey> parseCandidate(QStringView word);
    // The key written in a file or folder name: a phrase ("F# minor", "C sharp minor"), a key
    // word ("Am", "8A", "Dm7"), a sharpened or flattened root ("C sharp"), and with
    // allowBareRoot a lone root with an accidental ("Eb"). Safe to call from any thread.
    static std::optional<MusicalKey> detect(QStringView name, bool allowBareRoot);
    // The note name of a pitch class (taken modulo 12) in the given spelling. Auto spells minor
    // keys with the usual mix of sharps and flats and everything else with flats.
    static QString noteName(int pitchClass, std::optional<bool> isMinor, KeySpelling spelling);
};
