/*
 * Checks that sorting files by ordinals worked out beforehand gives the same order as comparing
 * their names. A small library of awkward names is built in memory, NameOrdinals::build numbers
 * its records, and listings and search results are sorted both ways under different options. A
 * large library then has its ordinals compared with ranks computed here, and a loaded store must
 * answer in the same order as the name comparator.
 */
#include "library/index/IndexOrder.h"
#include "library/index/NameOrdinals.h"
#include "settings/NameCollation.h"
#include "LoadedIndex.h"

#include <gtest/gtest.h>

namespace {

// The libraries are built under this id and the store is queried with it, so both sides must use
// the same one.
const QUuid ordinalsGroup = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));

struct Named {
    const char *name;
    std::optional<qint64> bpm;
};

// Names that tell the criteria apart: case, digit runs, leading numerals with accidentals and
// qualities, words that only start like numerals, accents, MIDI beside audio, BPMs present,
// absent and equal, and equal names in two folders.
const Named tricky[] = {
    {"Loops 9.wav", 120},   {"Loops 10.wav", 120}, {"loops 9.wav", 120},  {"Loops 09.wav", std::nullopt},
    {"II Chord.wav", 90},   {"ii chord.wav", 90},  {"bVII Pad.wav", 140}, {"#IV Stab.wav", std::nullopt},
    {"V.wav", 128},         {"Vox.wav", 128},      {"Iv Lead.mid", 100},  {"IV° Dim.wav", 60},
    {"Kick 120.wav", 120},  {"kick 120.wav", 120}, {"Kick.mid", 120},     {"Kick.wav", std::nullopt},
    {"Été.wav", 70},        {"ete.wav", 70},       {"Ete.wav", 71},       {"Über.wav", std::nullopt},
    {"uber.wav", std::nullopt}, {"a.wav", 200},    {"A.wav", 200},        {"B 2.wav", 1},
    {"B 10.wav", 1},        {"10 Loops.wav", 99},  {"9 Loops.wav", 99},   {"vii.mid", std::nullopt},
    {"Kick.wav", 5},        {"Kick.wav", std::nullopt},
};

// The tricky names as one library, a folder per twelve files so that names repeat across folders.
std::unique_ptr<IndexData> trickyLibrary()
{
    MemoryLibrary library(ordinalsGroup, QStringLiteral("/Samples"));
    // The 30 names fall into folders F0 and F1 of twelve and F2 with the remaining six, which is
    // why the inner loop stops at the smaller bound.
    for (size_t position = 0; position < std::size(tricky); position += 12) {
        std::vector<MemoryLibrary::File> files;
        for (size_t i = position; i < std::min(position + 12, std::size(tricky)); ++i) {
            const QString name = QString::fromUtf8(tricky[i].name);
            files.push_back({name, name, tricky[i].bpm, std::nullopt, std::nullopt});
        }
        library.addFolder(QStringLiteral("F%1").arg(position / 12), files);
    }
    return library.finish();
}

// Keeps the order of the list, since the order is what the tests compare.
QStringList pathsOf(const QList<FileInfo> &files)
{
    QStringList paths;
    for (const FileInfo &file : files)
        paths.append(file.path);
    return paths;
}

// The eight combinations of the three switches: MIDI files apart, Roman numerals, BPM.
std::vector<ListingOptions> everyOption()
{
    std::vector<ListingOptions> all;
    for (const bool midi : {false, true})
        for (const bool roman : {false, true})
            for (const bool bpm : {false, true})
                all.push_back({midi, {roman, bpm}});
    return all;
}

TEST(NameOrdinals, EqualNamesShareAnOrdinalAndDigitsCountByValue)
{
    const auto index = trickyLibrary();
    const auto order = NameOrdinals::build(*index);
    // Checked first because the ordinals are then looked up by this index's record ids.
    ASSERT_TRUE(order->covers(*index));
    // Uses a position in the tricky table as a record id, so the table's order matters: moving or
    // inserting a name shifts the numbers used below.
    const auto ordinalOf = [&](int position) { return order->ordinals[IndexData::Id(position)]; };
    EXPECT_EQ(ordinalOf(0), ordinalOf(2)); // "Loops 9" and "loops 9"
    EXPECT_LT(ordinalOf(0), ordinalOf(1)); // "Loops 9" before "Loops 10"
    EXPECT_EQ(ordinalOf(15), ordinalOf(28)); // "Kick.wav" in two folders
    // Ordinals belong to the index they were built from and must not pass as those of another,
    // here an empty one.
    EXPECT_FALSE(order->covers(IndexData()));
}

