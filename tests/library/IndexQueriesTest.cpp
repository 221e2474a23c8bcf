/*
 * Checks what a CacheIndexStore answers once buildIndex has read small trees of files from the
 * disk: token search, folder search, lists of a whole collection and the listing of one folder.
 * The fixture gives two collections root paths that share a prefix, so an answer that leaks from
 * one into the other shows up as an extra name. The listing tests hold filesInFolder and
 * forEachFileInFolder against IndexOrder::sortFileListing under all eight combinations of the
 * three options. The IndexOrder tests at the end need no disk and sort lists made in memory.
 */
#include "library/store/CacheIndexStore.h"
#include "library/index/IndexOrder.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Keeps the order and any duplicates of the list, so comparing the result checks the sorting as
// well as the contents.
QStringList names(const QList<FileInfo> &files)
{
    QStringList result;
    for (const FileInfo &file : files)
        result.append(file.name);
    return result;
}

QStringList names(const QList<FolderEntry> &folders)
{
    QStringList result;
    for (const FolderEntry &folder : folders)
        result.append(folder.name);
    return result;
}

// Lives in memory only; no file is made under /x/. The BPM is the argument and is not read from
// the name, so "A Loop" can carry 120 without a number in it.
FileInfo file(const char *name, std::optional<qint64> bpm = std::nullopt)
{
    FileInfo info;
    info.name = QString::fromUtf8(name);
    info.path = QStringLiteral("/x/") + info.name;
    info.bpm = bpm;
    return info;
}

// Filled by position: the first flag belongs to ListingOptions itself, the other two to the struct
// nested in it. Since all three are bools, reordering those members would change what the callers
// ask for without a compile error.
ListingOptions options(bool separateMIDI, bool romanNumerals, bool byBPM)
{
    return {separateMIDI, {romanNumerals, byBPM}};
}

// Two collections: "drums" with the root Samples/Drums, "extra" with Samples/Drums Extra.
class IndexQueriesTest : public ::testing::Test {
protected:
    // Five files go below drums and one below extra. Kick.wav exists under both roots, so the same
    // query can be put to each collection, and "Drums Extra" starts with the text "Drums", which a
    // plain prefix comparison of paths would confuse.
    void SetUp() override
    {
        for (const char *name : {"Drums/808 Kick Hard.wav", "Drums/Kick.wav", "Drums/Kick Hard 128 BPM.wav",
                                 "Drums/Kicks 808/Snare.wav", "Drums/Hats/Left:Right.wav", "Drums Extra/Kick.wav"})
            dir.writeFile(QStringLiteral("Samples/") + QString::fromUtf8(name));
        drumsRoot = dir.filePath(QStringLiteral("Samples/Drums"));
        extraRoot = dir.filePath(QStringLiteral("Samples/Drums Extra"));
        store.buildIndex({{drums, {QUrl::fromLocalFile(drumsRoot)}, {}}, {extra, {QUrl::fromLocalFile(extraRoot)}, {}}});
    }

    QList<FileInfo> search(const char *query) const { return store.search(QString::fromUtf8(query), drums, true, byName); }

    TempDir dir;
    // Must stay below dir, whose path it is built from. Members are destroyed in reverse, so the
    // store also goes before the directory object does.
    CacheIndexStore store{dir.filePath(QStringLiteral("SearchIndex.json"))};
    QUuid drums = QUuid::createUuid();
    QUuid extra = QUuid::createUuid();
    QString drumsRoot;
    QString extraRoot;
    ListingOptions byName = options(true, false, false);
};

