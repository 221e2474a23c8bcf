// The cache file's text, byte for byte, for a library with everything the writer must spell
// exactly, against the text the writer has always given for it (CacheText.h).
#include "CacheText.h"
#include "library/index/IndexSync.h"
#include "library/store/CacheFileFormat.h"

#include <QHashSeed>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>

namespace {

// Names and folders outside ASCII and with characters that JSON and URLs escape, a file beside
// no folder, a file of the folder "", paths that are not absolute or start with "//", keys,
// tempos, lengths of many digits, folders without times or file numbers, paths that only the
// token maps name, two collections.
std::unique_ptr<IndexData> oddLibrary()
{
    auto index = std::make_unique<IndexData>();
    const QUuid first = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    const QUuid second = QUuid::fromString(QStringLiteral("7d444840-9dc0-11d1-b245-5ffdce74fad2"));
    const QString root = QStringLiteral("/Lib/Sämples \"Best\"");
    struct File {
        QString folder;
        QString name;
        QString displayName;
        std::optional<qint64> bpm;
        std::optional<QString> key;
        std::optional<double> duration;
    };
    const QString drums = root + QStringLiteral("/Drums & Kicks #1");
    const QString odd = root + QStringLiteral("/Tab\tFolder? %20 {braces} ^`|<>[]@!$'()*+,;=");
    const QString far = root + QString::fromUtf8("/日本語 🎵");
    const File files[] = {
        {root, QStringLiteral("Kick 120.wav"), QStringLiteral("Kick 120.wav"), 120, std::nullopt, 1.5},
        {root, QStringLiteral("Back\\slash:colon.wav"), QStringLiteral("Back\\slash/colon.wav"), std::nullopt, QStringLiteral("C#m"), 0.1},
        {drums, QString::fromUtf8("Über 808 \"quoted\".wav"), QString::fromUtf8("Über 808 \"quoted\".wav"), -5, QStringLiteral("F"), 1e-7},
        {drums, QStringLiteral("ctl\x01\x1f\x7f char.mid"), QStringLiteral("ctl\x01\x1f\x7f char.mid"), qint64(9007199254740993), std::nullopt, std::nullopt},
        {odd, QStringLiteral("%41 #x ?y.wav"), QStringLiteral("%41 #x ?y.wav"), std::nullopt, QStringLiteral("C#m"), 123456.789},
        {far, QString::fromUtf8("🎵 note\u00a0é.flac"), QString::fromUtf8("🎵 note\u00a0é.flac"), 90, QString::fromUtf8("Gb"), 1e21},
        {QString(), QStringLiteral("top.wav"), QStringLiteral("top.wav"), std::nullopt, std::nullopt, 2.0},
    };
    IndexData::FolderRecord records[4];
    const QString folderOf[] = {root, drums, odd, far};
    for (const File &file : files) {
        const IndexData::Id path = index->internFilePath(file.folder + u'/' + file.name);
        const IndexData::Id record = index->addFileRecord(path, file.displayName, file.bpm, file.key, file.duration);
        index->addToTokenIndexes(record, first, index->keywordTokens(file.folder.isEmpty() ? QStringLiteral("/") : file.folder, root));
        if (file.folder == drums)
            index->addToTokenIndexes(record, second, index->keywordTokens(drums, QStringLiteral("/Lib")));
        const qsizetype at = std::find(std::begin(folderOf), std::end(folderOf), file.folder) - std::begin(folderOf);
        records[at < 4 ? at : 0].files.push_back(record);
    }
    // Paths outside any folder, not absolute, or read as a host by URLs.
    for (const QString &path : {QStringLiteral("loose.wav"), QStringLiteral("rel/Dir/a b.wav"), QStringLiteral("//server/share/x.wav")}) {
        const IndexData::Id record = index->addFileRecord(index->internFilePath(path), QStringLiteral("x.wav"), 100, std::nullopt, 3.25);
        index->addToTokenIndexes(record, first, {});
        records[0].files.push_back(record);
    }
    records[0].subdirectories = {index->internFolder(drums), index->internFolder(odd), index->internFolder(far)};
    records[0].lastModified = 20.5;
    records[0].contentModified = 0.0;
    records[0].inode = std::numeric_limits<quint64>::max();
    records[1].lastModified = 1e-300;
    records[1].inode = 0;
    records[2].lastModified = -1.75;
    records[2].contentModified = 1234567890.0123457;
    records[3].lastModified = 0;
    // The last folder first: records are written in the order they were stored.
    index->setFolderRecord(index->internFolder(far), records[3]);
    for (int i = 0; i < 3; ++i)
        index->setFolderRecord(index->internFolder(folderOf[i]), records[i]);
    index->setFolderRecord(index->internFolder(QString()), {{}, {}, 7, std::nullopt, 7});
    // Paths only the token maps name, and a collection without tokens.
    IndexData::Postings &strays = index->searchIndex[second];
    for (const char *path : {"/Lib/Gone/zz.wav", "/Lib/Gone/aa.wav", "/Lib/Gone/Ünï.wav"})
        IndexData::addPosting(strays, index->vocabulary().intern("gone"), index->internFilePath(QString::fromUtf8(path)));
    index->searchIndex[QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-000000000001"))];
    index->groupRoots[first] = {root, QStringLiteral("/Gone \"x\"/")};
    index->groupRoots[second] = {QStringLiteral("/Lib")};
    return index;
}

TEST(CacheText, EveryValueIsWrittenAsItAlwaysWasAndReadBackToTheSameText)
{
    // The files' ids are hashes of their paths, with the process's seed.
    QHashSeed::setDeterministicGlobalSeed();
    const QByteArray written = CacheFileFormat::encode(*oddLibrary(), 1700000000.125);
    if (qEnvironmentVariableIsSet("PLIM_PRINT_CACHE_TEXT"))
        std::fwrite(written.constData(), 1, size_t(written.size()), stdout);
    EXPECT_EQ(written, QByteArray(oddLibraryText));

    const CacheFileFormat::DecodeResult decoded = CacheFileFormat::decode(written);
    ASSERT_TRUE(decoded.decoded) << decoded.error.toStdString();
    EXPECT_EQ(CacheFileFormat::encode(*decoded.decoded->index, decoded.decoded->lastUpdate), written);
    QHashSeed::resetRandomGlobalSeed();
}

} // namespace

namespace {

TEST(CacheText, MapsWithoutWhatWasTakenOutWriteTheSameText)
{
    QHashSeed::setDeterministicGlobalSeed();
    std::unique_ptr<IndexData> index = oddLibrary();
    const QString root = QStringLiteral("/Lib/Sämples \"Best\"");
    IndexSync::removeFile(*index, root + QStringLiteral("/Kick 120.wav"));
    IndexSync::removeFolder(*index, root + QStringLiteral("/Drums & Kicks #1"));
    const std::unique_ptr<IndexData> compact = index->compacted();
    EXPECT_EQ(CacheFileFormat::encode(*compact, 1), CacheFileFormat::encode(*index, 1));
    EXPECT_EQ(compact->fileRecordCount(), index->fileRecordCount() - 3);
    QHashSeed::resetRandomGlobalSeed();
}

} // namespace
