/*
 * Checks the text form of the index cache and the store that saves and loads it. The format tests
 * hand text to CacheFileFormat::decode, or a small hand-built index to encode, and compare exact
 * bytes, error messages and the records that come out. The store tests go through CacheIndexStore
 * and a file in a temporary folder, so they also see the console line, the snapshot that loadCache
 * returns and what stays in the index. A decode result carries either a decoded index or an error
 * text, so the tests assert the former before they reach into it. The order of steps matters in
 * the store tests: the file is written first, then loaded, and the store is looked at last.
 */
#include "library/index/CacheDate.h"
#include "library/store/CacheFileFormat.h"
#include "library/store/CacheIndexStore.h"
#include "PathLists.h"
#include "platform/Defaults.h"
#include "IndexFixture.h"
#include "library/index/StableFileID.h"
#include "platform/Uuid.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// The collection id the tests share. It is spelled in lower case here while the writer spells ids
// in capitals, so the literal cache texts below mostly use the capital form; both parse to the
// same QUuid.
const QUuid group = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));

// Gives an empty array when the file cannot be opened, so a missing file and an empty one look the
// same to the caller.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces what the file held, since WriteOnly alone truncates. The QFile closes at the end of the
// function, which flushes the bytes before the caller loads them. A failed ASSERT leaves just this
// helper, not the test that called it, and needs the void return type.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The one-file library of the file format's description, built by hand.
std::unique_ptr<IndexData> kickLibrary()
{
    // Ids are handed from step to step, so the order counts: the path is interned first, the file
    // record is made from the path's id, the folder record lists the file's id, and the token
    // index is filled last from that same file id. The searchIndex written from this library shows
    // the tokens of the file's name: 120, kick and wav.
    auto index = std::make_unique<IndexData>();
    const QString root = QStringLiteral("/Users/a/Samples");
    IndexData::FolderRecord folder;
    folder.lastModified = 20.5;
    folder.contentModified = 10.25;
    folder.inode = 42;
    const IndexData::Id path = index->internFilePath(u"/Users/a/Samples/Kick 120.wav");
    // The key is nullopt on purpose: an absent value must leave no "key" member in the written
    // record, neither null nor an empty string.
    folder.files.push_back(index->addFileRecord(path, u"Kick 120.wav", 120, std::nullopt, 1.5));
    index->setFolderRecord(index->internFolder(root), folder);
    index->groupRoots[group] = {root};
    index->addToTokenIndexes(folder.files.front(), group, index->keywordTokens(root, root));
    return index;
}

// Compares byte for byte, so a change in member order, number spelling or slash escaping fails
// here.
TEST(CacheFile, WritesTheExactShape)
{
    // The id depends on the path, so it is computed with the function the index uses rather than
    // spelled out.
    const QString id = Uuid::toString(stableFileID(u"/Users/a/Samples/Kick 120.wav"));
    // Slashes are escaped as \/ and the space in the url becomes %20, while the path keeps it. The
    // two maps keyed by collection are flat lists that alternate id and value. The fractions 20.5,
    // 10.25, 1.5 and 1000.25 are exact in binary, so their decimal spelling leaves no room for
    // rounding.
    const QByteArray expected =
        R"({"directoryIndex":{"\/Users\/a\/Samples":{"path":"\/Users\/a\/Samples","files":[{"id":")" + id.toLatin1()
        + R"(","path":"\/Users\/a\/Samples\/Kick 120.wav","name":"Kick 120.wav","bpm":120,"duration":1.5,)"
          R"("url":"file:\/\/\/Users\/a\/Samples\/Kick%20120.wav"}],"subdirectories":[],"lastModified":20.5,)"
          R"("contentModified":10.25,"inode":42}},"searchIndex":["0F8FAD5B-D9CB-469F-A165-70867728950E",)"
          R"({"120":["\/Users\/a\/Samples\/Kick 120.wav"],"kick":["\/Users\/a\/Samples\/Kick 120.wav"],)"
          R"("wav":["\/Users\/a\/Samples\/Kick 120.wav"]}],"groupRoots":["0F8FAD5B-D9CB-469F-A165-70867728950E",)"
          R"(["\/Users\/a\/Samples"]],"lastUpdate":1000.25,"version":"2.9"})";
    EXPECT_EQ(CacheFileFormat::encode(*kickLibrary(), 1000.25), expected);

    // An empty index still writes each top-level member. The date 0 comes out as 0.0, with a
    // fraction, whereas whole-number fields such as bpm and inode above are written without one.
    EXPECT_EQ(CacheFileFormat::encode(IndexData(), 0),
              QByteArray(R"({"directoryIndex":{},"searchIndex":[],"groupRoots":[],"lastUpdate":0.0,"version":"2.9"})"));
}

