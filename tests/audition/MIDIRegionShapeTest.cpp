/*
 * Turns note lists into rectangles and checks their geometry: time gives the horizontal place, the
 * key gives the row. Both scales come from the whole file, since its duration spans the width and
 * its lowest and highest keys decide which rows share the height.
 */
#include "audition/MIDIRegionShape.h"

#include <gtest/gtest.h>

namespace {

MIDIFileData file(std::vector<MIDINote> notes, double duration)
{
    return MIDIFileData{std::move(notes), duration, std::nullopt};
}

TEST(MIDIRegionShape, ShowsAtLeastAnOctaveAroundTheNotes)
{
    struct Case {
        int low, high, shownLow, shownHigh;
    };
    // A single key needs 11 more rows, 5 of them below: 60 gives 55...66. The low end stops at 0
    // before the high end is counted, so key 0 still gets 12 rows, while 127 gets only 122...127.
    for (const Case &c : {Case{60, 60, 55, 66}, Case{0, 0, 0, 11}, Case{127, 127, 122, 127}, Case{40, 64, 40, 64}}) {
        const auto rows = MIDIRegionShape::rows(c.low, c.high);
        EXPECT_EQ(rows.low, c.shownLow) << c.low;
        EXPECT_EQ(rows.high, c.shownHigh) << c.low;
    }
}

TEST(MIDIRegionShape, PlacesNotesByTimeAndKey)
{
    // One second is 100 points, so the first note would be 0.1 wide and gets the minimum. Key 64
    // is not drawn yet still counts for the rows: 60...62 alone would not give 57...68.
    const MIDIFileData data = file({{60, 0, 0.001, 100, 0}, {60, 1, 1, 100, 0}, {62, 3.5, 2, 100, 0}, {64, 4, 1, 100, 0}}, 4);
    const auto notes = MIDIRegionShape(data).notes(QRectF(0, 0, 400, 30));
    ASSERT_EQ(notes.size(), 3); // the note at the very end is not drawn
    EXPECT_DOUBLE_EQ(notes[0].rect.width(), 1.5);
    EXPECT_DOUBLE_EQ(notes[1].rect.left(), 100);
    EXPECT_DOUBLE_EQ(notes[1].rect.width(), 99.5);
    EXPECT_DOUBLE_EQ(notes[2].rect.right(), 400); // cut at the edge
    // Rows 57 to 68 of 2.5 points: notes 2.0 high, key 60 in the fourth row from the bottom.
    EXPECT_DOUBLE_EQ(notes[1].rect.height(), 2.0);
    EXPECT_DOUBLE_EQ(notes[1].rect.center().y(), 30 - 2.5 * 3.5);
    EXPECT_DOUBLE_EQ(notes[1].radius, 1.0);
}

TEST(MIDIRegionShape, LeavesOutKeysBeyondMIDIAndEmptyFiles)
{
    const MIDIFileData data = file({{60, 0, 1, 100, 0}, {200, 0, 1, 100, 0}}, 1);
    const auto notes = MIDIRegionShape(data).notes(QRectF(0, 0, 100, 30));
    ASSERT_EQ(notes.size(), 1);
    EXPECT_DOUBLE_EQ(notes[0].rect.center().y(), 30 - 2.5 * 5.5); // rows 55...66 as for key 60 alone
    EXPECT_TRUE(MIDIRegionShape(file({{200, 0, 1, 100, 0}}, 1)).path(QRectF(0, 0, 100, 30)).isEmpty());
    EXPECT_TRUE(MIDIRegionShape(file({}, 0)).path(QRectF(0, 0, 100, 30)).isEmpty());
}

} // namespace
