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

std::unique_ptr<IndexData> generatedLibrary(int files, unsigned seed)
{
    static const char *const pieces[] = {"Kick", "Snare 808", "é", "日本語", "🎵", "\"q\"", "back\\slash", "50%", "#1",
                                         "what?", "tab\t", "ctl\x01", "{x}", "a&b", "^`|<>", "[]@!$'()*+,;=", "Über",
                                         "\x7f", "nbsp\u00a0", " ", "Loop", "C#m"};
    static const char *const keys[] = {"C#m", "F", "Gb", "A minor", "é"};
    std::mt19937 random(seed);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    const auto words = [&](int count) {
        QString text;
        for (int i = 0; i < count; ++i)
            text += QString::fromUtf8(pieces[pick(std::size(pieces))]);
        return text;
    };
    const QUuid first = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    const QUuid second = QUuid::fromString(QStringLiteral("7d444840-9dc0-11d1-b245-5ffdce74fad2"));
    const QString roots[] = {QStringLiteral("/Lib/Säm \"ples\""), QStringLiteral("//server/share"), QStringLiteral("rel/dir"),
                             QString(), QStringLiteral("/")};

    auto index = std::make_unique<IndexData>();
    std::vector<std::pair<QString, IndexData::FolderRecord>> folders;
    for (int made = 0; made < files;) {
        const QString &root = roots[pick(std::size(roots))];
        const QString folder = root.isEmpty() || root == u"/" ? root : root + u'/' + words(1 + pick(3));
        IndexData::FolderRecord record;
        record.lastModified = pick(4) == 0 ? -1.75 : double(random()) / 7.0;
        if (pick(2))
            record.contentModified = pick(3) == 0 ? 1e-300 : double(random()) * 1e9;
        if (pick(2))
            record.inode = pick(5) == 0 ? std::numeric_limits<quint64>::max() : quint64(random());
        const auto keywords = index->keywordTokens(folder.isEmpty() ? QStringLiteral("/") : folder, root.isEmpty() ? QStringLiteral("/") : root);
        for (int i = 1 + pick(40); i > 0 && made < files; --i, ++made) {
            const QString name = words(1 + pick(4)) + QStringLiteral(" %1.wav").arg(made);
            const QString path = folder == u"/" ? u'/' + name : folder + u'/' + name;
            const std::optional<qint64> bpm = pick(3) ? std::optional<qint64>(qint64(random() % 400) - 20) : std::nullopt;
            const std::optional<QString> key = pick(3) ? std::optional<QString>(QString::fromUtf8(keys[pick(std::size(keys))])) : std::nullopt;
            const std::optional<double> duration = pick(4) ? std::optional<double>(double(random()) / 1e5) : std::nullopt;
            const IndexData::Id file = index->addFileRecord(index->internFilePath(path), pick(5) ? name : name + QStringLiteral("/x"), bpm, key, duration);
            index->addToTokenIndexes(file, pick(3) ? first : second, keywords);
            record.files.push_back(file);
        }
        folders.emplace_back(folder, std::move(record));
    }
    for (auto &[folder, record] : folders) {
        if (pick(3) == 0 && !folders.empty())
            record.subdirectories.push_back(index->internFolder(folders[size_t(pick(int(folders.size())))].first));
        index->setFolderRecord(index->internFolder(folder), std::move(record));
    }
    // Paths only the token maps name, and a collection without tokens.
    for (int i = 0; i < 50; ++i)
        IndexData::addPosting(index->searchIndex[second], index->vocabulary().intern("gone"),
                              index->internFilePath(QStringLiteral("/Gone/") + words(2)));
    index->searchIndex[QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-000000000001"))];
    index->groupRoots[first] = {roots[0], roots[1]};
    index->groupRoots[second] = {roots[2], QStringLiteral("/Gone \"x\"/")};
    return index;
}

TEST(CacheRoundTrip, AGeneratedLibraryReadsBackToTheSameTextAndRecords)
{
    QHashSeed::setDeterministicGlobalSeed();
    for (const unsigned seed : {1u, 2u}) {
        const std::unique_ptr<IndexData> index = generatedLibrary(8000, seed);
        const QByteArray written = CacheFileFormat::encode(*index, 1700000000.125);
        ASSERT_GT(written.size(), 2 << 20) << "seed " << seed; // crosses the writer's buffer
        const CacheFileFormat::DecodeResult read = CacheFileFormat::decode(written);
        ASSERT_TRUE(read.decoded) << read.error.toStdString();
        const IndexData &back = *read.decoded->index;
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
        EXPECT_TRUE(records(back) == records(*index)) << "seed " << seed;
        EXPECT_TRUE(CacheFileFormat::encode(back, read.decoded->lastUpdate) == written) << "seed " << seed;
    }
    QHashSeed::resetRandomGlobalSeed();
}

} // namespace
