/*
 * Checks the functions that filter, collapse, sort and shuffle search results, on values built in
 * memory. The filter tests describe overrides, cleared values and tags by path in a
 * MetadataInheritance, pass it along with the rows and compare the names that remain, in their
 * input order. A file's own value comes before one inherited from a folder, and a cleared path has
 * neither.
 */
#include "browser/screen/LightweightNode.h"
#include "library/annotations/ResultFiltering.h"
#include "library/index/StableFileID.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace ResultFiltering;

namespace {

// Detected values are optional, so a file can be made with none and left to inherit from its
// folder.
FileInfo file(const QString &path, std::optional<qint64> bpm = std::nullopt, std::optional<QString> key = std::nullopt)
{
    FileInfo info;
    info.path = path;
    info.name = path.section(u'/', -1);
    info.id = stableFileID(path);
    info.bpm = bpm;
    info.key = std::move(key);
    return info;
}

QStringList names(const QList<FileInfo> &files)
{
    QStringList list;
    for (const FileInfo &info : files)
        list.append(info.name);
    return list;
}

QStringList paths(const QList<FolderEntry> &folders)
{
    QStringList list;
    for (const FolderEntry &folder : folders)
        list.append(folder.path);
    return list;
}

// Either bound may be left out: a minimum alone asks for exactly that tempo, a maximum alone for
// that tempo or less.
SearchFilters bpm(std::optional<qint64> min, std::optional<qint64> max)
{
    SearchFilters filters;
    filters.minBPM = min;
    filters.maxBPM = max;
    return filters;
}

// Pitch classes count semitones from C, so 0 is C and 9 is A. Without a value for minor, both
// modes match.
SearchFilters key(int pitchClass, std::optional<bool> isMinor, bool includeRelative)
{
    SearchFilters filters;
    filters.key = KeyFilter{pitchClass, isMinor, includeRelative};
    return filters;
}

} // namespace

TEST(ResultShuffle, SeedsGiveTheirOrdersAndShortListsStay)
{
    struct Case {
        quint64 seed;
        QStringList expected;
    };
    // The orders are written out, so a change to the random numbers or to the way rows are swapped
    // fails here, even if the result is still a valid shuffle.
    const Case cases[] = {
        {1, {"C", "D", "E", "B", "A"}},
        {0, {"E", "C", "B", "A", "D"}},
        {42, {"D", "B", "C", "A", "E"}},
    };
    for (const Case &c : cases) {
        QStringList rows{"A", "B", "C", "D", "E"};
        shuffleResults(rows, c.seed);
        EXPECT_EQ(rows, c.expected) << c.seed;
    }
    QStringList one{"A"};
    // With one row or none there is nothing to swap, and the list must come back as it was.
    shuffleResults(one, 7);
    EXPECT_EQ(one, QStringList{"A"});
    QStringList none;
    shuffleResults(none, 7);
    EXPECT_TRUE(none.isEmpty());
}

TEST(ResultFilters, BPMBoundsAgainstEffectiveBPM)
{
    const QList<FileInfo> files = {
        file("/L/Pack/a120.wav", 120), file("/L/Pack/b125.wav", 125), file("/L/Pack/c126.wav", 126),
        file("/L/Pack/d90.wav", 90), file("/L/Pack/none.wav"),
        // inside a folder overridden to 128
        file("/L/Over/detected100.wav", 100), file("/L/Over/inherits.wav"), file("/L/Over/Deep/inherits.wav"),
        file("/L/Over/cleared.wav", 128),
    };
    struct Case {
        const char *what;
        SearchFilters filters;
        QStringList expected;
    };
    // The range takes in both ends: 125 passes and 126 does not. "At most" leaves out none.wav,
    // because a file without a tempo fits no bound. The two "inherits.wav" are different files,
    // one directly in the overridden folder and one a level deeper.
    const Case cases[] = {
        {"exact", bpm(120, std::nullopt), {"a120.wav"}},
        {"range", bpm(120, 125), {"a120.wav", "b125.wav"}},
        {"at most", bpm(std::nullopt, 90), {"d90.wav"}},
        {"inherited", bpm(128, std::nullopt), {"inherits.wav", "inherits.wav"}},
        {"detected before inherited", bpm(100, std::nullopt), {"detected100.wav"}},
    };
    for (const Case &c : cases) {
        MetadataInheritance snapshot;
        // An override on a folder covers everything below it, unless a file has a detected tempo
        // of its own, as detected100.wav has.
        snapshot.bpmOverrides = {{"/L/Over", 128}};
        // This file is detected at 128 and lies in a folder set to 128, yet it must not match 128:
        // clearing takes away both values.
        snapshot.clearedBPM = {"/L/Over/cleared.wav"};
        EXPECT_EQ(names(fileMatchesFilters(files, c.filters, snapshot)), c.expected) << c.what;
    }
}

