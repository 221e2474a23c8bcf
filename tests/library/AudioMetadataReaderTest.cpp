#include "library/metadata/AudioMetadataReader.h"
#include "platform/MountTable.h"
#include "BlockingFiles.h"
#include "SineWav.h"
#include "TempDir.h"
#include "WAVBytes.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace WAVBytes;
using AudioMetadataReader::readWAVChunks;
using AudioMetadataReader::resolveFileMetadata;

namespace {

const QByteArray plainWAV = wav({fmt(88200), data(8)});

QByteArray junk(int size)
{
    return chunk("junk", QByteArray(size, 'j'));
}

// A MIDI file of one track: a tempo event at tick 0, then one quarter note.
QByteArray midiWithTempo(quint32 microseconds)
{
    const QByteArray events = QByteArray::fromHex("00ff5103") + QByteArray::fromHex(QByteArray::number(microseconds, 16).rightJustified(6, '0'))
                              + QByteArray::fromHex("00903c64836080" "3c00");
    return QByteArray::fromHex("4d546864000000060000000101e0") + "MTrk" + QByteArray::fromHex(QByteArray::number(qint64(events.size()), 16).rightJustified(8, '0'))
           + events;
}

} // namespace

TEST(WAVChunks, ReadsAcidAndLength)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        const char *name;
        QByteArray bytes;
        AudioFileMetadata expected;
    };
    QByteArray manyChunks;
    for (int i = 0; i < 126; ++i)
        manyChunks += junk(0);
    const Case cases[] = {
        {"tempo rounds half up", wav({acid(0, 0, 127.5f), fmt(882), data(441)}), {128, std::nullopt, 0.5}},
        {"tempo 20 is too slow", wav({acid(0, 0, 20.0f)}), {}},
        {"tempo 1000 is too fast", wav({acid(0, 0, 1000.0f)}), {}},
        {"tempo 400.4 still counts", wav({acid(0, 0, 400.4f)}), {400, std::nullopt, std::nullopt}},
        {"tempo NaN", wav({acid(0, 0, nan)}), {}},
        {"tempo infinite", wav({acid(0, 0, infinity)}), {}},
        {"tempo huge", wav({acid(0, 0, 3e38f)}), {}},
        {"root note 69", wav({acid(2, 69, 0)}), {std::nullopt, QStringLiteral("A"), std::nullopt}},
        {"root note 61", wav({acid(3, 61, 0)}), {std::nullopt, QStringLiteral("C#"), std::nullopt}},
        {"flags 0 ignore the root note", wav({acid(0, 69, 0)}), {}},
        {"root note above 127", wav({acid(2, 128, 0)}), {}},
        {"no fmt, no length", wav({data(441), acid(0, 0, 90.0f)}), {90, std::nullopt, std::nullopt}},
        {"acid after an odd data chunk", wav({fmt(882), data(441), acid(2, 60, 100.0f)}), {100, QStringLiteral("C"), 0.5}},
        {"odd chunk before fmt", wav({junk(3), fmt(882), data(882)}), {std::nullopt, std::nullopt, 1.0}},
        {"acid shorter than 24 bytes", wav({chunk("acid", QByteArray(20, '\x02')), fmt(882), data(441)}), {std::nullopt, std::nullopt, 0.5}},
        {"only the first acid counts", wav({acid(2, 62, 95.0f), acid(2, 64, 140.0f)}), {95, QStringLiteral("D"), std::nullopt}},
        {"fmt with byte rate 0", wav({fmt(0), data(441)}), {}},
        {"identifiers are case-sensitive", wav({chunk("ACID", acid(0, 0, 120.0f).mid(8)), fmt(882), data(441)}), {std::nullopt, std::nullopt, 0.5}},
        {"128 chunk headers are read", wav({manyChunks, fmt(882), data(441)}), {std::nullopt, std::nullopt, 0.5}},
        {"the 129th is not", wav({manyChunks, junk(0), fmt(882), data(441)}), {}},
        {"a chunk running past the end", wav({fmt(882)}) + "data" + le32(1000), {std::nullopt, std::nullopt, 1000.0 / 882}},
        {"RIFF without WAVE", "RIFF" + le32(4) + "AVI " + fmt(882) + data(441), {}},
        {"header cut short", plainWAV.left(11), {}},
        {"empty", {}, {}},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.writeFile(QStringLiteral("case.wav"), c.bytes);
        const AudioFileMetadata fromFile = readWAVChunks(path);
        EXPECT_EQ(fromFile.bpm, c.expected.bpm);
        EXPECT_EQ(fromFile.key, c.expected.key);
        ASSERT_EQ(fromFile.duration.has_value(), c.expected.duration.has_value());
        if (c.expected.duration) {
            EXPECT_DOUBLE_EQ(*fromFile.duration, *c.expected.duration);
        }
        EXPECT_EQ(readWAVChunks(QByteArrayView(c.bytes)), fromFile);
    }
}