TEST(NameOrdinals, SortByOrdinalsEqualsTheNameComparatorOrder)
{
    const auto index = trickyLibrary();
    const auto order = NameOrdinals::build(*index);
    QList<FileInfo> files;
    // Filled in step with files: the ordinal at a position belongs to the file at that position.
    std::vector<quint32> ordinals;
    for (IndexData::Id record = 0; record < index->fileRecordCount(); ++record) {
        files.append(index->fileInfo(record));
        ordinals.push_back(order->ordinals[record]);
    }
    for (const ListingOptions &options : everyOption()) {
        // Called only when a check fails, to name the options in the message.
        const auto described = [&] {
            return testing::Message() << "midi " << options.separateMIDIFiles << " roman " << options.names.sortRomanNumerals
                                      << " bpm " << options.names.sortByBPM;
        };
        // Every sort starts from a fresh copy, because the ordinals follow the order of files and
        // would not line up with a list already sorted.
        QList<FileInfo> byKeys = files;
        QList<FileInfo> byOrdinals = files;
        IndexOrder::sortFileListing(byKeys, options);
        IndexOrder::sortFileListing(byOrdinals, ordinals, options);
        EXPECT_EQ(pathsOf(byOrdinals), pathsOf(byKeys)) << described();
        // Whole file names from the table, two of them in another case than "Kick.wav" and "V.wav"
        // have there.
        for (const char *query : {"kick.wav", "loops 9.wav", "v.wav"}) {
            byKeys = files;
            byOrdinals = files;
            IndexOrder::sortSearchResults(byKeys, QString::fromUtf8(query), options);
            IndexOrder::sortSearchResults(byOrdinals, ordinals, QString::fromUtf8(query), options);
            EXPECT_EQ(pathsOf(byOrdinals), pathsOf(byKeys)) << described() << " query " << query;
        }
    }
}

TEST(NameOrdinals, ABigLibraryGetsTheRankOfItsNameAmongAllNamesAndListsInTheComparatorOrder)
{
    // Enough records that the work is split among threads; names repeat within and across
    // folders, and differ only in case or accents. Every fifth name is long enough that the keys
    // of a slice run past the room kept for them.
    MemoryLibrary library(ordinalsGroup, QStringLiteral("/Samples"));
    constexpr int records = 40000;
    for (int start = 0; start < records; start += 500) {
        std::vector<MemoryLibrary::File> files;
        for (int i = start; i < start + 500; ++i) {
            const Named &named = tricky[size_t(i) % std::size(tricky)];
            // Every third record keeps the bare name, so records 3 and 33 are both "Loops 09.wav"
            // in one folder. The others get a number in front, as in "1 Loops 10.wav".
            QString name = i % 3 == 0 ? QString::fromUtf8(named.name)
                                       : QStringLiteral("%1 %2").arg(i % 7001).arg(QString::fromUtf8(named.name));
            if (i % 5 == 0)
                name.prepend(QStringLiteral("Long take ").repeated(40));
            // The record's number goes in front of the first value only, so files with equal names
            // still have different paths to compare.
            files.push_back({QStringLiteral("%1 ").arg(i) + name, name, named.bpm, std::nullopt, std::nullopt});
        }
        library.addFolder(QStringLiteral("F%1").arg(start), files);
    }
    const auto index = library.finish();

    const auto order = NameOrdinals::build(*index);
    // Works out the expected ordinals independently: a record's ordinal is the position of its
    // sort key among the distinct keys in order. Keys b, a, b leave a, b as distinct and give 1,
    // 0, 1.
    std::vector<QByteArray> keys;
    for (IndexData::Id record = 0; record < index->fileRecordCount(); ++record)
        keys.push_back(NameCollation::sortKey(index->fileName(record)));
    std::vector<QByteArray> distinct = keys;
    // Sorting has to come first, as unique drops only neighbouring duplicates and lower_bound
    // needs sorted keys.
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    for (IndexData::Id record = 0; record < index->fileRecordCount(); ++record) {
        const auto rank = std::lower_bound(distinct.begin(), distinct.end(), keys[record]) - distinct.begin();
        // Stops at the first wrong record instead of reporting up to 40000 of them.
        ASSERT_EQ(order->ordinals[record], quint32(rank)) << record;
    }

    LoadedIndex loaded(*index);
    ASSERT_TRUE(loaded.loaded);
    const CacheIndexStore &store = loaded.store;
    // Between them the two sets try each switch both on and off.
    for (const ListingOptions &options : {ListingOptions{false, {false, true}}, ListingOptions{true, {true, false}}}) {
        // Fetched with the flag off and then sorted by the name comparator, to compare with what
        // the store returns with the flag on.
        QList<FileInfo> expected = store.allFiles(ordinalsGroup, false, options);
        IndexOrder::sortFileListing(expected, options);
        EXPECT_EQ(pathsOf(store.allFiles(ordinalsGroup, true, options)), pathsOf(expected));
    }
}

TEST(NameOrdinals, StoreResultsKeepTheNameComparatorOrder)
{
    // The built index is gone once this statement ends; the queries below go to the store inside
    // loaded.
    LoadedIndex loaded(*trickyLibrary());
    ASSERT_TRUE(loaded.loaded);
    const CacheIndexStore &store = loaded.store;
    for (const ListingOptions &options : everyOption()) {
        QList<FileInfo> expected = store.allFiles(ordinalsGroup, false, options);
        IndexOrder::sortFileListing(expected, options);
        EXPECT_EQ(pathsOf(store.allFiles(ordinalsGroup, true, options)), pathsOf(expected));
        for (const char *query : {"wav", "kick.wav", "9"}) {
            QList<FileInfo> found = store.search(QString::fromUtf8(query), ordinalsGroup, true, options);
            // An empty result would equal its sorted copy and prove nothing.
            ASSERT_FALSE(found.isEmpty()) << query;
            QList<FileInfo> sorted = found;
            // Sorting the store's answer again by name must leave it unchanged.
            IndexOrder::sortSearchResults(sorted, QString::fromUtf8(query), options);
            EXPECT_EQ(pathsOf(found), pathsOf(sorted)) << query;
        }
    }
}

} // namespace
