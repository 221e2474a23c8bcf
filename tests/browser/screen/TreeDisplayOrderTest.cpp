/*
 * Checks which BPM or key counts for a file once overrides, cleared marks and folder overrides are
 * weighed, and how a listing is ordered from that. The first test hands literal tables to the
 * resolving functions. The fixture tests change the settings and the override store, sort a list
 * of nodes and compare the names in order. The last test covers the shortcut that leaves files as
 * they were listed while the listing options still match the settings.
 */
#include "browser/screen/TreeDisplayOrder.h"

#include "platform/Defaults.h"
#include "library/annotations/MetadataOverrideStore.h"
#include "TempDir.h"
#include "../tree/TreeTestNodes.h"
#include "settings/UserSettings.h"

#include <gtest/gtest.h>

TEST(TreeDisplayOrderTest, EffectiveValueFollowsOwnClearedDetectedAncestorOrder)
{
    // "/" and "/a" stand side by side to show where the walk up the folders ends: "/a/kick.wav"
    // gets 70 from the topmost folder, while "/kick.wav" gets nothing, not the 1 set on "/".
    const QHash<QString, qint64> overrides{{"/Drive/Loops", 100}, {"/Drive", 90}, {"/Drive/Loops/own.wav", 140},
                                           {"/", 1},             {"/a", 70}};
    // own.wav is in both tables, so its case settles which one wins: 140 comes out, neither the
    // detected 120 nor an empty value.
    const QSet<QString> cleared{"/Drive/Loops/own.wav", "/Drive/Loops/cleared.wav"};
    struct Case {
        const char *path;
        std::optional<qint64> detected;
        std::optional<qint64> expected;
    };
    const Case cases[] = {
        {"/Drive/Loops/own.wav", 120, 140},         // own override wins over the cleared mark
        {"/Drive/Loops/cleared.wav", 120, {}},      // cleared: neither detected nor inherited
        {"/Drive/Loops/detected.wav", 120, 120},    // detected beats the folder's override
        {"/Drive/Loops/Sub/plain.wav", {}, 100},    // nearest folder override
        {"/Drive/Other/plain.wav", {}, 90},
        {"/kick.wav", {}, {}},                      // the file-system root is never consulted
        {"/a/kick.wav", {}, 70},
    };
    for (const Case &c : cases)
        EXPECT_EQ(effectiveBPM(c.path, c.detected, overrides, cleared), c.expected) << c.path;
    // With nothing detected and no tables the result is an empty optional, not a BPM of 0.
    EXPECT_EQ(effectiveBPM("/Drive/x.wav", {}, {}, {}), std::nullopt);

    // Keys resolve in the same order as BPMs: the folder's Am fills in only when no key was
    // detected, and a cleared mark on the file shuts out both the detected C and the folder's Am.
    const QHash<QString, QString> keys{{"/Drive", "Am"}};
    EXPECT_EQ(effectiveKey("/Drive/x.wav", std::nullopt, keys, {}), QString("Am"));
    EXPECT_EQ(effectiveKey("/Drive/x.wav", QString("C"), keys, {}), QString("C"));
    EXPECT_EQ(effectiveKey("/Drive/x.wav", QString("C"), keys, {"/Drive/x.wav"}), std::nullopt);
}

// Members are built in the order declared: the defaults file needs the folder's path, and the
// settings and the override store are both built on those defaults. Keep that order when adding
// members. GoogleTest builds a new fixture for each test, so no setting carries over into the
// next.
class DisplayOrderFixture : public ::testing::Test {
protected:
    TempDir dir;
    Defaults defaults{dir.filePath("defaults.plist")};
    UserSettings settings{defaults};
    MetadataOverrideStore overrides{defaults};

    // Takes the list by value, so the caller's nodes keep their given order and can be sorted
    // again under other settings.
    QStringList sorted(QList<LightweightNode> nodes)
    {
        sortNodesForDisplay(nodes, settings, overrides);
        return namesOf(nodes);
    }
};

TEST_F(DisplayOrderFixture, FoldersFirstByNameWhateverTheSettings)
{
    settings.setSortRomanNumerals(true);
    settings.setSortByBPM(true);
    // "V Chords" ends up after "Kit 10" although roman numerals are switched on, which shows that
    // degrees do not order folders. "kit 9" before "Kit 10" needs numbers compared by value and
    // case ignored.
    const QList<LightweightNode> nodes =
        childNodes("/L", {"b.wav", "Kit 10/", "a.wav", "kit 9/", "V Chords/", "I Chords/"});
    EXPECT_EQ(sorted(nodes), QStringList({"I Chords", "kit 9", "Kit 10", "V Chords", "a.wav", "b.wav"}));
    EXPECT_EQ(sorted({}), QStringList());
}

TEST_F(DisplayOrderFixture, MIDIFilesFollowAudioOnlyWhenSeparated)
{
    settings.setSortByBPM(false);
    // "kick.midi.wav" ends in .wav and so counts as audio, while "Kick.MID" counts as MIDI despite
    // its capitals.
    const QList<LightweightNode> nodes = childNodes("/L", {"c.mid", "Kick.MID", "b.wav", "kick.midi.wav", "a.midi"});
    settings.setSeparateMIDIFiles(true);
    EXPECT_EQ(sorted(nodes), QStringList({"b.wav", "kick.midi.wav", "a.midi", "c.mid", "Kick.MID"}));
    settings.setSeparateMIDIFiles(false);
    EXPECT_EQ(sorted(nodes), QStringList({"a.midi", "b.wav", "c.mid", "Kick.MID", "kick.midi.wav"}));
}

