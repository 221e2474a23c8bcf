/*
 * Checks the tempo, key and length read from tags and headers inside real audio files, by both a
 * plain path and an open folder. Most tests follow the same course: FFmpeg writes a short file
 * into the fixture's folder, TagLib or the muxer tags it, and the file is read back and compared.
 * The tag must be saved and its TagLib object gone before the read. Expected lengths come from
 * three sources: a fixed half second with a tolerance, the frame count over the sample rate, or
 * FFmpeg's own answer for the same file.
 */
#include "library/metadata/AudioMetadataReader.h"
#include "SilentAudio.h"
#include "TempDir.h"

#include <QFile>

#include <taglib/aifffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/xiphcomment.h>

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using AudioMetadataReader::readAudioMetadata;

namespace {

// The callers use constData() on the returned temporary within the same expression; a pointer kept
// longer would dangle, as the bytes go with the QByteArray.
QByteArray fileName(const QString &path)
{
    return QFile::encodeName(path);
}

// Adds one frame per text, so two texts give two frames with the same id rather than one frame
// with two values. An empty list adds nothing.
void addID3Frames(TagLib::ID3v2::Tag *tag, const char *id, const std::vector<std::string> &texts)
{
    for (const std::string &text : texts) {
        auto *frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
        frame->setText(TagLib::String(text, TagLib::String::UTF8));
        // The tag takes ownership of the frame, so nothing here deletes it.
        tag->addFrame(frame);
    }
}

// Tags an MP3 with TBPM and TKEY frames, in the order given.
void tagMP3(const QString &path, const std::vector<std::string> &bpm, const std::vector<std::string> &key)
{
    TagLib::MPEG::File file(fileName(path).constData());
    // Passing true creates the ID3v2 tag if the file has none; the second call then returns that
    // same tag.
    addID3Frames(file.ID3v2Tag(true), "TBPM", bpm);
    addID3Frames(file.ID3v2Tag(true), "TKEY", key);
    // A fatal assertion returns from this helper only. The test that called it goes on, already
    // marked as failed.
    ASSERT_TRUE(file.save());
}

// GoogleTest builds a new fixture object for each test, so names such as "a.flac" in one test do
// not meet those of another.
class EmbeddedMetadata : public ::testing::Test {
protected:
    // A fresh file of half a second, or a skip when this FFmpeg lacks the encoder.
    QString make(const char *name, const char *format, const char *encoder,
                 const std::map<std::string, std::string> &metadata = {},
                 const std::map<std::string, std::string> &options = {})
    {
        const QString path = dir_.filePath(QString::fromUtf8(name));
        // A failed write gives an empty path, and each caller decides what that means: the MP3
        // tests skip, the parallel test leaves its MP3 out, and the other formats fail.
        if (!SilentAudio::write(path, format, encoder, 0.5, metadata, options))
            return {};
        return path;
    }

    TempDir dir_;
};

void expectHalfSecond(const AudioFileMetadata &found)
{
    // Stops here when there is no length, since the next line dereferences the optional.
    ASSERT_TRUE(found.duration.has_value());
    // Accepts 0.42 to 0.58 s: lossy encoders work in whole frames of samples and may add delay and
    // padding, so an exact half second cannot be asked of every format.
    EXPECT_NEAR(*found.duration, 0.5, 0.08);
}

// The length FFmpeg gives a file it opens by its path and probes for its format: the audio
// stream's, else the container's, as the reader takes it.
std::optional<double> probedLength(const QString &path)
{
    AVFormatContext *context = nullptr;
    // The "file:" prefix keeps a colon in the path from being taken for a protocol name. The null
    // format makes FFmpeg probe the content. On failure the context is freed and stays null, so
    // the early return has nothing to close.
    if (avformat_open_input(&context, ("file:" + fileName(path)).constData(), nullptr, nullptr) < 0)
        return std::nullopt;
    // Reads the context anew at each call, so a second call after the packets were examined sees
    // the durations found by then.
    const auto streamLength = [&]() -> std::optional<double> {
        const int index = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (index < 0)
            return std::nullopt;
        const AVStream *stream = context->streams[index];
        if (stream->duration == AV_NOPTS_VALUE || stream->duration <= 0 || stream->time_base.num <= 0 || stream->time_base.den <= 0)
            return std::nullopt;
        // Durations count units of the stream's time base: 22050 units of 1/44100 s are 0.5 s. The
        // cast comes first so that the whole calculation is done in floating point.
        return double(stream->duration) * stream->time_base.num / stream->time_base.den;
    };
    const auto containerKnows = [&] { return context->duration != AV_NOPTS_VALUE && context->duration > 0; };
    std::optional<double> length = streamLength();
    // Packets are examined only when the header gave neither length. Doing it regardless could
    // replace a header's value with an estimate, and the result would no longer be comparable with
    // the reader's.
    if (!length && !containerKnows()) {
        avformat_find_stream_info(context, nullptr);
        length = streamLength();
    }
    // The container's duration is in units of 1/AV_TIME_BASE s, so 500000 gives 0.5 s. It is used
    // only if the audio stream still has no length.
    if (!length && containerKnows())
        length = double(context->duration) / AV_TIME_BASE;
    // Both lambdas read through the context, so they must not be called after this. The length is
    // already a plain copy.
    avformat_close_input(&context);
    return length;
}

} // namespace