TEST(WAVChunks, MissingFileGivesNothing)
{
    TempDir dir;
    EXPECT_EQ(readWAVChunks(dir.filePath(QStringLiteral("absent.wav"))), AudioFileMetadata{});
}

TEST(AudioMetadata, MIDITempo)
{
    TempDir dir;
    // Half a second per quarter note: 120 BPM, and never a length.
    const AudioFileMetadata half = AudioMetadataReader::readAudioMetadata(dir.writeFile(QStringLiteral("a.mid"), midiWithTempo(500000)));
    EXPECT_EQ(half, (AudioFileMetadata{120, std::nullopt, std::nullopt}));
    // 60,000,000 / 1,600,000 = 37.5: out of range. 60,000,000 / 148,000 = 405.4: out of range.
    EXPECT_EQ(AudioMetadataReader::readAudioMetadata(dir.writeFile(QStringLiteral("slow.MIDI"), midiWithTempo(1600000))), AudioFileMetadata{});
    EXPECT_EQ(AudioMetadataReader::readAudioMetadata(dir.writeFile(QStringLiteral("fast.midi"), midiWithTempo(148000))), AudioFileMetadata{});
    // 60,000,000 / 150,000 = 400 counts.
    EXPECT_EQ(AudioMetadataReader::readAudioMetadata(dir.writeFile(QStringLiteral("b.midi"), midiWithTempo(150000))).bpm, 400);
    EXPECT_EQ(AudioMetadataReader::readAudioMetadata(dir.writeFile(QStringLiteral("junk.mid"), "not midi")), AudioFileMetadata{});
}

TEST(AudioMetadata, OversizedMIDIFilesAreNotRead)
{
    TempDir dir;
    for (const qint64 size : {AudioMetadataReader::maxMIDIFileSize, AudioMetadataReader::maxMIDIFileSize + 1}) {
        const QString path = dir.writeFile(QStringLiteral("big.mid"), midiWithTempo(500000));
        ASSERT_TRUE(QFile::resize(path, size)); // zeros after the last chunk are ignored
        const auto bpm = AudioMetadataReader::readAudioMetadata(path).bpm;
        EXPECT_EQ(bpm, size <= AudioMetadataReader::maxMIDIFileSize ? std::optional<qint64>(120) : std::nullopt) << size;
    }
}

