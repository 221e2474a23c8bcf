// Answers big enough to be made in slices on the shared pool: the slices must join into exactly
// the rows and order a one-by-one answer gives.
#include "library/annotations/MetadataResolution.h"
#include "library/annotations/ResultFiltering.h"
#include "library/index/FileRows.h"
#include "library/index/IndexOrder.h"
#include "DescribedFiles.h"
#include "LoadedIndex.h"

#include <gtest/gtest.h>

#include <QSet>

#include <algorithm>
#include <random>

namespace {

const QUuid broadGroup = QUuid::fromString(QStringLiteral("5a0f8d11-3c5e-4f6a-9a43-2b7d8e6f1c20"));

// Names that repeat in every folder (so that many records tie on the name), some shown under
// another name, some with a tempo or a key, and a name equal to the query "wav", which sorts
// last.
const char *const names[] = {"Kick 120.wav", "kick 120.wav", "Loops 9.wav", "Loops 10.wav", "II Chord.wav", "Été.wav",
                             "a.wav",        "wav",          "Bass.wav",    "Lead.mid",     "Vox 2.wav",    "Über.wav"};

// About seventy thousand files in folders of twelve: more records than one slice of any of the
// answer's passes holds.
std::unique_ptr<IndexData> manyFiles()
{
    MemoryLibrary library(broadGroup, QStringLiteral("/Big"));
    for (int folderNumber = 0; folderNumber < 6000; ++folderNumber) {
        std::vector<MemoryLibrary::File> files;
        for (int i = 0; i < int(std::size(names)); ++i) {
            const QString name = QString::fromUtf8(names[i]);
            const QString shown = (folderNumber + i) % 11 == 0 ? QStringLiteral("Shown %1.wav").arg(i) : name;
            const std::optional<qint64> bpm = (folderNumber + i) % 5 == 0 ? std::optional<qint64>(90 + i) : std::nullopt;
            const std::optional<QString> key = (folderNumber + i) % 7 == 0 ? std::optional<QString>(QStringLiteral("Am")) : std::nullopt;
            files.push_back({name, shown, bpm, key, 1.5});
        }
        library.addFolder(QStringLiteral("F%1").arg(folderNumber), files);
    }
    return library.finish();
}

TEST(BroadAnswer, RowsMadeInSlicesEqualRowsMadeOneByOne)
{
    const auto index = manyFiles();
    std::vector<IndexData::Id> records(index->fileRecordCount());
    std::iota(records.begin(), records.end(), IndexData::Id(0));
    std::shuffle(records.begin(), records.end(), std::mt19937(7));
    // A few records at a time are made one by one; all of them at once, in slices.
    QStringList oneByOne;
    constexpr size_t few = 1000;
    for (size_t start = 0; start < records.size(); start += few) {
        const std::vector<IndexData::Id> part(records.begin() + start, records.begin() + std::min(records.size(), start + few));
        oneByOne += described(FileRows::fromRecords(*index, part));
    }
    EXPECT_EQ(described(FileRows::fromRecords(*index, records)), oneByOne);
}

TEST(BroadAnswer, ABroadSearchKeepsEveryMatchInTheListingOrderWithExactNamesFirst)
{
    LoadedIndex loaded(*manyFiles());
    ASSERT_TRUE(loaded.loaded);
    const CacheIndexStore &store = loaded.store;
    // "wav" matches every file shown with it in its name. Names equal to the query come first,
    // though they lie at the end of the listing order.
    const QString query = QStringLiteral("wav");
    for (const ListingOptions &options : {ListingOptions{}, ListingOptions{true, {true, true}}}) {
        QList<FileInfo> expected = store.allFiles(broadGroup, false, options);
        expected.removeIf([](const FileInfo &file) { return !file.name.contains(QLatin1String("wav")); });
        IndexOrder::sortSearchResults(expected, query, options);
        MetadataInheritance none;
        const CollectionRows rows = store.collectionRows({query, {}, options}, broadGroup, none);
        EXPECT_EQ(described(rows.files), described(FileRows::fromInfos(expected)));
        EXPECT_EQ(qsizetype(store.searchOrder(query, broadGroup, true, options).size()), expected.size());
    }
}

TEST(BroadAnswer, AFilterOverManyFoldersKeepsTheFilteredListingOrder)
{
    LoadedIndex loaded(*manyFiles());
    ASSERT_TRUE(loaded.loaded);
    const CacheIndexStore &store = loaded.store;
    // The user's tempo on some folders, which their files inherit, and a key on one file.
    MetadataInheritance user;
    for (int folder = 0; folder < 6000; folder += 37)
        user.bpmOverrides.insert(QStringLiteral("/Big/F%1").arg(folder), 95);
    user.keyOverrides.insert(QStringLiteral("/Big/F5/Bass.wav"), QStringLiteral("Am"));
    SearchFilters tempo;
    tempo.minBPM = 93;
    tempo.maxBPM = 97;
    SearchFilters key;
    key.key = KeyFilter{9, true, false}; // A minor
    for (const SearchFilters &filters : {tempo, key}) {
        const ListingOptions options{true, {false, true}};
        MetadataInheritance reference = user;
        QList<FileInfo> expected = ResultFiltering::fileMatchesFilters(store.allFiles(broadGroup, false, options), filters, reference);
        IndexOrder::sortFileListing(expected, options);
        ASSERT_GT(expected.size(), 1000);
        MetadataInheritance snapshot = user;
        const CollectionRows rows = store.collectionRows({QString(), filters, options}, broadGroup, snapshot);
        EXPECT_EQ(described(rows.files), described(FileRows::fromInfos(expected)));
    }
}

// Names that equal a query once lower-cased although their UTF-8 is longer or shorter than the
// query (the Kelvin sign, a dotted capital I), names past the length the listing order keeps,
// and MIDI names among them, in every folder: the broad walk tells exact names by their
// lengths first.
std::unique_ptr<IndexData> exactNamesInEveryFolder()
{
    const QString kelvin = QString(QChar(0x212A));
    const QString dottedI = QString(QChar(0x0130));
    const QString longName = QStringLiteral("Loop ").repeated(30) + u'K';
    const QStringList shown = {kelvin,         "k",        kelvin + ".mid", "k.MID",   "Kick k.wav",       "kk.wav",
                               dottedI,        QStringLiteral("i\u0307"), longName,        longName.toUpper(), "kick.mid", "KICK",     "Other.wav"};
    MemoryLibrary library(broadGroup, QStringLiteral("/Big"));
    for (int folderNumber = 0; folderNumber < 600; ++folderNumber) {
        std::vector<MemoryLibrary::File> files;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const std::optional<qint64> bpm = (folderNumber + i) % 4 == 0 ? std::optional<qint64>(100 + i) : std::nullopt;
            files.push_back({QStringLiteral("File %1.wav").arg(i), shown[i], bpm, std::nullopt, 1.0});
        }
        library.addFolder(QStringLiteral("F%1").arg(folderNumber), files);
    }
    return library.finish();
}

