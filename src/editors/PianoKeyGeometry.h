#pragma once

#include "settings/KeySpelling.h"

#include <QRectF>
#include <QString>

#include <array>
#include <optional>

// The window-free model of the one-octave key picker: where each of the twelve keys sits for an
// offered width, which key a point hits, how a key is marked and how it is labelled. Five black
// keys form the upper row, seven white keys the lower row, all keys the same size. Pure
// functions; safe on any thread.
namespace PianoKeyGeometry {

struct BlackKey {
    int pitch;
    // Index in whiteKeys of the white key to the right: the black key is centred over the gap
    // between white keys boundary - 1 and boundary.
    int boundary;
};

inline constexpr std::array<int, 7> whiteKeys{0, 2, 4, 5, 7, 9, 11};
inline constexpr std::array<BlackKey, 5> blackKeys{{{1, 1}, {3, 2}, {6, 4}, {8, 5}, {10, 6}}};
inline constexpr double keyGap = 4.0;
inline constexpr double buttonHeight = 25.0;
inline constexpr double cornerRadius = 3.0;
// Two rows and the gap between them.
inline constexpr double gridHeight = 2 * buttonHeight + keyGap;

// (W - 6 gaps) / 7; zero when the width leaves no room for keys.
double keyWidth(double width);
// The key of a pitch class (taken modulo 12) at the offered width; an empty rectangle when the
// width leaves no room for keys.
QRectF keyRect(int pitchClass, double width);
// The pitch class of the key under a point; nothing over a gap, outside the grid or when the
// width leaves no room for keys.
std::optional<int> pitchAt(QPointF point, double width);

struct Marking {
    bool selected = false;
    // Marked as the relative key; never together with selected.
    bool relative = false;
    bool highlighted() const { return selected || relative; }
    bool operator==(const Marking &) const = default;
};

Marking marking(int pitchClass, std::optional<int> selectedPitch, std::optional<int> relativePitch);

// The label of a key: the note name for the quality in the given spelling.
QString label(int pitchClass, std::optional<bool> quality, KeySpelling spelling);

} // namespace PianoKeyGeometry