TEST(CacheFile, WrittenToADeviceAsItIsMadeOrRefused)
{
    // The text handed to a device is the whole text.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // Both overloads of encode must agree: the one that writes to a device reports a status, the
    // other returns the bytes.
    EXPECT_EQ(CacheFileFormat::encode(*kickLibrary(), 1000.25, buffer), CacheFileFormat::EncodeStatus::Written);
    EXPECT_EQ(buffer.data(), CacheFileFormat::encode(*kickLibrary(), 1000.25));

    // A value without a JSON form, and a device that takes nothing, are told apart.
    std::unique_ptr<IndexData> endless = kickLibrary();
    // Record 0 is the single file of kickLibrary. JSON has no spelling for infinity, so its
    // duration makes the whole index impossible to write.
    endless->setFileMetadata(0, std::nullopt, std::nullopt, std::numeric_limits<double>::infinity());
    QBuffer other;
    other.open(QIODevice::WriteOnly);
    EXPECT_EQ(CacheFileFormat::encode(*endless, 1, other), CacheFileFormat::EncodeStatus::NoJSONForm);
    // The overload that returns bytes has no status to give, so an empty array is its sign of
    // failure. A real cache is never empty, since even an empty index gives an object.
    EXPECT_TRUE(CacheFileFormat::encode(*endless, 1).isEmpty());
    QBuffer readOnly;
    // Writing to a buffer opened for reading fails. The library itself can be encoded, so
    // WriteFailed can come from the device alone and not from a value.
    readOnly.open(QIODevice::ReadOnly);
    EXPECT_EQ(CacheFileFormat::encode(*kickLibrary(), 1, readOnly), CacheFileFormat::EncodeStatus::WriteFailed);
}

TEST(CacheFile, SaveLoadSaveGivesTheSameFile)
{
    // Goes from a folder on disk to an index, to a file, to a second index and back to a file.
    // Equal bytes at the end show that loading lost nothing the file holds.
    IndexFixture fixture;
    const QString cache = fixture.dir.filePath(QStringLiteral("SearchIndex.json"));
    // A fixed time that ends in 123 milliseconds, so a date cut to whole seconds on its way
    // through the file would be noticed.
    const QDateTime stamp = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    CacheIndexStore built(cache);
    const QUuid second = QUuid::createUuid();
    // Two collections, so that the roots and the token maps have to be kept apart by id when they
    // are read back.
    built.buildIndex({{group, {QUrl::fromLocalFile(fixture.root)}, {QStringLiteral("/Gone")}},
                      {second, {QUrl::fromLocalFile(fixture.path("Drums"))}, {}}});
    built.saveCache(stamp);
    const QByteArray saved = readAll(cache);

    CacheIndexStore loaded(cache);
    // The snapshot hands the date and the roots to the caller; the files and folders are read from
    // the store itself.
    const CacheIndexStore::DiskSnapshot snapshot = loaded.loadCache();
    EXPECT_TRUE(snapshot.hasData);
    EXPECT_EQ(snapshot.lastUpdate, stamp);
    EXPECT_EQ(snapshot.roots, built.groupRoots());
    // The lists are sorted before they are compared, because here it matters which files are
    // present and not in which order the two stores give them.
    QStringList loadedFiles = indexedFilePaths(loaded);
    QStringList builtFiles = indexedFilePaths(built);
    loadedFiles.sort();
    builtFiles.sort();
    EXPECT_EQ(loadedFiles, builtFiles);
    EXPECT_EQ(loaded.directoryInfo(fixture.root)->subdirectories, built.directoryInfo(fixture.root)->subdirectories);
    // The derived keyword index is rebuilt: a folder keyword still finds its file.
    EXPECT_EQ(loaded.search(QStringLiteral("808"), group, true, {}).size(), 1);
    // Searches the second collection as well, so keywords rebuilt for the first one alone would
    // not be enough.
    EXPECT_EQ(loaded.search(QStringLiteral("drums"), second, true, {}).size(), 2);

    // The same stamp is used again, as another date would change lastUpdate and with it the bytes.
    loaded.saveCache(stamp);
    EXPECT_EQ(readAll(cache), saved);
}

