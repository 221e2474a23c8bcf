// The cache file of generated libraries, bigger than the writer's buffer and with the
// characters, values and path shapes the writer spells specially, read back and written again:
// the same text, and the same records.
#include "library/store/CacheFileFormat.h"

#include <QHashSeed>

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <tuple>
#include <vector>

namespace {

// Builds an index straight through IndexData, without touching the disk. The generator is seeded
// by the caller and each choice is drawn from it, so a failure can be repeated with the same seed.
std::unique_ptr<IndexData> generatedLibrary(int files, unsigned seed)
{
    // Quotes, backslashes and control characters need escaping in JSON; %, # and ? have a meaning
    // of their own in a url; the rest brings UTF-8 of two to four bytes.
    static const char *const pieces[] = {"Kick", "Snare 808", "é", "日本語", "🎵", "\"q\"", "back\\slash", "50%", "#1",
                                         "what?", "tab\t", "ctl\x01", "{x}", "a&b", "^`|<>", "[]@!$'()*+,;=", "Über",
                                         "\x7f", "nbsp\u00a0", " ", "Loop", "C#m"};
    static const char *const keys[] = {"C#m", "F", "Gb", "A minor", "é"};
    std::mt19937 random(seed);
    // Gives 0 to n - 1, so pick(n) == 0 is true about once in n draws. n must be above zero, as it
    // is the divisor.
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    const auto words = [&](int count) {
        QString text;
        for (int i = 0; i < count; ++i)
            text += QString::fromUtf8(pieces[pick(std::size(pieces))]);
        return text;
    };
    const QUuid first = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    const QUuid second = QUuid::fromString(QStringLiteral("7d444840-9dc0-11d1-b245-5ffdce74fad2"));
    // The last two roots, the empty one and "/", are used below as folders themselves, without
    // words added, so the same folder path can come up many times.
    const QString roots[] = {QStringLiteral("/Lib/Säm \"ples\""), QStringLiteral("//server/share"), QStringLiteral("rel/dir"),
                             QString(), QStringLiteral("/")};

    auto index = std::make_unique<IndexData>();
    // Folder records are kept aside until all files are made, so that a folder can list any other
    // as its subfolder, even one made later.
    std::vector<std::pair<QString, IndexData::FolderRecord>> folders;
    // The inner loop advances made, and it runs at least once because it starts from 1 + pick(40);
    // that is what ends this loop.
    for (int made = 0; made < files;) {
        const QString &root = roots[pick(std::size(roots))];
        const QString folder = root.isEmpty() || root == u"/" ? root : root + u'/' + words(1 + pick(3));
        IndexData::FolderRecord record;
        // Dividing by 7 gives fractions with no short decimal form, so a writer that rounds to a
        // few digits would not read back to the same number. The negative value stands for dates
        // before the zero point.
        record.lastModified = pick(4) == 0 ? -1.75 : double(random()) / 7.0;
        if (pick(2))
            record.contentModified = pick(3) == 0 ? 1e-300 : double(random()) * 1e9;
        if (pick(2))
            record.inode = pick(5) == 0 ? std::numeric_limits<quint64>::max() : quint64(random());
        // An empty folder or root is passed as "/", while the records keep the empty path.
        const auto keywords = index->keywordTokens(folder.isEmpty() ? QStringLiteral("/") : folder, root.isEmpty() ? QStringLiteral("/") : root);
        for (int i = 1 + pick(40); i > 0 && made < files; --i, ++made) {
            // The running number keeps names apart even when the words repeat. It is filled into
            // its own literal before joining, so the "50%" among the words cannot be taken for a
            // place marker.
            const QString name = words(1 + pick(4)) + QStringLiteral(" %1.wav").arg(made);
            // The root "/" already ends in a slash, so adding another would give "//name".
            const QString path = folder == u"/" ? u'/' + name : folder + u'/' + name;
            // random() % 400 - 20 lies between -20 and 379, so zero and negative tempos occur too.
            const std::optional<qint64> bpm = pick(3) ? std::optional<qint64>(qint64(random() % 400) - 20) : std::nullopt;
            const std::optional<QString> key = pick(3) ? std::optional<QString>(QString::fromUtf8(keys[pick(std::size(keys))])) : std::nullopt;
            const std::optional<double> duration = pick(4) ? std::optional<double>(double(random()) / 1e5) : std::nullopt;
            // About one file in five gets a name that is not the end of its path, so a reader that
            // took the name from the path would be caught.
            const IndexData::Id file = index->addFileRecord(index->internFilePath(path), pick(5) ? name : name + QStringLiteral("/x"), bpm, key, duration);
            index->addToTokenIndexes(file, pick(3) ? first : second, keywords);
            record.files.push_back(file);
        }
        folders.emplace_back(folder, std::move(record));
    }
    // The subfolder is drawn from the whole list, so a folder may even list itself; the format has
    // to carry the list as it stands.
    for (auto &[folder, record] : folders) {
        if (pick(3) == 0 && !folders.empty())
            record.subdirectories.push_back(index->internFolder(folders[size_t(pick(int(folders.size())))].first));
        index->setFolderRecord(index->internFolder(folder), std::move(record));
    }
    // Paths only the token maps name, and a collection without tokens.
    for (int i = 0; i < 50; ++i)
        IndexData::addPosting(index->searchIndex[second], index->vocabulary().intern("gone"),
                              index->internFilePath(QStringLiteral("/Gone/") + words(2)));
    // operator[] makes the empty entry by itself, so the statement needs no assignment.
    index->searchIndex[QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-000000000001"))];
    index->groupRoots[first] = {roots[0], roots[1]};
    index->groupRoots[second] = {roots[2], QStringLiteral("/Gone \"x\"/")};
    return index;
}

TEST(CacheRoundTrip, AGeneratedLibraryReadsBackToTheSameTextAndRecords)
{
    // Qt otherwise picks a new hash seed for each process, and anything that follows hash order
    // could differ from run to run. The random seed is put back at the end for the tests that
    // follow.
    QHashSeed::setDeterministicGlobalSeed();
    for (const unsigned seed : {1u, 2u}) {
        const std::unique_ptr<IndexData> index = generatedLibrary(8000, seed);
        const QByteArray written = CacheFileFormat::encode(*index, 1700000000.125);
        ASSERT_GT(written.size(), 2 << 20) << "seed " << seed; // crosses the writer's buffer
        const CacheFileFormat::DecodeResult read = CacheFileFormat::decode(written);
        ASSERT_TRUE(read.decoded) << read.error.toStdString();
        const IndexData &back = *read.decoded->index;
        // Collects the records in the order the folders are visited, so the comparison below also
        // covers the order of folders and of the files in them.
        const auto records = [](const IndexData &of) {
            std::vector<std::tuple<QString, QString, std::optional<qint64>, std::optional<QString>, std::optional<double>>> all;
            of.forEachFolderRecord([&](IndexData::Id, const IndexData::FolderRecord &folder) {
                for (const IndexData::Id record : folder.files) {
                    const FileInfo file = of.fileInfo(record);
                    all.emplace_back(file.path, file.name, file.bpm, file.key, file.duration);
                }
            });
            return all;
        };
        // Compared inside EXPECT_TRUE, so a failure does not print thousands of records or
        // megabytes of text.
        EXPECT_TRUE(records(back) == records(*index)) << "seed " << seed;
        // Writes with the date that was read, so the date has to survive the trip as well.
        EXPECT_TRUE(CacheFileFormat::encode(back, read.decoded->lastUpdate) == written) << "seed " << seed;
    }
    QHashSeed::resetRandomGlobalSeed();
}

// Everything two indexes hold, by id: the same paths, records, folders and token lists.
void expectSameIds(const IndexData &a, const IndexData &b)
{
    // Counts are asserted before each loop, so an id taken from a is also within range for b.
    ASSERT_EQ(a.filePathCount(), b.filePathCount());
    for (IndexData::Id path = 0; path < a.filePathCount(); ++path) {
        ASSERT_EQ(a.filePath(path), b.filePath(path)) << path;
        // This also compares paths without a record, which must lack one in both.
        ASSERT_EQ(a.fileRecordOf(path), b.fileRecordOf(path)) << path;
    }
    ASSERT_EQ(a.fileRecordCount(), b.fileRecordCount());
    for (IndexData::Id record = 0; record < a.fileRecordCount(); ++record) {
        const FileInfo x = a.fileInfo(record);
        const FileInfo y = b.fileInfo(record);
        ASSERT_TRUE(std::tie(x.path, x.name, x.bpm, x.key, x.duration) == std::tie(y.path, y.name, y.bpm, y.key, y.duration)) << record;
    }
    ASSERT_EQ(a.folderCount(), b.folderCount());
    for (IndexData::Id folder = 0; folder < a.folderCount(); ++folder) {
        ASSERT_EQ(a.folderPath(folder), b.folderPath(folder)) << folder;
        const IndexData::FolderRecord *x = a.folderRecord(folder);
        const IndexData::FolderRecord *y = b.folderRecord(folder);
        // A folder can be known by its path without having a record, for instance when just a
        // subfolder list names it. Both pointers must then be null, and nothing is dereferenced.
        ASSERT_EQ(bool(x), bool(y)) << folder;
        if (x) {
            EXPECT_EQ(x->files, y->files) << folder;
            EXPECT_EQ(x->subdirectories, y->subdirectories) << folder;
        }
    }
    ASSERT_EQ(a.vocabulary().size(), b.vocabulary().size());
    ASSERT_EQ(a.searchIndex.keys(), b.searchIndex.keys());
    for (auto collection = a.searchIndex.begin(); collection != a.searchIndex.end(); ++collection) {
        const IndexData::Postings &other = b.searchIndex.value(collection.key());
        ASSERT_EQ(collection->size(), other.size());
        for (const auto &[token, paths] : *collection) {
            // Token ids are not compared directly: the id in a is turned into its text, and the
            // text is looked up in b.
            const auto found = other.find(b.vocabulary().find(a.vocabulary().token(token)));
            ASSERT_NE(found, other.end()) << a.vocabulary().token(token);
            EXPECT_EQ(paths, found->second) << a.vocabulary().token(token);
            EXPECT_EQ(found->second.size(), found->second.capacity()) << a.vocabulary().token(token);
        }
    }
}

TEST(CacheRoundTrip, ReadingOnOtherThreadsGivesWhatOneThreadGives)
{
    // Texts of many batches of files and token paths: a token naming every file (a list read in
    // many parts), paths only the tokens name in known folders and in new ones, among the others
    // and in the middle of a long list, and the folder map after the token maps; each read with
    // its paths looked up on the reading thread and on the pool.
    QHashSeed::setDeterministicGlobalSeed();
    std::unique_ptr<IndexData> index = generatedLibrary(12000, 3);
    // The map is sorted by id, so its first key is the one ending in 1, the collection
    // generatedLibrary leaves without tokens. The two long lists below are the first it gets.
    const QUuid first = index->searchIndex.firstKey();
    std::vector<IndexData::Id> &every = index->searchIndex[first][index->vocabulary().intern("every")];
    // The bound is read anew in each round. The path interned halfway raises the count, so the
    // loop reaches its id again at the end, and the list names that path both in the middle and
    // last.
    for (IndexData::Id path = 0; path < index->filePathCount(); ++path) {
        if (path == index->filePathCount() / 2)
            every.push_back(index->internFilePath(index->folderPath(0) + QStringLiteral("/only named.wav")));
        every.push_back(path);
    }
    // i % 3 spreads the twenty postings over three folders, /New 0 to /New 2, none of which has a
    // folder record.
    for (int i = 0; i < 20; ++i)
        IndexData::addPosting(index->searchIndex[first], index->vocabulary().intern("new"),
                              index->internFilePath(QStringLiteral("/New %1/x.wav").arg(i % 3)));
    const QByteArray written = CacheFileFormat::encode(*index, 1);
    // The text is cut at two places and joined again as token maps, folder map, rest. mid(1,
    // folders - 1) skips the opening brace and keeps the comma after the folder map, and rest + 1
    // skips the comma already there, so the result is valid JSON.
    const qsizetype folders = written.indexOf(R"("searchIndex")");
    const qsizetype rest = written.indexOf(R"(,"groupRoots")");
    const QByteArray tokensFirst = "{" + written.mid(folders, rest - folders) + "," + written.mid(1, folders - 1) + written.mid(rest + 1);
    using CacheFileFormat::Threads;
    for (const auto &[threads, name] : {std::pair{Threads::LookupsHere, "lookups here"}, std::pair{Threads::LookupsOnPool, "lookups on the pool"}}) {
        for (const QByteArray &text : {written, tokensFirst}) {
            SCOPED_TRACE(std::string(name) + (text == written ? ", folders first" : ", tokens first"));
            // Starts at none, so a callback that is never called fails the comparison below
            // instead of passing by chance.
            IndexData::Id recordsSeen = IndexData::none;
            const CacheFileFormat::DecodeResult many = CacheFileFormat::decode(
                text, [&](const IndexData &read) { recordsSeen = read.fileRecordCount(); }, threads);
            // The reference result: one thread and no callback.
            const CacheFileFormat::DecodeResult one = CacheFileFormat::decode(text, {}, Threads::One);
            ASSERT_TRUE(many.decoded && one.decoded);
            expectSameIds(*many.decoded->index, *one.decoded->index);
            // Adds what expectSameIds does not look at, such as the folders' dates and the roots
            // of each collection.
            EXPECT_TRUE(CacheFileFormat::encode(*many.decoded->index, 1) == CacheFileFormat::encode(*one.decoded->index, 1));
            // The work on the records while the token maps are read sees them all, when they come first.
            if (text == written) {
                // With the token maps first the folders have not been read at that point, so
                // nothing is asked of the count.
                EXPECT_EQ(recordsSeen, many.decoded->index->fileRecordCount());
            }
        }
    }
    QHashSeed::resetRandomGlobalSeed();
}

} // namespace