TEST(BroadAnswer, ExactNamesOfEveryLengthComeFirstAsTheListingSortHasThem)
{
    LoadedIndex loaded(*exactNamesInEveryFolder());
    ASSERT_TRUE(loaded.loaded);
    const CacheIndexStore &store = loaded.store;
    const QString longQuery = (QStringLiteral("Loop ").repeated(30) + u'K').toLower();
    const QStringList queries = {"k", "K.mid", QStringLiteral("i\u0307"), longQuery, "kick"};
    const qsizetype total = store.allFiles(broadGroup, false, {}).size();
    for (const QString &query : queries) {
        const QString lowered = query.toLower();
        for (const ListingOptions &options : {ListingOptions{}, ListingOptions{true, {true, true}}, ListingOptions{false, {false, false}}}) {
            SCOPED_TRACE(query.toStdString() + (options.separateMIDIFiles ? " separated" : " mixed"));
            // The files the search finds, in the plain listing sort of the search.
            QSet<QString> found;
            for (const FileInfo &file : store.search(lowered, broadGroup, true, options))
                found.insert(file.path);
            ASSERT_GE(found.size() * 16, total); // many: the answer comes from the walk of the order
            QList<FileInfo> expected = store.allFiles(broadGroup, false, options);
            expected.removeIf([&](const FileInfo &file) { return !found.contains(file.path); });
            IndexOrder::sortSearchResults(expected, lowered, options);
            ASSERT_GT(std::count_if(expected.begin(), expected.end(), [&](const FileInfo &file) { return file.name.toLower() == lowered; }), 0);
            MetadataInheritance none;
            const CollectionRows rows = store.collectionRows({query, {}, options}, broadGroup, none);
            EXPECT_EQ(described(rows.files), described(FileRows::fromInfos(expected)));
        }
    }
}

} // namespace