// Reading is more lenient than writing: what the writer spells in one way is accepted here in
// several.
TEST(CacheFile, ReadsOlderAndForeignSpellings)
{
    // Plain slashes, another key order, unknown keys, nulls for absent values, no "id", no
    // "contentModified" or "inode", a lower-case collection id.
    const QByteArray text = R"({"version":"2.9","extra":{"a":[1,{"b":null}]},"lastUpdate":5,
        "groupRoots":["0f8fad5b-d9cb-469f-a165-70867728950e",["/S"]],
        "searchIndex":["0F8FAD5B-D9CB-469F-A165-70867728950E",{"hat":["/S/Hat.wav","/S/Gone.wav"]}],
        "directoryIndex":{"/S":{"files":[{"path":"/S/Hat.wav","name":"Hat.wav","url":"file:///S/Hat.wav","key":null,"new":true}],
                                "path":"/S","subdirectories":[],"lastModified":1}}})";
    const CacheFileFormat::DecodeResult result = CacheFileFormat::decode(text);
    // An ASSERT, because the lines after it dereference the result; the reader's message is
    // printed if it fails.
    ASSERT_TRUE(result.decoded) << result.error.toStdString();
    const IndexData &index = *result.decoded->index;
    EXPECT_EQ(result.decoded->lastUpdate, 5.0);
    // The roots were listed under the lower-case id and are found by value, so the case of an id
    // in the text does not split a collection in two.
    EXPECT_EQ(index.groupRoots.value(group), QStringList{QStringLiteral("/S")});
    const IndexData::FolderRecord *folder = index.folderRecord(index.findFolder(u"/S"));
    ASSERT_TRUE(folder);
    // A missing date or inode must read as absent and not as zero, which would pass for a real
    // value.
    EXPECT_FALSE(folder->contentModified);
    EXPECT_FALSE(folder->inode);
    const FileInfo hat = index.fileInfo(folder->files.front());
    // The text gives no "id", so the one found here has to come from the path.
    EXPECT_EQ(hat.id, stableFileID(u"/S/Hat.wav"));
    // The three absent values come in two spellings: "key" is null in the text, while "bpm" and
    // "duration" are left out. The unknown member "new" after them does not disturb the record.
    EXPECT_FALSE(hat.key || hat.bpm || hat.duration);
}