TEST(AudioMetadata, ExtensionPicksTheReader)
{
    TempDir dir;
    const QByteArray acidWAV = wav({acid(2, 69, 128.0f), fmt(882), data(441)});
    EXPECT_EQ(AudioMetadataReader::readAudioMetadata(dir.writeFile(QStringLiteral("Loop.WAV"), acidWAV)).bpm, 128);
    // A WAV body under another name is not a WAV, and an unknown extension reads nothing.
    EXPECT_EQ(AudioMetadataReader::readAudioMetadata(dir.writeFile(QStringLiteral("Loop.txt"), acidWAV)), AudioFileMetadata{});
    EXPECT_EQ(AudioMetadataReader::readAudioMetadata(dir.writeFile(QStringLiteral("wav"), acidWAV)), AudioFileMetadata{});
    // A pipe named like a sample is skipped rather than opened (opening it would block).
    const QString pipe = dir.filePath(QStringLiteral("pipe.wav"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_EQ(AudioMetadataReader::readAudioMetadata(pipe), AudioFileMetadata{});
    EXPECT_EQ(AudioMetadataReader::readAudioMetadata(dir.writeFile(QStringLiteral("b.mid"), {})), AudioFileMetadata{});
}

TEST(AudioMetadata, ContentsThenNameThenFolders)
{
    TempDir dir;
    const QString root = dir.makeDir(QStringLiteral("Above 100 BPM Gm/Root"));
    struct Case {
        const char *file; // below the root
        QByteArray contents;
        std::optional<qint64> bpm;
        std::optional<QString> key;
    };
    const Case cases[] = {
        {"808 Loop 90bpm.wav", plainWAV, 90, std::nullopt},
        {"Kick 999bpm.wav", plainWAV, 999, std::nullopt},
        {"Pad 128 Am.wav", plainWAV, 128, QStringLiteral("Am")},
        {"Stab Eb.wav", plainWAV, std::nullopt, QStringLiteral("Eb")},
        {"Loop 90bpm Cm.wav", wav({acid(2, 69, 100.0f), fmt(882), data(441)}), 100, QStringLiteral("A")},
        {"Loop 90bpm Cm.wav", wav({acid(0, 0, 100.0f), fmt(882), data(441)}), 100, QStringLiteral("Cm")},
        {"Trap 140 BPM/hat.wav", plainWAV, 140, std::nullopt},
        {"Sub 100 BPM/Inner 120 BPM/hat.wav", plainWAV, 120, std::nullopt},
        {"F minor/Loops 90 BPM/hat.wav", plainWAV, 90, QStringLiteral("Fm")},
        {"Loops 90 BPM/hat 120bpm.wav", plainWAV, 120, std::nullopt},
        // Folder names need a label for the tempo and more than a bare root for the key.
        {"Loops 128/Eb/hat.wav", plainWAV, std::nullopt, std::nullopt},
        // A file that cannot be read still gets what its names say.
        {"Drums 85 BPM/missing 4.wav", {}, 85, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QString name = QString::fromUtf8(c.file).section(u'/', -1);
        const QString path = root + u'/' + QString::fromUtf8(c.file);
        if (!c.contents.isEmpty())
            dir.writeFile(QStringLiteral("Above 100 BPM Gm/Root/") + QString::fromUtf8(c.file), c.contents);
        const AudioFileMetadata found = resolveFileMetadata(path, name, root);
        EXPECT_EQ(found.bpm, c.bpm);
        EXPECT_EQ(found.key, c.key);
    }
    // The root's own name counts; nothing above it does.
    const QString rootWithName = dir.makeDir(QStringLiteral("Above 100 BPM Gm/Vox 75 BPM"));
    const QString take = dir.writeFile(QStringLiteral("Above 100 BPM Gm/Vox 75 BPM/take.wav"), plainWAV);
    const AudioFileMetadata fromRoot = resolveFileMetadata(take, QStringLiteral("take.wav"), rootWithName);
    EXPECT_EQ(fromRoot.bpm, 75);
    EXPECT_EQ(fromRoot.key, std::nullopt);
    EXPECT_DOUBLE_EQ(fromRoot.duration.value_or(0), 8.0 / 88200);
}

TEST(AudioMetadata, FolderNamesStopAtTheRoot)
{
    using AudioMetadataReader::folderNameMetadata;
    EXPECT_EQ(folderNameMetadata(u"/lib/Root/hat.wav", u"/lib/Root/").bpm, std::nullopt);
    EXPECT_EQ(folderNameMetadata(u"/a 90 BPM/b.wav", u"/a 90 BPM").bpm, 90);
    EXPECT_EQ(folderNameMetadata(u"/x.wav", u"/").bpm, std::nullopt);
    EXPECT_EQ(folderNameMetadata(u"x.wav", u"").bpm, std::nullopt);
}

TEST(AudioMetadata, TheWalksWayInReadsEveryNameAsThePathDoes)
{
    // The walk opens each file by its name relative to the open folder: names of every kind,
    // short and long, ASCII or not, give what the whole path gives.
    TempDir dir;
    const QByteArray acidWAV = wav({acid(2, 69, 128.0f), fmt(882), data(441)});
    const QString names[] = {
        QStringLiteral("Loop.wav"),
        QStringLiteral("Café Loop.wav"),
        QStringLiteral("ループ 90bpm.WAV"),
        QStringLiteral("Kick \U0001F941.mid"),
        QString(251, u'a') + QStringLiteral(".wav"), // the longest name the file system takes
        QString(120, u'é') + QStringLiteral(".wav"), // short in characters, long in bytes
    };
    const int folder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString path = dir.writeFile(name, name.endsWith(u".mid") ? midiWithTempo(500000) : acidWAV);
        ASSERT_TRUE(QFile::exists(path));
        const AudioFileMetadata whole = resolveFileMetadata(path, name, dir.path());
        ASSERT_TRUE(whole.bpm.has_value());
        EXPECT_EQ(AudioMetadataReader::resolveFileMetadataAt(folder, dir.path(), name, {}), whole);
    }
    ::close(folder);
}

// A file the listing found and that is then replaced, before it is read, by a link to a file the
// kernel makes up is not read, neither by the walk's way in nor by its path: what is read is
// what was opened, checked as opened. The same link to a stored file is read.
TEST(AudioMetadata, AFileReplacedAfterItsListingByOneTheKernelMakesUpIsNotRead)
{
    struct Case {
        const char *name;
        QByteArray contents;
        qint64 bpm;
    };
    const Case cases[] = {
        {"Loop.wav", wav({acid(2, 69, 128.0f), fmt(882), data(441)}), 128},
        {"Loop.mid", midiWithTempo(500000), 120},
    };
    TempDir dir;
    const int folder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    struct EndOverride {
        ~EndOverride() { MountTable::setOverrideForTesting(std::nullopt); }
    } endOverride;
    for (const Case &c : cases) {
        // A file in memory (tmpfs), which the table below takes for one the kernel makes up.
        QTemporaryFile elsewhere(QStringLiteral("/dev/shm/XXXXXX.") + QFileInfo(c.name).suffix());
        ASSERT_TRUE(elsewhere.open());
        ASSERT_EQ(elsewhere.write(c.contents), c.contents.size());
        ASSERT_TRUE(elsewhere.flush());
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(elsewhere.fileName()).constData(), &status), 0);
        const QString path = dir.writeFile(c.name, {});
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QFile::link(elsewhere.fileName(), path));
        for (const bool madeUp : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (madeUp ? " made up" : " stored"));
            MountTable table;
            if (madeUp)
                table.addVirtualDevice(status.st_dev);
            MountTable::setOverrideForTesting(table);
            const std::optional<qint64> bpm = madeUp ? std::nullopt : std::optional(c.bpm);
            EXPECT_EQ(AudioMetadataReader::resolveFileMetadataAt(folder, dir.path(), c.name, {}).bpm, bpm);
            EXPECT_EQ(AudioMetadataReader::readAudioMetadata(path).bpm, bpm);
        }
    }
    ::close(folder);
}