TEST_F(EmbeddedMetadata, MP4LengthsAreThoseFFmpegGivesWhenItProbesTheFile)
{
    // The reader names FFmpeg's demuxer for an MP4 file and hands it the open file: the lengths
    // are the same as when FFmpeg opens the path and finds the format itself.
    struct Case {
        const char *name;
        const char *format;
        const char *encoder;
        std::map<std::string, std::string> options = {};
        qsizetype cutTo = 0; // keep only so many bytes, when not 0
    };
    // The options change where the length can be found: faststart moves the index in front of the
    // samples, while empty_moov puts an index without samples first and leaves the samples to the
    // fragments.
    const Case cases[] = {
        {"ipod.m4a", "ipod", "aac"},
        {"alac.m4a", "ipod", "alac"},
        {"scale.m4a", "ipod", "aac", {{"movie_timescale", "44100"}}},
        {"faststart.m4a", "mp4", "aac", {{"movflags", "faststart"}}},
        {"noedits.m4a", "mp4", "aac", {{"use_editlist", "0"}}},
        {"quicktime.m4a", "mov", "aac"},
        {"fragmented.m4a", "mp4", "aac", {{"movflags", "frag_keyframe+empty_moov"}}},
        // Cut in the samples, the index in front.
        {"cut.m4a", "mp4", "aac", {{"movflags", "faststart"}}, 3000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir_.filePath(QString::fromUtf8(c.name));
        if (!SilentAudio::write(path, c.format, c.encoder, 0.5, {}, c.options)) {
            // Records the failure and goes on, so one format that cannot be written does not hide
            // the results of the rest.
            ADD_FAILURE() << "could not write " << c.name;
            continue;
        }
        if (c.cutTo > 0) {
            ASSERT_TRUE(QFile::resize(path, c.cutTo));
        }
        // Measured after the cut, so that FFmpeg and the reader are given the same bytes.
        const std::optional<double> expected = probedLength(path);
        // Only whole files must have a length. For the cut one, no length is a valid answer too,
        // provided both sides give it.
        if (c.cutTo == 0) {
            ASSERT_TRUE(expected.has_value());
        }
        // Compares the optionals exactly, without a tolerance: both sides must pick the same
        // duration and compute it alike, and two empty values count as equal.
        EXPECT_EQ(readAudioMetadata(path).duration, expected);
        // The walk's way in, relative to the open folder, too.
        const int folder = ::open(fileName(dir_.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        EXPECT_EQ(AudioMetadataReader::resolveFileMetadataAt(folder, dir_.path(), QString::fromUtf8(c.name), {}).duration, expected);
        ::close(folder);
    }
}

TEST_F(EmbeddedMetadata, MP3TextFrames)
{
    // Encoded once and copied for each case, because tagging changes the file in place.
    const QString base = make("base.mp3", "mp3", "libmp3lame");
    if (base.isEmpty())
        GTEST_SKIP() << "no MP3 encoder";
    struct Case {
        std::vector<std::string> bpm;
        std::vector<std::string> key;
        std::optional<qint64> expectedBPM;
        std::optional<QString> expectedKey;
    };
    // Tempos are rounded before the range of 40 to 400 is applied: 127.5 gives 128, 400.4 gives
    // 400 and passes, 39.4 gives 39 and is dropped. The whole text must be a number, so "120 BPM"
    // and a leading space are refused, while hexadecimal 0x78 (7 * 16 + 8 = 120) and 1.2e2 count.
    // Keys are trimmed instead, and one of blanks alone is no key.
    const Case cases[] = {
        {{"120.0"}, {"11B"}, 120, QStringLiteral("11B")},
        {{"127.5"}, {" \tF# minor "}, 128, QStringLiteral("F# minor")},
        {{"120 BPM"}, {}, std::nullopt, std::nullopt},
        {{" 120"}, {"   "}, std::nullopt, std::nullopt},
        {{"0x78"}, {}, 120, std::nullopt},
        {{"1.2e2"}, {}, 120, std::nullopt},
        {{"nan"}, {}, std::nullopt, std::nullopt},
        {{"1e400"}, {}, std::nullopt, std::nullopt},
        {{"39.4"}, {}, std::nullopt, std::nullopt},
        {{"400.4"}, {}, 400, std::nullopt},
        {{"-120"}, {}, std::nullopt, std::nullopt},
        {{"99999999999999999999999"}, {}, std::nullopt, std::nullopt},
        // An unusable value lets the search go on to the next frame.
        {{"fast", "96"}, {"", "Dm"}, 96, QStringLiteral("Dm")},
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString path = dir_.filePath(QStringLiteral("case%1.mp3").arg(n++));
        ASSERT_TRUE(QFile::copy(base, path));
        tagMP3(path, c.bpm, c.key);
        // Needs at least one tempo text in every case; the key list may be empty.
        SCOPED_TRACE(c.bpm.front());
        const AudioFileMetadata found = readAudioMetadata(path);
        EXPECT_EQ(found.bpm, c.expectedBPM);
        EXPECT_EQ(found.key, c.expectedKey);
        expectHalfSecond(found);
    }
}

TEST_F(EmbeddedMetadata, LengthIsTheSampleFramesOverTheRateWhereTheFormatCountsThem)
{
    // Lengths that no whole number of milliseconds gives.
    struct Case {
        const char *name;
        const char *format;
        const char *encoder;
        int frames;
        int rate;
        std::map<std::string, std::string> options = {};
    };
    const Case cases[] = {
        {"odd.flac", "flac", "flac", 34245, 44100}, // 0.776530... s
        {"short.flac", "flac", "flac", 37, 48000},
        {"long.flac", "flac", "flac", 96001, 96000},
        {"odd.aiff", "aiff", "pcm_s16be", 34245, 44100},
        {"low.aiff", "aiff", "pcm_s16be", 1001, 22050},
        // The encoder's delay and padding are cut off by the edit list, which this muxer
        // writes in the movie's time scale: by default milliseconds, here the sample rate.
        {"lossy.m4a", "ipod", "aac", 34245, 44100, {{"movie_timescale", "44100"}}},
        {"lossless.m4a", "ipod", "alac", 34245, 44100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir_.filePath(QString::fromUtf8(c.name));
        if (!SilentAudio::writeFrames(path, c.format, c.encoder, c.frames, c.rate, c.options)) {
            ADD_FAILURE() << "could not write " << c.name;
            continue;
        }
        const AudioFileMetadata found = readAudioMetadata(path);
        ASSERT_TRUE(found.duration.has_value());
        // Allows only a few units in the last place, so a length rounded to milliseconds fails:
        // 34245 / 44100 is 0.776530..., not 0.777, and 37 / 48000 is about 0.00077, not 0.001.
        EXPECT_DOUBLE_EQ(*found.duration, double(c.frames) / c.rate);
    }
}

TEST_F(EmbeddedMetadata, TagOfTheFileBeatsItsName)
{
    const QString path = make("Loop 95bpm Am.mp3", "mp3", "libmp3lame");
    if (path.isEmpty())
        GTEST_SKIP() << "no MP3 encoder";
    // The tempo and key are settled separately: the unusable tempo text falls back to the 95 in
    // the name, while the tag's Cm wins over the name's Am.
    tagMP3(path, {"120 BPM"}, {"Cm"});
    const AudioFileMetadata found = AudioMetadataReader::resolveFileMetadata(path, QStringLiteral("Loop 95bpm Am.mp3"), dir_.path());
    EXPECT_EQ(found.bpm, 95); // the tag's text is not a number
    EXPECT_EQ(found.key, QStringLiteral("Cm"));
}

TEST_F(EmbeddedMetadata, FLACVorbisComments)
{
    const QString path = make("a.flac", "flac", "flac");
    ASSERT_FALSE(path.isEmpty());
    {
        TagLib::FLAC::File file(fileName(path).constData());
        file.xiphComment(true)->addField("BPM", "127.5");
        file.xiphComment(true)->addField("INITIALKEY", "Am");
        ASSERT_TRUE(file.save());
    }
    const AudioFileMetadata found = readAudioMetadata(path);
    // 127.5 rounds up here as it does for MP3 text frames.
    EXPECT_EQ(found.bpm, 128);
    EXPECT_EQ(found.key, QStringLiteral("Am"));
    expectHalfSecond(found);
}

TEST_F(EmbeddedMetadata, M4AItems)
{
    const QString path = make("a.m4a", "ipod", "aac");
    ASSERT_FALSE(path.isEmpty());
    {
        // The inner block destroys the TagLib object, and so closes the file, before the reader
        // opens it.
        TagLib::MP4::File file(fileName(path).constData());
        file.tag()->setItem("tmpo", TagLib::MP4::Item(90));
        file.tag()->setItem("----:com.apple.iTunes:initialkey", TagLib::MP4::Item(TagLib::StringList("F#m")));
        ASSERT_TRUE(file.save());
    }
    const AudioFileMetadata found = readAudioMetadata(path);
    EXPECT_EQ(found.bpm, 90);
    EXPECT_EQ(found.key, QStringLiteral("F#m"));
    expectHalfSecond(found);

    // A tempo outside 40...400 is no tempo, however large.
    {
        TagLib::MP4::File file(fileName(path).constData());
        file.tag()->setItem("tmpo", TagLib::MP4::Item(30000));
        ASSERT_TRUE(file.save());
    }
    EXPECT_EQ(readAudioMetadata(path).bpm, std::nullopt);
}

TEST_F(EmbeddedMetadata, AIFFID3Chunk)
{
    const QString path = make("a.aiff", "aiff", "pcm_s16be");
    ASSERT_FALSE(path.isEmpty());
    {
        TagLib::RIFF::AIFF::File file(fileName(path).constData());
        // 1000 lies above the accepted range. The key beside it must still be read, so one refused
        // value does not discard the rest of the tag.
        addID3Frames(file.tag(), "TBPM", {"1000"});
        addID3Frames(file.tag(), "TKEY", {"Eb"});
        ASSERT_TRUE(file.save());
    }
    const AudioFileMetadata found = readAudioMetadata(path);
    EXPECT_EQ(found.bpm, std::nullopt);
    EXPECT_EQ(found.key, QStringLiteral("Eb"));
    expectHalfSecond(found);
}

TEST_F(EmbeddedMetadata, RawAACThroughFFmpeg)
{
    // The muxer writes an ID3v2 tag in front of the raw stream only when write_id3v2 is set;
    // without it the two metadata entries would not reach the file.
    const QString path = make("a.aac", "adts", "aac", {{"TBPM", "140"}, {"TKEY", "Cm"}}, {{"write_id3v2", "1"}});
    ASSERT_FALSE(path.isEmpty());
    const AudioFileMetadata found = readAudioMetadata(path);
    EXPECT_EQ(found.bpm, 140);
    EXPECT_EQ(found.key, QStringLiteral("Cm"));
    expectHalfSecond(found);
}

TEST_F(EmbeddedMetadata, DamagedFilesGiveNothing)
{
    for (const char *name : {"junk.mp3", "junk.m4a", "junk.flac", "junk.aiff", "junk.aac", "empty.mp3"}) {
        // Both kinds of damage are covered: 4096 equal bytes that start like none of these
        // formats, and a file with no bytes at all. Only tempo and key are checked, not the
        // length.
        const QByteArray bytes = QByteArray(name).startsWith("empty") ? QByteArray() : QByteArray(4096, '\x5a');
        const QString path = dir_.writeFile(QString::fromUtf8(name), bytes);
        const AudioFileMetadata found = readAudioMetadata(path);
        EXPECT_EQ(found.bpm, std::nullopt) << name;
        EXPECT_EQ(found.key, std::nullopt) << name;
    }
}

TEST_F(EmbeddedMetadata, ParallelReadsAgree)
{
    // The directory walk reads files from several threads at once.
    std::vector<QString> paths = {
        make("p.flac", "flac", "flac"),
        make("p.m4a", "ipod", "aac"),
        make("p.aac", "adts", "aac", {{"TBPM", "100"}}, {{"write_id3v2", "1"}}),
        make("p.aiff", "aiff", "pcm_s16be"),
        dir_.writeFile(QStringLiteral("p.mid"), QByteArray::fromHex("4d546864000000060000000101e04d54726b0000000f00ff510307a12000903c6483608000")),
    };
    // Appended last, so that a missing MP3 encoder does not shift the positions of the other
    // files, which the final checks rely on.
    if (const QString mp3 = make("p.mp3", "mp3", "libmp3lame"); !mp3.isEmpty()) {
        tagMP3(mp3, {"120"}, {"Am"});
        paths.push_back(mp3);
    }
    std::vector<AudioFileMetadata> expected;
    for (const QString &path : paths) {
        ASSERT_FALSE(path.isEmpty());
        // The reference results are read on one thread before the others start, and are only read
        // afterwards, so they need no lock.
        expected.push_back(readAudioMetadata(path));
    }
    std::atomic<int> mismatches = 0;
    std::vector<std::thread> threads;
    // Eight threads of ten rounds make 400 reads for five files, or 480 with the MP3.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 10; ++round) {
                for (size_t i = 0; i < paths.size(); ++i) {
                    if (!(readAudioMetadata(paths[i]) == expected[i]))
                        ++mismatches;
                }
            }
        });
    }
    // Joined before the count is checked, and before the locals the threads hold by reference go
    // away.
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, 0);
    // Position 2 is p.aac and position 4 is p.mid. These fixed values keep the test from passing
    // when all reads agree merely by finding nothing.
    EXPECT_EQ(expected[2].bpm, 100);
    EXPECT_EQ(expected[4].bpm, 120);
}