// A token path has to be matched to the id its file already has. /S/A is the start of both /S/AB
// and /S/AC, and those two are equally long, so neither a shared start nor an equal length is
// enough to tell folders apart.
TEST(CacheFile, TokenPathsFindTheirFilesWhicheverWayTheyHopBetweenFolders)
{
    // Folders whose paths start alike or are as long as each other, a folder met only as a
    // subfolder, a path only a token names (in a folder with files and in one without), and
    // token lists that run forward through the folders, skip some, go back, and name one
    // folder's files apart.
    const QByteArray text = R"({"version":"2.9","lastUpdate":1,
        "groupRoots":["0F8FAD5B-D9CB-469F-A165-70867728950E",["/S"]],
        "directoryIndex":{
          "/S/A":{"path":"/S/A","subdirectories":["/S/A/C"],"lastModified":1,"files":[
            {"path":"/S/A/a1.wav","name":"a1.wav","url":""},{"path":"/S/A/a2.wav","name":"a2.wav","url":""}]},
          "/S/AB":{"path":"/S/AB","subdirectories":[],"lastModified":1,"files":[{"path":"/S/AB/b1.wav","name":"b1.wav","url":""}]},
          "/S/AC":{"path":"/S/AC","subdirectories":[],"lastModified":1,"files":[{"path":"/S/AC/b1.wav","name":"b1.wav","url":""}]},
          "/S/D":{"path":"/S/D","subdirectories":[],"lastModified":1,"files":[
            {"path":"/S/D/d1.wav","name":"d1.wav","url":""},{"path":"/S/D/a1.wav","name":"a1.wav","url":""}]}},
        "searchIndex":["0F8FAD5B-D9CB-469F-A165-70867728950E",{
          "forward":["/S/A/a1.wav","/S/AB/b1.wav","/S/AC/b1.wav","/S/D/d1.wav"],
          "skipping":["/S/A/a2.wav","/S/D/a1.wav"],
          "back":["/S/D/d1.wav","/S/AC/b1.wav","/S/A/a1.wav","/S/AB/b1.wav"],
          "apart":["/S/A/a1.wav","/S/AB/b1.wav","/S/A/a2.wav","/S/A/only.wav","/S/AB/b1.wav","/S/A/C/c.wav","/S/D/a1.wav"],
          "after":["/S/A/a2.wav","/S/AB/b1.wav","/S/A/only.wav","/S/AC/b1.wav"]}]})";
    const CacheFileFormat::DecodeResult result = CacheFileFormat::decode(text);
    ASSERT_TRUE(result.decoded) << result.error.toStdString();
    const IndexData &index = *result.decoded->index;
    // What each token must hold, whatever the order. The list "apart" names seven paths in the
    // text but six here, since /S/AB/b1.wav stands in it twice and is kept once.
    const std::map<std::string, QStringList> expected = {
        {"forward", {u"/S/A/a1.wav"_s, u"/S/AB/b1.wav"_s, u"/S/AC/b1.wav"_s, u"/S/D/d1.wav"_s}},
        {"skipping", {u"/S/A/a2.wav"_s, u"/S/D/a1.wav"_s}},
        {"back", {u"/S/D/d1.wav"_s, u"/S/AC/b1.wav"_s, u"/S/A/a1.wav"_s, u"/S/AB/b1.wav"_s}},
        {"apart", {u"/S/A/a1.wav"_s, u"/S/AB/b1.wav"_s, u"/S/A/a2.wav"_s, u"/S/A/only.wav"_s, u"/S/A/C/c.wav"_s, u"/S/D/a1.wav"_s}},
        {"after", {u"/S/A/a2.wav"_s, u"/S/AB/b1.wav"_s, u"/S/A/only.wav"_s, u"/S/AC/b1.wav"_s}},
    };
    // QMap::value returns a copy, and binding it to a const reference keeps that copy alive to the
    // end of the test.
    const IndexData::Postings &postings = index.searchIndex.value(group);
    ASSERT_EQ(postings.size(), expected.size());
    for (const auto &[token, paths] : postings) {
        const std::string name(index.vocabulary().token(token));
        QStringList found;
        for (const IndexData::Id path : paths)
            found.append(index.filePath(path));
        // Both sides are sorted, so the order in which a token keeps its paths is left open here.
        found.sort();
        // at() throws for a token that is not in the table, so a misread token name fails the test
        // instead of comparing with an empty list.
        QStringList wanted = expected.at(name);
        wanted.sort();
        EXPECT_EQ(found, wanted) << name;
    }
    // Every path once: the six files and the two paths only a token names.
    EXPECT_EQ(index.filePathCount(), 8u);
    // These paths must lead to the id that carries the file's record, not to a second id made for
    // the token. b1.wav is in both /S/AB and /S/AC, and a1.wav in both /S/A and /S/D, so a match
    // on the name alone would go wrong.
    for (const QString &path : {u"/S/A/a1.wav"_s, u"/S/AB/b1.wav"_s, u"/S/AC/b1.wav"_s, u"/S/D/a1.wav"_s})
        EXPECT_NE(index.fileRecordOf(index.findFilePath(path)), IndexData::none) << path.toStdString();
}