// A file named like a tagged sample whose contents are a list of files to join or a playlist
// gives nothing, and the files it names are never opened: a FIFO among them would hold the walk
// until something writes to it.
TEST(AudioMetadata, AListOrAPlaylistNamedLikeASampleOpensNothingItNames)
{
    TempDir dir;
    ASSERT_TRUE(writeSineWav(dir.filePath(QStringLiteral("real.wav")), 0.5));
    const QString fifo = dir.filePath(QStringLiteral("fifo.wav"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const char *named : {"real.wav", "fifo.wav"}) {
        const QByteArray target(named);
        const std::pair<const char *, QByteArray> lists[] = {
            {"list of files to join", "ffconcat version 1.0\nfile '" + target + "'\n"},
            {"playlist", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + target + "\n#EXT-X-ENDLIST\n"},
        };
        for (const auto &[what, contents] : lists) {
            for (const char *extension : {"aac", "mp3", "m4a", "flac", "aiff"}) {
                SCOPED_TRACE(testing::Message() << what << " naming " << named << " as ." << extension);
                const QString path = dir.writeFile(QStringLiteral("crafted.") + QLatin1String(extension), contents);
                AudioFileMetadata found{0, QString(), 0.0};
                EXPECT_TRUE(endsWithoutAWriter(fifo, [&] { found = AudioMetadataReader::readAudioMetadata(path); }));
                EXPECT_EQ(found, AudioFileMetadata{});
                QFile::remove(path);
            }
        }
    }
}