TEST_F(DisplayOrderFixture, ChordDegreeThenEffectiveBPMThenName)
{
    settings.setSeparateMIDIFiles(false);
    settings.setSortByBPM(true);
    // "z.wav" has no BPM of its own but inherits one from its folder's override.
    overrides.setBPMOverrides({{"/L/Inherit", 80}});
    QList<LightweightNode> nodes{fileNode("/L/a.wav"), fileNode("/L/b.wav", 120), fileNode("/L/c.wav", 90),
                                 fileNode("/L/Inherit/z.wav"), fileNode("/L/V groove.wav", 95),
                                 fileNode("/L/II groove.wav", 130)};
    // The effective BPMs rise 80 (inherited), 90, 95, 120, 130, and a.wav, which has none, comes
    // last. The numerals in the names count for nothing yet.
    EXPECT_EQ(sorted(nodes), QStringList({"z.wav", "c.wav", "V groove.wav", "b.wav", "II groove.wav", "a.wav"}));
    settings.setSortRomanNumerals(true);
    // The degree now outranks the BPM: II at 130 goes before V at 95, and the files without a
    // numeral follow in their BPM order.
    EXPECT_EQ(sorted(nodes), QStringList({"II groove.wav", "V groove.wav", "z.wav", "c.wav", "b.wav", "a.wav"}));
}

TEST_F(DisplayOrderFixture, EqualNamesKeepTheirOrder)
{
    settings.setSortByBPM(false);
    // Same name in two folders, so the comparison is a tie. Sorting both input orders catches an
    // unstable sort as well as a tie broken by path, since either path must be able to come first.
    LightweightNode first = fileNode("/A/same.wav");
    LightweightNode second = fileNode("/B/same.wav");
    QList<LightweightNode> nodes{first, second};
    sortNodesForDisplay(nodes, settings, overrides);
    EXPECT_EQ(nodes.at(0).path, "/A/same.wav");
    nodes = {second, first};
    sortNodesForDisplay(nodes, settings, overrides);
    EXPECT_EQ(nodes.at(0).path, "/B/same.wav");
}

TEST_F(DisplayOrderFixture, ListedFilesKeepTheIndexsOrderOnlyWhileItIsTheDisplayOrder)
{
    // The files are given out of display order, so that a test can tell kept from sorted.
    const QList<LightweightNode> nodes = childNodes("/L", {"b.wav", "z/", "a.wav", "a/"});
    // Folders are sorted in both outcomes, z and a being given the wrong way round. Only the order
    // of the two files tells whether the listed order was kept.
    const QStringList kept{"a", "z", "b.wav", "a.wav"};
    const QStringList resorted{"a", "z", "a.wav", "b.wav"};
    struct Case {
        const char *what;
        // Holds whether MIDI files were separated, then whether names were ordered by roman
        // numerals and by BPM, as they stood when the files were listed.
        ListingOptions listedBy;
        bool sortByBPM;
        QHash<QString, qint64> bpmOverrides;
        QSet<QString> clearedBPM;
        QStringList expected;
    };
    // Options are compared, not what they would do to these files: a changed MIDI setting causes a
    // new sort though the list holds no MIDI file. An override or cleared mark matters only while
    // BPM is part of the order, because the listed order cannot reflect it.
    const Case cases[] = {
        {"same options", {true, {false, false}}, false, {}, {}, kept},
        {"same options, overrides the order does not read", {true, {false, false}}, false, {{"/L", 90}}, {}, kept},
        {"same options with BPM, no overrides", {true, {false, true}}, true, {}, {}, kept},
        {"MIDI setting changed since", {false, {false, false}}, false, {}, {}, resorted},
        {"roman numerals changed since", {true, {true, false}}, false, {}, {}, resorted},
        {"BPM setting changed since", {true, {false, false}}, true, {}, {}, resorted},
        {"BPM order with a BPM override", {true, {false, true}}, true, {{"/L/a.wav", 90}}, {}, resorted},
        {"BPM order with a cleared BPM", {true, {false, true}}, true, {}, {"/L/b.wav"}, resorted},
    };
    for (const Case &c : cases) {
        // One fixture serves all the cases, so every setting and both override tables are set on
        // each pass; one left out would keep the value of the case before.
        settings.setSeparateMIDIFiles(true);
        settings.setSortRomanNumerals(false);
        settings.setSortByBPM(c.sortByBPM);
        overrides.setBPMOverrides(c.bpmOverrides);
        overrides.setClearedBPMPaths(c.clearedBPM);
        // The sort works in place, so each case starts from a fresh copy in the original order.
        QList<LightweightNode> listed = nodes;
        sortListedNodesForDisplay(listed, c.listedBy, settings, overrides);
        EXPECT_EQ(namesOf(listed), c.expected) << c.what;
    }
}