TEST_F(IndexQueriesTest, EveryQueryTokenMatchesAPartOfANameTokenOrAFolderKeyword)
{
    // The two words may match in different places: Snare.wav has neither in its name, but its
    // folder "Kicks 808" supplies both, "kick" as a part of "kicks". Kick.wav is left out because
    // nothing on its path holds 808.
    EXPECT_EQ(names(search("kick 808")), (QStringList{QStringLiteral("808 Kick Hard.wav"), QStringLiteral("Snare.wav")}));
    EXPECT_TRUE(search("kick 909").isEmpty());
    // The match may start inside a token. Three names contain "kick", and Snare.wav is the fourth
    // through its folder.
    EXPECT_EQ(names(search("ick")).size(), 4);
    // All the words must match the same file: one file has "snare", others have "hard", none has
    // both.
    EXPECT_TRUE(search("snare hard").isEmpty());
    EXPECT_TRUE(search("").isEmpty());
    // Only separators, so no token is left. That has to give nothing, although a rule of "all
    // tokens match" would hold for all files when there are none.
    EXPECT_TRUE(search(" -_. ").isEmpty());
    EXPECT_TRUE(store.search(QStringLiteral("kick"), QUuid::createUuid(), true, byName).isEmpty());
    // A ":" on disk is shown as it is (names on Linux are never rewritten) and tokenized from it.
    EXPECT_EQ(names(search("right")), QStringList{QStringLiteral("Left:Right.wav")});
    EXPECT_EQ(names(store.search(QStringLiteral("kick"), extra, true, byName)), QStringList{QStringLiteral("Kick.wav")});
}

TEST_F(IndexQueriesTest, ExactNameFirstThenTheListingOrder)
{
    // The tokens "kick" and "wav" match four files. Kick.wav comes first because its whole name
    // equals the query apart from case, even though BPM order alone would put the 128 BPM file
    // ahead of it.
    const QList<FileInfo> withBPM = store.search(QStringLiteral("kick.wav"), drums, true, options(true, false, true));
    ASSERT_EQ(withBPM.size(), 4);
    EXPECT_EQ(withBPM[0].name, QStringLiteral("Kick.wav"));
    EXPECT_EQ(withBPM[1].name, QStringLiteral("Kick Hard 128 BPM.wav"));
    EXPECT_EQ(withBPM[1].bpm, 128);
}

TEST_F(IndexQueriesTest, FolderQueriesStayInsideTheCollection)
{
    // Folder queries look at the folder's own name and include the root: "drum" finds Drums
    // itself, but not Drums Extra, which belongs to the other collection.
    EXPECT_EQ(names(store.searchFolders(QStringLiteral("kick"), drums)), QStringList{QStringLiteral("Kicks 808")});
    EXPECT_EQ(names(store.searchFolders(QStringLiteral("drum"), drums)), QStringList{QStringLiteral("Drums")});
    EXPECT_TRUE(store.searchFolders(QStringLiteral("..."), drums).isEmpty());
    EXPECT_EQ(names(store.allFolders(drums)),
              (QStringList{QStringLiteral("Drums"), QStringLiteral("Hats"), QStringLiteral("Kicks 808")}));
    EXPECT_EQ(names(store.allFolders(extra)), QStringList{QStringLiteral("Drums Extra")});
    EXPECT_TRUE(store.allFolders(QUuid::createUuid()).isEmpty());

    // Files from the subfolders are mixed into one sorted list: Left:Right.wav comes from Hats and
    // Snare.wav from Kicks 808.
    EXPECT_EQ(names(store.allFiles(drums, true, byName)),
              (QStringList{QStringLiteral("808 Kick Hard.wav"), QStringLiteral("Kick Hard 128 BPM.wav"), QStringLiteral("Kick.wav"),
                           QStringLiteral("Left:Right.wav"), QStringLiteral("Snare.wav")}));
    EXPECT_EQ(store.allFiles(extra, false, byName).size(), 1);
}

TEST_F(IndexQueriesTest, FolderListingOfAnIndexedFolderIsSorted)
{
    // Files of the subfolders stay out here. BPM order takes the 128 BPM file from the middle of
    // the name order to the front, and the other two keep their places relative to each other.
    EXPECT_EQ(names(store.filesInFolder(drumsRoot, options(true, false, true))),
              (QStringList{QStringLiteral("Kick Hard 128 BPM.wav"), QStringLiteral("808 Kick Hard.wav"), QStringLiteral("Kick.wav")}));
}

