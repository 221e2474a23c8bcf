#pragma once

#include <optional>

struct MusicalKey;

// The key part of a search filter: a root, optionally a mode, and whether the relative key of
// the other mode passes too.
struct KeyFilter {
    int pitchClass = 0; // 0 to 11, C = 0
    std::optional<bool> isMinor; // nothing: either mode
    bool includeRelative = false;

    bool operator==(const KeyFilter &) const = default;

    // True for the same root in an accepted mode, or, with includeRelative and a mode set, for
    // the relative key of the other mode (A minor and C major are relatives).
    bool matches(int keyPitchClass, bool keyIsMinor) const;
    bool matches(const MusicalKey &key) const;
};
