// File rows refer to the tables of the index they were made from: they must show the files as
// they were when made, whatever the index does after (grows, is edited, is replaced or freed).
#include "library/index/FileRows.h"
#include "library/index/SharedTable.h"
#include "library/index/StableFileID.h"
#include "DescribedFiles.h"
#include "LoadedIndex.h"

#include <gtest/gtest.h>

#include <QSet>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

const QUuid rowsGroup = QUuid::fromString(QStringLiteral("0c1d2e3f-4a5b-4c6d-8e7f-901a2b3c4d5e"));

FileInfo file(const QString &path, const QString &name, std::optional<qint64> bpm = {}, std::optional<QString> key = {},
              std::optional<double> duration = {})
{
    FileInfo info;
    info.path = path;
    info.id = stableFileID(path);
    info.name = name;
    info.bpm = bpm;
    info.key = key;
    info.duration = duration;
    return info;
}

TEST(FileRows, RowsFromWholeRecordsGiveTheSameRecordsBack)
{
    // Each case a kind of file the rows must carry unchanged: the name shown as the last path
    // component or not, a path without a folder or right below "/", text beyond ASCII, a path
    // listed twice with different names, every kind of metadata present or absent.
    const QList<FileInfo> files = {
        file("/Lib/Kicks/Kick.wav", "Kick.wav", 120, "Am", 1.25),
        file("/Lib/Kicks/Kick 2.wav", "Shown Otherwise.wav", std::nullopt, "C#m", std::nullopt),
        file("/Top.wav", "Top.wav", 0, std::nullopt, 0.0),
        file("Bare.wav", "Bare.wav"),
        file("Bare Shown.wav", "Another Name"),
        file("/Lib/Été/Über ß.wav", "Über ß.wav", -5, "Am", 2.5),
        file("/Lib/Été/日本.wav", "名前.wav"),
        file("/Lib/Kicks/Kick.wav", "Kick Again.wav", 99),
        file("/Lib/Kicks/Empty Name.wav", ""),
        file("/Lib/Kicks/", ""),
    };
    const FileRows rows = FileRows::fromInfos(files);
    ASSERT_EQ(rows.size(), files.size());
    EXPECT_EQ(described(rows), described(files));
    for (qsizetype i = 0; i < files.size(); ++i) {
        EXPECT_EQ(rows.pathAt(i), files[i].path) << i;
        EXPECT_EQ(rows.bpmAt(i), files[i].bpm) << i;
    }
    // Taking paths out keeps the others in their order, each listing of a path going.
    const FileRows kept = rows.excludingPaths({"/Lib/Kicks/Kick.wav", "Bare.wav", "/Not/There.wav"});
    QList<FileInfo> expected = files;
    expected.removeIf([](const FileInfo &info) { return info.path == "/Lib/Kicks/Kick.wav" || info.path == "Bare.wav"; });
    EXPECT_EQ(described(kept), described(expected));
    EXPECT_EQ(described(rows.excludingPaths({"/Not/There.wav"})), described(files));
}

TEST(FileRows, RowsStayAsMadeWhileTheIndexGrowsAndAfterItIsGone)
{
    auto index = std::make_unique<IndexData>();
    const auto add = [&](int number) {
        const QString path = QStringLiteral("/Lib/F%1/File %2.wav").arg(number / 10).arg(number);
        return index->addFileRecord(index->internFilePath(path), number % 3 ? QStringLiteral("Shown %1").arg(number) : path.section('/', -1),
                                    number % 2 ? std::optional<qint64>(number) : std::nullopt,
                                    number % 5 ? std::optional<QString>(QStringLiteral("K%1").arg(number % 7)) : std::nullopt, 1.0);
    };
    std::vector<IndexData::Id> records;
    for (int number = 0; number < 50; ++number)
        records.push_back(add(number));
    std::reverse(records.begin(), records.end());
    const FileRows rows = FileRows::fromRecords(*index, records);
    const QStringList before = described(rows);
    ASSERT_EQ(before.size(), 50);
    // Enough more files, folders, names and keys that every table moves to bigger storage.
    for (int number = 50; number < 20000; ++number)
        add(number);
    EXPECT_EQ(described(rows), before);
    index.reset();
    EXPECT_EQ(described(rows), before);
    EXPECT_EQ(rows.excludingPaths({rows.pathAt(3)}).size(), 49);
}