TEST(ResultFilters, KeyWithAndWithoutRelative)
{
    const QList<FileInfo> files = {
        file("/L/Cm.wav", {}, "Cm"), file("/L/C.wav", {}, "C"), file("/L/Eb.wav", {}, "Eb"),
        file("/L/Am.wav", {}, "Am"), file("/L/Fsm.wav", {}, "F#m"), file("/L/A.wav", {}, "A"),
        file("/L/none.wav"), file("/L/junk.wav", {}, "not a key"),
        file("/L/Inherit/plain.wav"), file("/L/Inherit/cleared.wav", {}, "Cm"),
    };
    struct Case {
        const char *what;
        SearchFilters filters;
        QStringList expected;
    };
    // The relative of C minor is E flat major, and that of A major is F sharp minor. With the mode
    // left open there is no single relative key, so neither Eb nor Am joins the C files. The
    // unreadable key in junk.wav matches nothing.
    const Case cases[] = {
        {"C minor", key(0, true, false), {"Cm.wav", "plain.wav"}},
        {"C minor and relative", key(0, true, true), {"Cm.wav", "Eb.wav", "plain.wav"}},
        {"C either mode, relative adds nothing", key(0, std::nullopt, true), {"Cm.wav", "C.wav", "plain.wav"}},
        {"A major and relative", key(9, false, true), {"Fsm.wav", "A.wav"}},
    };
    for (const Case &c : cases) {
        MetadataInheritance snapshot;
        snapshot.keyOverrides = {{"/L/Inherit", "Cm"}};
        // Its own key is Cm and so is its folder's, but as a cleared path it stays out of every
        // result.
        snapshot.clearedKey = {"/L/Inherit/cleared.wav"};
        EXPECT_EQ(names(fileMatchesFilters(files, c.filters, snapshot)), c.expected) << c.what;
    }
}

TEST(ResultFilters, AllTagsRequiredWithFolderInheritanceAndExclusions)
{
    const QUuid kick = QUuid::createUuid();
    const QUuid dark = QUuid::createUuid();
    MetadataInheritance snapshot;
    // both.wav gets kick from its folder and dark from itself. excluded.wav has the same two
    // sources, but its exclusion takes the inherited kick away. one.wav has only the inherited
    // kick.
    snapshot.tagAssignments = {{"/L/Kicks", {kick}}, {"/L/Kicks/both.wav", {dark}}, {"/L/Kicks/excluded.wav", {dark}}};
    snapshot.tagExclusions = {{"/L/Kicks/excluded.wav", {kick}}};
    const QList<FileInfo> files = {file("/L/Kicks/both.wav"), file("/L/Kicks/excluded.wav"), file("/L/Kicks/one.wav"),
                                   file("/L/other.wav")};
    SearchFilters filters;
    // Each tag asked for has to be there, so one.wav fails for want of dark.
    filters.tags = {kick, dark};
    EXPECT_EQ(names(fileMatchesFilters(files, filters, snapshot)), QStringList{"both.wav"});
    filters.tags = {kick};
    EXPECT_EQ(names(fileMatchesFilters(files, filters, snapshot)), (QStringList{"both.wav", "one.wav"}));
}

