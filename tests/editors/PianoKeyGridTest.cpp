/*
 * Checks a one-octave piano keyboard in two layers. PianoKeyGeometry computes rectangles, hits,
 * markings and labels from plain arguments such as pitch and width; PianoKeyGrid is the widget
 * that takes its spelling from the user settings, draws the marks and turns mouse clicks into
 * keyTapped signals. The widget reports a tap without changing its own selection, so its owner has
 * to set the selected and relative pitch.
 */
#include "editors/PianoKeyGeometry.h"
#include "editors/PianoKeyGrid.h"

#include "platform/Defaults.h"
#include "settings/UserSettings.h"
#include "TempDir.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct SettingsFixture {
    // Members are built in this order and destroyed in reverse. The directory has to come first
    // because the path of defaults is taken from it, and settings is built on defaults.
    TempDir dir;
    Defaults defaults{dir.filePath(QStringLiteral("defaults.plist"))};
    UserSettings settings{defaults};
};

} // namespace

TEST(PianoKeyGeometry, KeysAt304AreFortyWideInTwoRows)
{
    // Seven white keys of 40 and six gaps of 4 make 304, so white keys start every 44. A black key
    // starts 22, half a key plus half a gap, after the white key on its left. The lower row begins
    // at 29, which is 25 of key height plus a gap of 4.
    const struct {
        int pitch;
        double x;
        double y;
    } cases[] = {
        {0, 0, 29},   {2, 44, 29},  {4, 88, 29},  {5, 132, 29}, {7, 176, 29}, {9, 220, 29},
        {11, 264, 29}, {1, 22, 0},  {3, 66, 0},   {6, 154, 0},  {8, 198, 0},  {10, 242, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pitch);
        EXPECT_EQ(PianoKeyGeometry::keyRect(c.pitch, 304), QRectF(c.x, c.y, 40, 25));
    }
    EXPECT_EQ(PianoKeyGeometry::gridHeight, 54);
    // 300 less the 24 taken by the gaps leaves 276 for seven keys, about 39.43 each.
    EXPECT_NEAR(PianoKeyGeometry::keyWidth(300), 276.0 / 7, 1e-9);
    // The black key of boundary 1 is centred on the gap between C and D.
    EXPECT_DOUBLE_EQ(PianoKeyGeometry::keyRect(1, 300).center().x(),
                     (PianoKeyGeometry::keyRect(0, 300).right() + PianoKeyGeometry::keyRect(2, 300).left()) / 2);
}

TEST(PianoKeyGeometry, HitsKeysNotGapsAndNothingWhenTooNarrow)
{
    EXPECT_EQ(PianoKeyGeometry::pitchAt({1, 30}, 304), 0);
    // A ends at 260 and B starts at 264.
    EXPECT_EQ(PianoKeyGeometry::pitchAt({263.5, 53}, 304), std::nullopt); // gap before B
    EXPECT_EQ(PianoKeyGeometry::pitchAt({300, 53}, 304), 11);
    EXPECT_EQ(PianoKeyGeometry::pitchAt({70, 1}, 304), 3);
    // C# ends at 62 and D# starts at 66.
    EXPECT_EQ(PianoKeyGeometry::pitchAt({64, 1}, 304), std::nullopt); // between two black keys
    EXPECT_EQ(PianoKeyGeometry::pitchAt({120, 10}, 304), std::nullopt); // no black key between E and F
    // The upper row ends at 25 and the lower one starts at 29, so 26 hits neither.
    EXPECT_EQ(PianoKeyGeometry::pitchAt({50, 26}, 304), std::nullopt); // gap between the rows
    // A width of 24 is used up by the gaps, and at 10 the division would give -2. The key width
    // stops at zero, which leaves an empty rectangle and nothing to hit.
    for (double width : {0.0, 24.0, 10.0}) {
        EXPECT_EQ(PianoKeyGeometry::keyWidth(width), 0);
        EXPECT_TRUE(PianoKeyGeometry::keyRect(0, width).isEmpty());
        EXPECT_EQ(PianoKeyGeometry::pitchAt({0, 30}, width), std::nullopt);
    }
}

TEST(PianoKeyGeometry, MarkingPrefersTheSelectedKey)
{
    using M = PianoKeyGeometry::Marking;
    // The arguments are the pitch asked about, the selected pitch and the relative pitch. When all
    // three are equal, as with 4 below, the selected mark suppresses the relative one.
    EXPECT_EQ(PianoKeyGeometry::marking(9, 9, 0), (M{true, false}));
    EXPECT_EQ(PianoKeyGeometry::marking(0, 9, 0), (M{false, true}));
    EXPECT_EQ(PianoKeyGeometry::marking(5, 9, 0), (M{false, false}));
    EXPECT_EQ(PianoKeyGeometry::marking(4, 4, 4), (M{true, false}));
    EXPECT_EQ(PianoKeyGeometry::marking(4, std::nullopt, std::nullopt), (M{false, false}));
    EXPECT_EQ(PianoKeyGeometry::marking(0, std::nullopt, 0), (M{false, true}));
}