TEST(FileRows, AnAnswerStaysAsMadeWhenTheStoreChangesOrReplacesItsIndex)
{
    TempDir dir;
    for (int folder = 0; folder < 20; ++folder) {
        for (int i = 0; i < 10; ++i)
            dir.writeFile(QStringLiteral("Lib/Pack %1/Loop %2.wav").arg(folder).arg(i));
    }
    CacheIndexStore store(dir.filePath(QStringLiteral("SearchIndex.json")));
    const QList<ResolvedCollection> collections = {{rowsGroup, {QUrl::fromLocalFile(dir.filePath(QStringLiteral("Lib")))}, {}}};
    store.buildIndex(collections);
    MetadataInheritance none;
    const CollectionRows answer = store.collectionRows({QStringLiteral("loop"), {}, {}}, rowsGroup, none);
    const QStringList before = described(answer.files);
    ASSERT_EQ(before.size(), 200);

    // Files added in place (the tables grow), files taken out, then a new index installed.
    for (int i = 0; i < 300; ++i)
        dir.writeFile(QStringLiteral("Lib/Pack 0/New Loop %1.wav").arg(i));
    store.refreshFolders({}, {dir.filePath(QStringLiteral("Lib/Pack 0"))});
    store.updateFiles(dir.filePath(QStringLiteral("Lib/Pack 1/Loop 1.wav")));
    EXPECT_EQ(store.collectionRows({QStringLiteral("loop"), {}, {}}, rowsGroup, none).files.size(), 499);
    EXPECT_EQ(described(answer.files), before);
    store.buildIndex(collections);
    store.clearAll();
    EXPECT_EQ(described(answer.files), before);
}

TEST(FileRows, ReadersOnOtherThreadsSeeTheRowsWhileTheIndexGrows)
{
    auto index = std::make_unique<IndexData>();
    std::vector<IndexData::Id> records;
    for (int i = 0; i < 100; ++i)
        records.push_back(index->addFileRecord(index->internFilePath(QStringLiteral("/A/%1.wav").arg(i)), QStringLiteral("%1.wav").arg(i),
                                               i, std::nullopt, std::nullopt));
    const FileRows rows = FileRows::fromRecords(*index, records);
    const QStringList expected = described(rows);
    std::atomic<bool> done = false;
    std::atomic<int> mismatches = 0;
    std::thread reader([&] {
        while (!done) {
            if (described(rows) != expected)
                ++mismatches;
        }
    });
    for (int i = 100; i < 30000; ++i)
        index->addFileRecord(index->internFilePath(QStringLiteral("/B%1/%2.wav").arg(i % 97).arg(i)), QStringLiteral("x"), i,
                             QStringLiteral("K%1").arg(i % 13), 2.0);
    index.reset();
    done = true;
    reader.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(described(rows), expected);
}

TEST(SharedTable, AViewKeepsWhatTheTableHeldThroughGrowthCopiesAndTheTablesEnd)
{
    auto table = std::make_unique<SharedTable<QString>>();
    for (int i = 0; i < 3; ++i)
        table->push_back(QString::number(i));
    const SharedTable<QString>::View early = table->view();
    for (int i = 3; i < 1000; ++i)
        table->push_back(table->operator[](size_t(i - 1)) + u'x'); // a value from the storage that moves
    const SharedTable<QString> copy = *table;
    table->releaseSpareRoom();
    const SharedTable<QString>::View late = table->view();
    table->push_back(QStringLiteral("after")); // into the room handed back
    EXPECT_EQ(table->operator[](1000), QStringLiteral("after"));
    table.reset();
    ASSERT_EQ(early.size(), 3u);
    EXPECT_EQ(early[2], QStringLiteral("2"));
    ASSERT_EQ(late.size(), 1000u);
    EXPECT_EQ(late[999], QStringLiteral("2") + QString(997, u'x'));
    EXPECT_EQ(copy.size(), 1000u);
    EXPECT_EQ(copy[10], late[10]);

    // Bytes appended from the table itself while it grows, after nothing appended to a table
    // that holds no storage yet (an empty name).
    SharedTable<char> text;
    text.append("", 0);
    EXPECT_EQ(text.size(), 0u);
    text.append("abc", 3);
    for (int i = 0; i < 20; ++i)
        text.append(text.data(), text.size());
    EXPECT_EQ(text.size(), size_t(3) << 20);
    EXPECT_EQ(std::string_view(text.data() + text.size() - 3, 3), "abc");
}

} // namespace