// The names give each option something to decide: 9 against 10, BPM values, chords such as "II
// Chord" and "V Chord", MIDI files among audio files, and the pair Pad.wav and pad.WAV that
// differs only in case. The index is built once and then listed under all the options.
TEST(IndexListing, IndexedFolderComesInTheListingOrderOfEveryOption)
{
    // The index sorts a folder by its kept name order; it must give the order of the collation
    // sort, which the tree then keeps without sorting again.
    TempDir dir;
    // MIDI names in any case, and names whose extension only begins like one.
    for (const char *name : {"Loop 10 120 BPM.wav", "loop 9 90 BPM.wav", "Bass.mid", "bass.wav", "V Chord.wav", "II Chord.mid",
                             "bII Chord.wav", "Pad.wav", "pad.WAV", "Zither 90 BPM.wav", "Ärger.wav", "apple.wav", "Lead.MIDI",
                             "Arp.Mid", "Stab.mId", "Keys.midi.wav", "Hit.mi.wav"})
        dir.writeFile(QStringLiteral("Pack/") + QString::fromUtf8(name));
    const QString folder = dir.filePath(QStringLiteral("Pack"));
    CacheIndexStore store(dir.filePath(QStringLiteral("SearchIndex.json")));
    store.buildIndex({{QUuid::createUuid(), {QUrl::fromLocalFile(folder)}, {}}});

    for (const bool separateMIDI : {false, true}) {
        for (const bool romanNumerals : {false, true}) {
            for (const bool byBPM : {false, true}) {
                // A failure inside the loops names its combination. Message writes a bool as a
                // word, so the three run together, as in "truefalsetrue".
                SCOPED_TRACE(testing::Message() << separateMIDI << romanNumerals << byBPM);
                const ListingOptions listing = options(separateMIDI, romanNumerals, byBPM);
                // Starts as the wrong answer, so the check below passes only if the store really
                // sets it.
                bool inListingOrder = false;
                const QList<FileInfo> listed = store.filesInFolder(folder, listing, &inListingOrder);
                EXPECT_TRUE(inListingOrder);
                // Counts on a file system that tells case apart; where Pad.wav and pad.WAV are one
                // file there would be 16. The assert also keeps an empty listing from passing the
                // order checks below.
                ASSERT_EQ(listed.size(), 17);
                // Already in the order of the collation sort: its stable sort changes nothing.
                QList<FileInfo> collated = listed;
                IndexOrder::sortFileListing(collated, listing);
                EXPECT_EQ(names(collated), names(listed));
                // Handed over file by file: the size and the order first, then that same listing.
                QStringList handed;
                // A value no folder can have, so a start callback that never comes is not mistaken
                // for an empty folder.
                qsizetype total = -1;
                int starts = 0;
                bool startedFirst = true;
                store.forEachFileInFolder(
                    folder, listing,
                    [&](qsizetype size, bool listedInOrder) {
                        total = size;
                        ++starts;
                        EXPECT_TRUE(listedInOrder);
                    },
                    [&](FileInfo &&file) {
                        // Once false it stays false, so a single file handed over before the start
                        // callback, or after a second one, fails the test.
                        startedFirst = startedFirst && starts == 1;
                        handed.append(file.name);
                    });
                EXPECT_EQ(starts, 1);
                EXPECT_TRUE(startedFirst);
                EXPECT_EQ(total, 17);
                EXPECT_EQ(handed, names(listed));
            }
        }
    }
}

