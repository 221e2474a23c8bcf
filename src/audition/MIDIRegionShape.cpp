/*
 * Turns note times and pitches into rectangles in two passes, the first finding the pitch range
 * that fixes the row height and the second placing each note, from which the path is then built.
 */
#include "audition/MIDIRegionShape.h"

#include <algorithm>

MIDIRegionShape::Rows MIDIRegionShape::rows(int lowestPitch, int highestPitch)
{
    // Pitches 60 to 64 fill 5 rows, so pad is 3 and the range becomes 57 to 68.
    Rows rows{lowestPitch, highestPitch};
    if (rows.count() < 12) {
        const int pad = (12 - rows.count()) / 2;
        rows.low = std::max(rows.low - pad, 0);
        rows.high = std::min(rows.low + 11, 127);
    }
    return rows;
}

QVector<MIDIRegionShape::Note> MIDIRegionShape::notes(const QRectF &rect) const
{
    QVector<Note> result;
    int lowest = 128, highest = -1;
    for (const MIDINote &note : data_.notes) {
        if (!note.hasStandardPitch())
            continue;
        lowest = std::min(lowest, note.pitch);
        highest = std::max(highest, note.pitch);
    }
    // Written as a negation so that a NaN duration is refused too; highest is still -1 when no
    // note had a standard pitch.
    if (!(data_.duration > 0) || highest < 0)
        return result;
    const Rows shown = rows(lowest, highest);
    const qreal rowHeight = rect.height() / shown.count();
    const qreal noteHeight = std::clamp(rowHeight * 0.8, 1.5, 5.0);
    const qreal pointsPerSecond = rect.width() / data_.duration;
    for (const MIDINote &note : data_.notes) {
        if (!note.hasStandardPitch())
            continue;
        const qreal x = rect.left() + pointsPerSecond * note.start;
        if (x >= rect.right())
            continue;
        const qreal width = std::min(std::max(pointsPerSecond * note.duration - 0.5, 1.5), rect.right() - x);
        // Centres the note in its row: with rows 10 high and notes 5 high, the lowest key spans
        // 7.5 to 2.5 above the bottom.
        const qreal y = rect.bottom() - rowHeight * (note.pitch - shown.low + 0.5) - noteHeight / 2;
        result.push_back({QRectF(x, y, width, noteHeight), std::min({width / 2, 1.0, noteHeight / 2})});
    }
    return result;
}

QPainterPath MIDIRegionShape::path(const QRectF &rect) const
{
    QPainterPath path;
    for (const Note &note : notes(rect))
        path.addRoundedRect(note.rect, note.radius, note.radius);
    return path;
}