TEST(PianoKeyGeometry, UpperRowLabelsFollowSpellingAndQuality)
{
    auto upperRow = [](std::optional<bool> quality, KeySpelling spelling) {
        QStringList names;
        for (const auto &key : PianoKeyGeometry::blackKeys)
            names << PianoKeyGeometry::label(key.pitch, quality, spelling);
        return names.join(' ');
    };
    EXPECT_EQ(upperRow(std::nullopt, KeySpelling::Sharp), "C# D# F# G# A#");
    // In minor, Auto mixes sharps and flats. With no quality given it falls back to the same flats
    // as major.
    EXPECT_EQ(upperRow(true, KeySpelling::Auto), "C# Eb F# G# Bb");
    EXPECT_EQ(upperRow(std::nullopt, KeySpelling::Auto), "Db Eb Gb Ab Bb");
    EXPECT_EQ(upperRow(false, KeySpelling::Flat), "Db Eb Gb Ab Bb");
    QStringList lower;
    // White keys keep their plain letters even when sharps are forced.
    for (int pitch : PianoKeyGeometry::whiteKeys)
        lower << PianoKeyGeometry::label(pitch, true, KeySpelling::Sharp);
    EXPECT_EQ(lower.join(' '), "C D E F G A B");
}

TEST(PianoKeyGrid, LabelsFollowTheSettingUnlessForced)
{
    SettingsFixture f;
    PianoKeyGrid grid(f.settings);
    // Changed after the grid was built, so the label has to follow the current setting and not the
    // one at construction.
    f.settings.setKeySpelling(KeySpelling::Sharp);
    EXPECT_EQ(grid.label(1), "C#");
    f.settings.setKeySpelling(KeySpelling::Flat);
    EXPECT_EQ(grid.label(1), "Db");
    grid.setStyleOverride(KeySpelling::Sharp);
    // Stored again after the override to show that a later change of the setting does not displace
    // it.
    f.settings.setKeySpelling(KeySpelling::Flat);
    EXPECT_EQ(grid.label(1), "C#");
    EXPECT_EQ(grid.spelling(), KeySpelling::Sharp);
}

TEST(PianoKeyGrid, ClicksReportThePitchAndLeaveTheMarkingAlone)
{
    SettingsFixture f;
    PianoKeyGrid grid(f.settings);
    // Gives keys of 40 by 25, which the fixed click positions below depend on.
    grid.resize(304, 54);
    grid.setSelectedPitch(9);
    grid.setRelativePitch(0);
    QSignalSpy tapped(&grid, &PianoKeyGrid::keyTapped);

    QTest::mouseClick(&grid, Qt::LeftButton, {}, grid.keyRect(9).toRect().topLeft() + QPoint(1, 1));
    // D# covers x 66 to 105 and y 0 to 24 in whole pixels, so this is the last pixel that still
    // hits it.
    QTest::mouseClick(&grid, Qt::LeftButton, {}, QPoint(66 + 39, 24)); // far corner of D#
    QTest::mouseClick(&grid, Qt::LeftButton, {}, QPoint(120, 10)); // no key
    QTest::mouseClick(&grid, Qt::RightButton, {}, grid.keyRect(0).center().toPoint());
    // Of the four clicks, the one beside the keys and the one with the right button report
    // nothing.
    ASSERT_EQ(tapped.size(), 2);
    EXPECT_EQ(tapped[0][0].toInt(), 9);
    EXPECT_EQ(tapped[1][0].toInt(), 3);
    // Neither the click on the selected 9 nor the one on 3 moved or removed the selection.
    EXPECT_EQ(grid.selectedPitch(), 9);
    EXPECT_TRUE(grid.marking(0).relative);

    // A press on one key released over another is no click.
    QTest::mousePress(&grid, Qt::LeftButton, {}, grid.keyRect(0).center().toPoint());
    QTest::mouseRelease(&grid, Qt::LeftButton, {}, grid.keyRect(2).center().toPoint());
    EXPECT_EQ(tapped.size(), 2);
}

TEST(PianoKeyGrid, DrawsTheMarksInTheThemeColour)
{
    SettingsFixture f;
    PianoKeyGrid grid(f.settings);
    grid.resize(304, 54);
    grid.setSelectedPitch(9);
    grid.setRelativePitch(0);
    // grab() paints the widget without it being shown. The lookups below use widget coordinates as
    // image pixels, which holds at a device pixel ratio of 1.
    const QImage image = grid.grab().toImage();
    // Offsets count from the key's top left corner: x 20 is the middle of the key, y 0 lies on the
    // outline and y 3 in the fill.
    auto pixel = [&](int pitch, QPoint offset) {
        return image.pixelColor(grid.keyRect(pitch).topLeft().toPoint() + offset);
    };
    // Pitch 5 is neither selected nor relative and serves as the unmarked reference.
    const QColor plain = pixel(5, {20, 3});
    const QColor tinted = pixel(0, {20, 3});
    const QColor outlined = pixel(9, {20, 0});
    EXPECT_EQ(plain.name(), "#333333");
    EXPECT_NE(tinted, plain); // the relative key's tint
    EXPECT_EQ(pixel(9, {20, 3}), tinted); // the same tint under the chosen key's outline
    EXPECT_GT(outlined.lightness(), tinted.lightness()); // the outline
    EXPECT_EQ(pixel(0, {20, 0}), tinted); // the relative key has no outline
}