TEST(IndexListing, UnindexedFolderIsListedFromTheDisk)
{
    // buildIndex is not called here, so the folder has to be read when it is asked for. Folder.wav
    // is there to show that a directory is left out despite its extension, and notes.txt that
    // other file types are. "._Kick.wav" and the symbolic link are listed.
    TempDir dir;
    for (const char *name : {"Loop 128 BPM.wav", "Bass.mid", "notes.txt", "._Kick.wav"})
        dir.writeFile(QStringLiteral("New/") + QString::fromUtf8(name));
    dir.makeDir(QStringLiteral("New/Folder.wav"));
    const QString folder = dir.filePath(QStringLiteral("New"));
    // The target is relative, so it is looked up from the link's own folder and reaches the
    // Bass.mid beside it.
    ASSERT_EQ(::symlink("Bass.mid", QFile::encodeName(folder + QStringLiteral("/Link.mid")).constData()), 0);
    CacheIndexStore store(dir.filePath(QStringLiteral("SearchIndex.json")));

    // Starts true, the opposite of what is expected, so the store must write the flag for a disk
    // listing too.
    bool inListingOrder = true;
    QList<FileInfo> files = store.filesInFolder(folder, {}, &inListingOrder);
    EXPECT_FALSE(inListingOrder); // the disk's order
    QStringList listed = names(files);
    // A directory is read in no fixed order, so the names are sorted before they are compared.
    listed.sort();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("._Kick.wav"), QStringLiteral("Bass.mid"), QStringLiteral("Link.mid"),
                                   QStringLiteral("Loop 128 BPM.wav")}));
    const auto loop = std::find_if(files.begin(), files.end(), [](const FileInfo &f) { return f.name.startsWith(u"Loop"); });
    EXPECT_EQ(loop->bpm, 128);
    // A listing from the disk carries the BPM found in the name, but no duration.
    EXPECT_FALSE(loop->duration);
    EXPECT_TRUE(store.filesInFolder(dir.filePath(QStringLiteral("Gone")), {}).isEmpty());
}

TEST(IndexOrder, FileListingOrder)
{
    struct Case {
        const char *what;
        QList<FileInfo> files;
        ListingOptions options;
        QStringList expected;
    };
    // With BPM order on, 90 comes before 120 and the name without a BPM goes last; with it off,
    // the same three go by name. Roman numerals move "Any" from first to last, behind the names
    // that begin with a numeral. "Bass" without an extension is sorted among the audio files.
    const Case cases[] = {
        {"MIDI after audio", {file("Bass.mid"), file("Zither.wav")}, options(true, false, false), {"Zither.wav", "Bass.mid"}},
        {"MIDI mixed in", {file("Zither.wav"), file("Bass.mid")}, options(false, false, false), {"Bass.mid", "Zither.wav"}},
        {"hidden extension is not MIDI", {file("Bass"), file("Zither.wav")}, options(true, false, false), {"Bass", "Zither.wav"}},
        {"by BPM", {file("Pad"), file("A Loop", 120), file("B Loop", 90)}, options(true, false, true), {"B Loop", "A Loop", "Pad"}},
        {"BPM off", {file("Pad"), file("B Loop", 90), file("A Loop", 120)}, options(true, false, false), {"A Loop", "B Loop", "Pad"}},
        {"digits by value", {file("Loop 10"), file("loop 9")}, options(true, false, false), {"loop 9", "Loop 10"}},
        {"roman numerals", {file("V Chord"), file("Any"), file("II Chord")}, options(true, true, false), {"II Chord", "V Chord", "Any"}},
    };
    for (const Case &c : cases) {
        QList<FileInfo> files = c.files;
        IndexOrder::sortFileListing(files, c.options);
        EXPECT_EQ(names(files), c.expected) << c.what;
    }
}

TEST(IndexOrder, SortsAreStable)
{
    // The two Drums folders compare equal by name and are given with /b before /a. A sort that
    // fell back on the path would swap them; a stable one keeps them as given.
    QList<FolderEntry> folders = {{QStringLiteral("/b/Drums"), QStringLiteral("Drums")}, {QStringLiteral("/a/Bass"), QStringLiteral("Bass")},
                                  {QStringLiteral("/a/Drums"), QStringLiteral("Drums")}};
    IndexOrder::sortFolderListing(folders);
    EXPECT_EQ(folders[1].path, QStringLiteral("/b/Drums"));
    EXPECT_EQ(folders[2].path, QStringLiteral("/a/Drums"));

    // "kick" and "KICK" both count as exact matches, so they come before "Kick Hard" although only
    // that one has a BPM, and they keep the order they were given in.
    QList<FileInfo> files = {file("kick"), file("Kick Hard", 120), file("KICK")};
    IndexOrder::sortSearchResults(files, u"kick", options(true, false, true));
    EXPECT_EQ(names(files), (QStringList{QStringLiteral("kick"), QStringLiteral("KICK"), QStringLiteral("Kick Hard")}));
}

} // namespace