TEST_F(EmbeddedMetadata, TagsLargerThanOneReadAndCutFilesThroughTheWalksEntryPoint)
{
    const QString path = make("big.flac", "flac", "flac");
    ASSERT_FALSE(path.isEmpty());
    {
        // A comment far larger than the reader's window comes before the tempo and key.
        TagLib::FLAC::File file(fileName(path).constData());
        file.xiphComment(true)->addField("COMMENT", TagLib::String(std::string(20000, 'c')));
        file.xiphComment(true)->addField("BPM", "96");
        file.xiphComment(true)->addField("INITIALKEY", "Dbm");
        ASSERT_TRUE(file.save());
    }
    const AudioFileMetadata found = readAudioMetadata(path);
    EXPECT_EQ(found.bpm, 96);
    EXPECT_EQ(found.key, QStringLiteral("Dbm"));
    expectHalfSecond(found);

    // The walk reads relative to the open folder and gets the same.
    const int folder = ::open(fileName(dir_.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    // Compares the whole record, length included, rather than just tempo and key.
    EXPECT_EQ(AudioMetadataReader::resolveFileMetadataAt(folder, dir_.path(), QStringLiteral("big.flac"), {}), found);

    // Cut anywhere, the file is read as far as it goes, without reading past its end.
    QFile whole(path);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // first() requires a length no greater than the file's. The values leave almost nothing, end
    // on and just past 4096 bytes, end beyond the size of the long comment, and drop only the last
    // byte.
    for (const qsizetype length : {qsizetype(4), qsizetype(100), qsizetype(4096), qsizetype(4097), qsizetype(20100), bytes.size() - 1}) {
        SCOPED_TRACE(length);
        dir_.writeFile(QStringLiteral("cut.flac"), bytes.first(length));
        const AudioFileMetadata cut = AudioMetadataReader::resolveFileMetadataAt(folder, dir_.path(), QStringLiteral("cut.flac"), {});
        // The long value alone takes 20000 bytes, so a shorter cut cannot hold the complete
        // comment block and no tempo is expected. For longer cuts the result is left open; the
        // read only has to return.
        if (length < 20000) {
            EXPECT_EQ(cut.bpm, std::nullopt);
        }
    }
    ::close(folder);
}