TEST(ResultFilters, FolderNamesGiveBPMAndKeyBeneathOverrides)
{
    EXPECT_EQ(folderNameBPM("Drums 120 BPM"), 120);
    EXPECT_EQ(folderNameBPM("Silence 0 bpm"), 0); // no range check on a labelled BPM
    EXPECT_EQ(folderNameBPM("Loops 95"), 95); // falls back to the number words
    // Without a BPM label a bare number counts only when it is a likely tempo: 95 is taken, 7 is
    // not.
    EXPECT_EQ(folderNameBPM("Kit 7"), std::nullopt);

    MetadataInheritance snapshot;
    snapshot.bpmOverrides = {{"/L/Over", 140}, {"/L/Own 120 BPM", 100}};
    const QList<FolderEntry> folders = {
        {"/L/Drums 120 BPM", "Drums 120 BPM"},
        {"/L/Own 120 BPM", "Own 120 BPM"}, // its own override wins over its name
        {"/L/Over/Sub", "Sub"}, // inherits 140
        {"/L/Am Chords", "Am Chords"},
    };
    // The second folder also says 120 in its name, but its override of 100 comes first, so it is
    // left out.
    EXPECT_EQ(paths(filterFolderResults(folders, bpm(120, std::nullopt), snapshot)), QStringList{"/L/Drums 120 BPM"});
    EXPECT_EQ(paths(filterFolderResults(folders, bpm(130, 150), snapshot)), QStringList{"/L/Over/Sub"});
    EXPECT_EQ(paths(filterFolderResults(folders, key(9, true, false), snapshot)), QStringList{"/L/Am Chords"});
}

TEST(ResultFilters, NestedFolderResultsCollapseToTheTopMost)
{
    const QList<FolderEntry> all = {{"/A/Kits", "Kits"}, {"/A/Kits/Snares", "Snares"}, {"/A/Kits/Snares/Dry", "Dry"},
                                    {"/A/Kitsch", "Kitsch"}};
    // Kitsch begins with the same letters as Kits but is not inside it, so it stays.
    EXPECT_EQ(paths(topMostFolders(all)), (QStringList{"/A/Kits", "/A/Kitsch"}));
    // Only Snares and Dry are passed here. Kits is not among the results, so Snares is now the
    // top-most.
    EXPECT_EQ(paths(topMostFolders(all.mid(1, 2))), QStringList{"/A/Kits/Snares"});
    // A chain with a gap still collapses to the top-most member.
    EXPECT_EQ(paths(topMostFolders({{"/A/Kits/Snares/Dry", "Dry"}, {"/A", "A"}})), QStringList{"/A"});
}

TEST(ResultOrder, SeparatedMIDIFilesGoLastAndEqualFilesKeepTheirOrder)
{
    QList<FileInfo> files = {file("/L/1/Beat.MID"), file("/L/Zed.wav"), file("/L/2/Same.wav", 90),
                             file("/L/1/Same.wav", 90), file("/L/Alpha.wav")};
    // The first option puts MIDI files after all others, and the capital letters in ".MID" make no
    // difference. By name alone, Beat would stand right after Alpha.
    sortFiles(files, ListingOptions{true, NameOrderOptions{false, false}});
    QStringList order;
    for (const FileInfo &info : files)
        order.append(info.path);
    // The two Same.wav files agree in name and tempo, so they keep their input order, 2 before 1;
    // the path does not decide between them.
    EXPECT_EQ(order, (QStringList{"/L/Alpha.wav", "/L/2/Same.wav", "/L/1/Same.wav", "/L/Zed.wav", "/L/1/Beat.MID"}));
}

TEST(ResultFilters, PathInsideNeedsASlashAfterTheFolder)
{
    EXPECT_TRUE(isPathInside({"/a/b"}, "/a/b/c"));
    EXPECT_FALSE(isPathInside({"/a/b"}, "/a/b"));
    // A plain prefix test would take /a/bc for something inside /a/b.
    EXPECT_FALSE(isPathInside({"/a/b"}, "/a/bc"));
    // A folder already written with its slash must not need a second one.
    EXPECT_TRUE(isPathInside({"/a/b/"}, "/a/b/c"));
}