TEST(CacheFile, AcceptsWellFormedUtf8AndRejectsAnyOther)
{
    // The bytes in a file's name, behind enough ASCII that the quick check meets them mid-word.
    struct Case {
        // None of the cases holds a zero byte, which would end the C string early when it is
        // appended to the name.
        const char *bytes;
        bool wellFormed;
    };
    const Case cases[] = {
        {"\xC3\xA9", true}, // é
        {"\xE2\x82\xAC", true}, // €
        {"\xEF\xBF\xBD", true}, // U+FFFD
        {"\xF0\x9D\x84\x9E", true}, // U+1D11E
        {"\xF4\x8F\xBF\xBF", true}, // U+10FFFF
        {"\xC0\xAF", false}, // overlong "/"
        {"\xE0\x80\xAF", false}, // overlong "/"
        {"\xED\xA0\x80", false}, // a surrogate
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\x80", false}, // a continuation byte alone
        {"\xE2\x82", false}, // cut short
        {"\xFF", false},
    };
    for (const Case &c : cases) {
        // The ASCII in front is 20 bytes long. The ".wav" behind matters to the sequence that is
        // cut short: E2 82 is then followed by a dot where a third byte of the character is due.
        const QByteArray name = QByteArray("Kick Drum Long Name ") + c.bytes + ".wav";
        const QByteArray text = R"({"directoryIndex":{"/S":{"path":"/S","files":[{"path":"/S/a.wav","name":")" + name
            + R"(","url":"file:///S/a.wav"}],"subdirectories":[],"lastModified":1}},"searchIndex":[],"groupRoots":[],"lastUpdate":1,"version":"2.9"})";
        const CacheFileFormat::DecodeResult result = CacheFileFormat::decode(text);
        EXPECT_EQ(bool(result.decoded), c.wellFormed) << c.bytes;
        if (result.decoded) {
            const IndexData &index = *result.decoded->index;
            // A well-formed name must also come out unchanged; being accepted is not enough.
            EXPECT_EQ(index.fileName(index.folderRecord(index.findFolder(u"/S"))->files.front()), QString::fromUtf8(name));
        } else {
            // Compares the start of the message, as the rest of it depends on where the bytes lie.
            EXPECT_TRUE(result.error.startsWith(QStringLiteral("Invalid encoding in string."))) << result.error.toStdString();
        }
    }
}

