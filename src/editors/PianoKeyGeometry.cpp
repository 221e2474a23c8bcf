/*
 * Lays out one octave in two rows, black keys above white, and finds the key under a point.
 * Everything is derived from the width passed in, so drawing and hit testing agree as long as both
 * use the same width.
 */
#include "editors/PianoKeyGeometry.h"

#include "library/metadata/MusicalKey.h"

namespace PianoKeyGeometry {

namespace {

int wrapped(int pitchClass)
{
    return ((pitchClass % 12) + 12) % 12;
}

} // namespace

double keyWidth(double width)
{
    // Seven white keys share what six gaps leave. When nothing is left the width is 0, keyRect
    // returns empty rects and pitchAt finds no key.
    const double w = (width - 6 * keyGap) / 7;
    return w > 0 ? w : 0;
}

QRectF keyRect(int pitchClass, double width)
{
    const double w = keyWidth(width);
    if (w <= 0)
        return {};
    const int pitch = wrapped(pitchClass);
    for (size_t i = 0; i < whiteKeys.size(); ++i) {
        if (whiteKeys[i] == pitch)
            return {(keyGap + w) * double(i), buttonHeight + keyGap, w, buttonHeight};
    }
    for (const BlackKey &key : blackKeys) {
        // Centres the key over the gap before white key number boundary. With a gap of 4, a width
        // of 40 and boundary 1, x is 44 - 2 - 20 = 22.
        if (key.pitch == pitch)
            return {(keyGap + w) * key.boundary - keyGap / 2 - w / 2, 0, w, buttonHeight};
    }
    return {};
}

std::optional<int> pitchAt(QPointF point, double width)
{
    // A point in a gap lies in no rect and gives no pitch.
    for (int pitch = 0; pitch < 12; ++pitch) {
        const QRectF rect = keyRect(pitch, width);
        if (!rect.isEmpty() && rect.contains(point))
            return pitch;
    }
    return std::nullopt;
}

Marking marking(int pitchClass, std::optional<int> selectedPitch, std::optional<int> relativePitch)
{
    Marking result;
    // Pitches are compared as they are, without the wrapping keyRect does. Selected wins, so a key
    // is not marked both ways.
    result.selected = selectedPitch && *selectedPitch == pitchClass;
    result.relative = !result.selected && relativePitch && *relativePitch == pitchClass;
    return result;
}

QString label(int pitchClass, std::optional<bool> quality, KeySpelling spelling)
{
    return MusicalKey::noteName(pitchClass, quality, spelling);
}

} // namespace PianoKeyGeometry
