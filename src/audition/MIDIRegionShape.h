#pragma once

#include "midifile/MIDIFileData.h"

#include <QPainterPath>
#include <QRectF>
#include <QVector>

// The piano roll's notes as rounded rectangles: time from left to right over the file's
// duration, one row per key from the lowest to the highest note (at least an octave), the
// lowest at the bottom. Keys beyond MIDI's 0...127 are left out.
class MIDIRegionShape {
public:
    struct Note {
        QRectF rect;
        qreal radius = 0;
    };

    explicit MIDIRegionShape(const MIDIFileData &data)
        : data_(data)
    {
    }

    QVector<Note> notes(const QRectF &rect) const;
    QPainterPath path(const QRectF &rect) const;

    // The rows shown: lowest and highest key.
    struct Rows {
        int low = 0;
        int high = 0;
        int count() const { return high - low + 1; }
    };
    static Rows rows(int lowestPitch, int highestPitch);

private:
    const MIDIFileData &data_;
};