TEST(CacheFile, EscapedSurrogatesAreReadOnlyAsPairsAndWhatIsReadWritesBackReadably)
{
    // An escape in each place whose text is kept as the file spells it (a file's path and name,
    // a folder's key, a token, a token's path) or read as a string (a subfolder, a root).
    struct Escape {
        // The escape as it stands in the JSON text. The raw string literals keep the backslash, so
        // the reader and not the C++ compiler turns it into a character.
        const char *text;
        const char *read; // the character as read, or null when the text is rejected
    };
    const Escape escapes[] = {
        {R"(\uD834\uDD1E)", "\xF0\x9D\x84\x9E"}, // U+1D11E, as a pair
        {R"(\uDBFF\uDFFF)", "\xF4\x8F\xBF\xBF"}, // U+10FFFF
        {R"(\uFFFD)", "\xEF\xBF\xBD"},
        {R"(\uD7FF)", "\xED\x9F\xBF"}, // just below the surrogates
        {R"(\uDD06)", nullptr}, // a low surrogate alone
        {R"(\uDC00\uD800)", nullptr}, // a pair the wrong way round
        {R"(\uD834)", nullptr}, // a high surrogate alone
        {R"(\uD834x)", nullptr},
        {R"(\uD834\u0041)", nullptr},
    };
    // Places in the text below, each occurring once, so that replacing one changes a single
    // string. The # on both sides keeps one name from matching inside another.
    const char *places[] = {"#filepath#", "#filename#", "#folder#", "#token#", "#tokenpath#", "#subfolder#", "#root#", "#unknown#"};
    const QByteArray shape =
        R"({"directoryIndex":{"/S/#folder#":{"path":"/S","files":[{"path":"/S/#filepath#.wav","name":"#filename#.wav",)"
        R"("url":"file:///S/a.wav"}],"subdirectories":["/S/#subfolder#"],"lastModified":1}},)"
        R"("searchIndex":["0F8FAD5B-D9CB-469F-A165-70867728950E",{"#token#":["/S/#tokenpath#.wav"]}],)"
        R"("groupRoots":["0F8FAD5B-D9CB-469F-A165-70867728950E",["/S/#root#"]],"extra":"#unknown#","lastUpdate":1,"version":"2.9"})";
    for (const Escape &e : escapes) {
        for (const char *place : places) {
            SCOPED_TRACE(std::string(e.text) + " in " + place);
            QByteArray text = shape;
            text.replace(place, e.text);
            const CacheFileFormat::DecodeResult first = CacheFileFormat::decode(text);
            // The outcome depends on the escape alone: each place must accept the same ones and
            // refuse the same ones, even the unknown member, whose value is not kept.
            ASSERT_EQ(bool(first.decoded), e.read != nullptr) << first.error.toStdString();
            if (!first.decoded) {
                // "The surrogate" is 13 characters long, so left(13) compares just the start of
                // the message.
                EXPECT_EQ(first.error.left(13), QStringLiteral("The surrogate"));
                continue;
            }
            // The writer puts the character itself into the text as UTF-8 instead of an escape.
            // The unknown member is the exception below, as it is dropped on reading and cannot
            // come back.
            const QByteArray written = CacheFileFormat::encode(*first.decoded->index, 1);
            EXPECT_TRUE(written.contains(e.read) || QByteArray(place) == "#unknown#") << written.constData();
            // The first text spells things differently from the writer, so the comparison is made
            // one round later: what was written must read back and give the same bytes.
            const CacheFileFormat::DecodeResult second = CacheFileFormat::decode(written);
            ASSERT_TRUE(second.decoded) << second.error.toStdString();
            EXPECT_EQ(CacheFileFormat::encode(*second.decoded->index, 1), written);
        }
    }
}

TEST(CacheFile, CharactersCutByTheReadingPiecesAreReadWholeAndFaultsPlacedInTheWholeText)
{
    // The text is read 256 KiB at a time: a character, an escape, or a fault (ill-formed
    // UTF-8, a control character) is put at every place around the first piece's end, behind
    // a long unknown value.
    struct Case {
        const char *bytes;
        const char *read; // the name's middle as read, or null when the text is rejected
        const char *error = nullptr; // how a rejection starts, where it names no byte
    };
    const Case cases[] = {
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"\xF0\x9D\x84\x9E", "\xF0\x9D\x84\x9E"},
        {"\\u00e9", "\xC3\xA9"},
        {"\\\"", "\""},
        {"\\/x\\/", "/x/"},
        {"\\\\/", "\\/"}, // an escaped backslash, then a slash
        {"\\uDD06", nullptr, "The surrogate"}, // a low surrogate alone
        {"\xF0\x9D\x84", nullptr}, // cut short
        {"\xED\xA0\x80", nullptr}, // a surrogate
        {"\x01", nullptr},
    };
    // 1 << 18 is 262144 bytes, so the first piece holds bytes 0 to 262143.
    const qsizetype piece = qsizetype(1) << 18;
    for (const Case &c : cases) {
        for (qsizetype at = piece - 5; at <= piece + 2; ++at) {
            const auto textWith = [&](qsizetype padding) {
                return R"({"extra":")" + QByteArray(padding, 'x') + R"(","directoryIndex":{"/S":{"path":"/S","files":[{"path":"/S/a.wav","name":"a)"
                    + c.bytes + R"(.wav","url":"file:///S/a.wav"}],"subdirectories":[],"lastModified":1}},"searchIndex":[],"groupRoots":[],"lastUpdate":1,"version":"2.9"})";
            };
            // The text without padding tells where the bytes lie by themselves; each x of padding
            // moves them on by one, so the difference is the padding needed.
            const QByteArray text = textWith(at - textWith(0).indexOf(c.bytes));
            // Guards the arithmetic above, and shows that the same bytes do not already occur
            // earlier in the text.
            ASSERT_EQ(text.indexOf(c.bytes), at);
            const CacheFileFormat::DecodeResult result = CacheFileFormat::decode(text);
            ASSERT_EQ(bool(result.decoded), c.read != nullptr) << c.bytes << " at " << at;
            if (result.decoded) {
                const IndexData &index = *result.decoded->index;
                EXPECT_EQ(index.fileName(index.folderRecord(index.findFolder(u"/S"))->files.front()),
                          QStringLiteral("a") + QString::fromUtf8(c.read) + QStringLiteral(".wav"));
            } else if (c.error) {
                EXPECT_TRUE(result.error.startsWith(QString::fromUtf8(c.error))) << result.error.toStdString();
            } else {
                // The place is counted from the start of the whole text and not of the piece, and
                // it names the first byte of a bad sequence even when the piece ends inside it.
                EXPECT_TRUE(result.error.endsWith(QStringLiteral("(at byte %1)").arg(at))) << result.error.toStdString();
            }
        }
    }
}

