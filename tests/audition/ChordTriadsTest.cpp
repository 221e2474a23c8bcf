/*
 * Checks the chord triads from three sides: the names a key gets for its folder and on screen, the
 * matching of file names to degrees in a temporary resources folder, and the notes of the real
 * files of all 24 keys. The first two tests need no shipped data, since names alone decide there.
 * The last one passes no resources path, so it reads the triads the program finds by default and
 * parses each of them.
 */
#include "audition/ChordTriads.h"
#include "midifile/MIDIFileParser.h"

#include "platform/AppPaths.h"
#include "TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(ChordTriads, NamesKeysByPitchAndMode)
{
    struct Case {
        int pitch;
        bool minor;
        const char *folder;
        const char *longName;
        const char *shortName;
    };
    // Pitches outside 0 to 11 wrap around the octave: -1 becomes 11, a B, and 14 becomes 2, a D.
    // Pitch 1 is C# in minor but Db in major, so the mode takes part in the spelling.
    const Case cases[] = {
        {1, true, "C#m", "C♯ Minor", "C♯ Min"},
        {1, false, "Db", "D♭ Major", "D♭ Maj"},
        {10, true, "Bbm", "B♭ Minor", "B♭ Min"},
        {-1, false, "B", "B Major", "B Maj"},
        {14, true, "Dm", "D Minor", "D Min"},
        {8, true, "G#m", "G♯ Minor", "G♯ Min"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ChordTriads::folderName(c.pitch, c.minor), c.folder);
        EXPECT_EQ(ChordTriads::displayName(c.pitch, c.minor, false), QString::fromUtf8(c.longName));
        EXPECT_EQ(ChordTriads::displayName(c.pitch, c.minor, true), QString::fromUtf8(c.shortName));
    }
}

TEST(ChordTriads, FindsTheDegreesByNumeral)
{
    TempDir resources;
    const QString key = resources.makeDir("ChordTriads/Major/C");
    // Only .mid counts, in either case: "ii - Dm.MID" fills its degree, while the .midi and .txt
    // files leave theirs empty. "IV.mid" needs no chord name after the numeral.
    for (const char *name : {"I - C.mid", "IV.mid", "ii - Dm.MID", "iii - Em.midi", "VIII - x.mid", "notes.mid",
                             "vii° - Bdim.mid", "V - G.txt"})
        resources.writeFile(QStringLiteral("ChordTriads/Major/C/") + QString::fromUtf8(name), "x");
    const QList<ChordTriads::Triad> triads = ChordTriads::loadTriads(0, false, resources.path());
    ASSERT_EQ(triads.size(), 7);
    QStringList romans;
    for (const auto &triad : triads)
        romans << triad.roman;
    EXPECT_EQ(romans, (QStringList{"I", "ii", "", "IV", "", "", QString::fromUtf8("vii°")}));
    EXPECT_EQ(triads[3].path, key + "/IV.mid");
    EXPECT_FALSE(triads[2].hasFile());

    // A missing key folder (or resources) gives no list, and reading past it gives empty slots.
    EXPECT_TRUE(ChordTriads::loadTriads(0, true, resources.path()).isEmpty());
    EXPECT_TRUE(ChordTriads::loadTriads(0, false, QString()).isEmpty());
    EXPECT_EQ(ChordTriads::triadAt({}, 6), ChordTriads::Triad{});
    EXPECT_EQ(ChordTriads::triadAt(triads, 0).roman, "I");
}

TEST(ChordTriads, EveryShippedTriadHoldsTheThreeNotesOfItsDegree)
{
    // Semitones from the key's root to each degree of the major and natural minor scales.
    const int major[] = {0, 2, 4, 5, 7, 9, 11};
    const int minor[] = {0, 2, 3, 5, 7, 8, 10};
    // Intervals above the root: major, minor and diminished triads.
    const std::set<std::vector<int>> qualities = {{0, 4, 7}, {0, 3, 7}, {0, 3, 6}};
    int files = 0;
    for (const bool isMinor : {false, true}) {
        for (int key = 0; key < 12; ++key) {
            const auto triads = ChordTriads::loadTriads(key, isMinor);
            ASSERT_EQ(triads.size(), 7) << ChordTriads::folderName(key, isMinor).toStdString();
            for (int degree = 0; degree < 7; ++degree) {
                SCOPED_TRACE(triads[degree].path.toStdString());
                ASSERT_TRUE(triads[degree].hasFile());
                QFile file(triads[degree].path);
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                const auto data = MIDIFileParser::parse(file.readAll());
                ASSERT_TRUE(data);
                ASSERT_EQ(data->notes.size(), 3u);
                std::vector<int> pitches;
                for (const MIDINote &note : data->notes) {
                    pitches.push_back(note.pitch);
                    EXPECT_EQ(note.start, 0.0);
                    EXPECT_EQ(note.duration, 2.0);
                }
                // The lowest note is taken as the root, so an inversion would fail: C major as E,
                // G, C gives {0, 3, 8}.
                std::sort(pitches.begin(), pitches.end());
                const int root = pitches[0];
                // Drops the octave: root 67 in key 0 gives 7, the fifth degree. Adding 12 keeps
                // the remainder from being negative.
                EXPECT_EQ(((root - key) % 12 + 12) % 12, (isMinor ? minor : major)[degree]);
                EXPECT_TRUE(qualities.count({0, pitches[1] - root, pitches[2] - root}));
                ++files;
            }
        }
    }
    // 2 modes × 12 keys × 7 degrees.
    EXPECT_EQ(files, 168);
}

} // namespace