TEST(CacheFile, NestingDeeperThanACacheIsRejectedWhereItStartsAndTheRestIsNotRead)
{
    // At the top, under an unknown key, and inside a file record.
    const QByteArray starts[] = {QByteArray("["), QByteArray(R"({"extra":)"),
                                 QByteArray(R"({"directoryIndex":{"/S":{"path":"/S","files":[{"new":)")};
    for (const QByteArray &start : starts) {
        // A million open brackets. The error must come from a limit on depth, since a reader that
        // went down a level for each bracket would need a million levels.
        const CacheFileFormat::DecodeResult result = CacheFileFormat::decode(start + QByteArray(1 << 20, '['));
        EXPECT_FALSE(result.decoded) << start.constData();
        // For the bare list no particular message is expected, just a refusal.
        if (start != "[") {
            EXPECT_EQ(result.error, QStringLiteral("nested deeper than a cache file is")) << start.constData();
        }
    }

    // A file of 64 MB is rejected after its first piece.
    TempDir dir;
    const QString path = dir.filePath(QStringLiteral("SearchIndex.json"));
    writeAll(path, QByteArray(R"({"extra":)") + QByteArray(64 << 20, '['));
    QFile file(path);
    // Unbuffered keeps QFile from reading ahead on its own, so the position reflects what the
    // reader asked for.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    EXPECT_FALSE(CacheFileFormat::decode(file).decoded);
    // 4 MB is sixteen pieces of 256 KiB, which leaves room for reading some pieces ahead but is
    // far below the 64 MB of the file.
    EXPECT_LE(file.pos(), qint64(4 << 20));
}

TEST(CacheFile, FailedOrForeignFilesLeaveTheIndexAlone)
{
    TempDir dir;
    const QString cache = dir.filePath(QStringLiteral("SearchIndex.json"));
    CacheIndexStore store(cache);
    // A good cache is loaded first, so that there is an index to lose when the bad texts follow.
    writeAll(cache, CacheFileFormat::encode(*kickLibrary(), 1));
    ASSERT_TRUE(store.loadCache().hasData);
    const QStringList files = indexedFilePaths(store);

    struct Case {
        const char *what;
        QByteArray text;
        bool printsFailure;
    };
    // The cases fail at different depths: text that ends too soon, a file record without its url,
    // a missing version, an id that is no UUID, a well-formed cache of another version, and a top
    // level that is not an object.
    const Case cases[] = {
        {"not JSON", "{\"directoryIndex\":", true},
        {"no url", R"({"directoryIndex":{"/S":{"path":"/S","files":[{"path":"/S/a.wav","name":"a.wav"}],"subdirectories":[],"lastModified":1}},"searchIndex":[],"groupRoots":[],"lastUpdate":1,"version":"2.9"})", true},
        {"no version", R"({"directoryIndex":{},"searchIndex":[],"groupRoots":[],"lastUpdate":1})", true},
        {"bad collection id", R"({"directoryIndex":{},"searchIndex":["x",{}],"groupRoots":[],"lastUpdate":1,"version":"2.9"})", true},
        {"older version", R"({"directoryIndex":{},"searchIndex":[],"groupRoots":[],"lastUpdate":1,"version":"2.8"})", true},
        {"a list at the top", "[]", true},
    };
    for (const Case &c : cases) {
        writeAll(cache, c.text);
        // Made anew for each case, so the lines counted below come from this one load.
        CapturedConsole console;
        const CacheIndexStore::DiskSnapshot snapshot = store.loadCache();
        const QStringList printed = console.lines();
        EXPECT_FALSE(snapshot.hasData) << c.what;
        EXPECT_TRUE(snapshot.roots.isEmpty()) << c.what;
        EXPECT_FALSE(snapshot.lastUpdate) << c.what;
        // The snapshot reports nothing, yet the store still holds the files of the good cache: a
        // failed load must not leave it empty or half replaced.
        EXPECT_EQ(indexedFilePaths(store), files) << c.what;
        EXPECT_EQ(printed.size(), c.printsFailure ? 1 : 0) << c.what;
        // The EXPECT on the count does not stop the test, so the list is checked again before
        // front() is called on it.
        if (c.printsFailure && !printed.isEmpty()) {
            EXPECT_TRUE(printed.front().startsWith(QStringLiteral("❌ Failed to load cache: "))) << c.what;
        }
    }

    // A cache of another version says so.
    writeAll(cache, R"({"directoryIndex":{},"searchIndex":[],"groupRoots":[],"lastUpdate":1,"version":"2.8"})");
    CapturedConsole console;
    store.loadCache();
    EXPECT_EQ(console.lines(),
              QStringList{QStringLiteral("❌ Failed to load cache: it is of version 2.8, this version reads 2.9; the index is rebuilt")});
}

TEST(CacheFile, LoadDropsTheLegacyKeysAndCountsANameIndexAsData)
{
    TempDir dir;
    const QString cache = dir.filePath(QStringLiteral("SearchIndex.json"));
    Defaults &defaults = Defaults::standard();
    // The legacy keys are set before loading, and no cache file exists yet, so their removal
    // cannot depend on a file being found.
    defaults.set(QStringLiteral("PLIMCacheData"), QByteArray("old"));
    defaults.set(QStringLiteral("PLIMCacheLastUpdate"), 1.0);
    CacheIndexStore store(cache);
    EXPECT_FALSE(store.loadCache().hasData);
    EXPECT_FALSE(defaults.contains(QStringLiteral("PLIMCacheData")));
    EXPECT_FALSE(defaults.contains(QStringLiteral("PLIMCacheLastUpdate")));

    // No folders and no tokens, just a collection id with an empty token map. That alone must
    // count as data, unlike the missing file above.
    writeAll(cache, R"({"directoryIndex":{},"searchIndex":["0F8FAD5B-D9CB-469F-A165-70867728950E",{}],"groupRoots":[],"lastUpdate":1,"version":"2.9"})");
    EXPECT_TRUE(store.loadCache().hasData);
}

TEST(CacheFile, ClearAllEmptiesTheIndexAndDeletesTheFile)
{
    IndexFixture fixture;
    const QString cache = fixture.dir.filePath(QStringLiteral("SearchIndex.json"));
    CacheIndexStore store(cache);
    store.buildIndex({{group, {QUrl::fromLocalFile(fixture.root)}, {}}});
    store.saveCache(QDateTime::currentDateTimeUtc());
    // Without this the check for the deleted file would also pass if saving had written nothing.
    ASSERT_TRUE(QFile::exists(cache));
    store.clearAll();
    EXPECT_TRUE(store.isEmpty());
    EXPECT_FALSE(QFile::exists(cache));
}

} // namespace
