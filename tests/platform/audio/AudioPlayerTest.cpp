#include "platform/audio/AudioDecoder.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/audio/LevelChunker.h"

#include "BlockingFiles.h"
#include "SilentAudio.h"
#include "SineWav.h"
#include "TempDir.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

constexpr int rate = 48000;

struct Rendered {
    std::vector<float> samples;
    float peak() const
    {
        float p = 0;
        for (float s : samples)
            p = std::max(p, std::fabs(s));
        return p;
    }
};

Rendered render(AudioOutput &output, double seconds)
{
    Rendered out;
    out.samples.resize(size_t(std::lround(seconds * rate)) * 2);
    // In blocks, as a sound card would ask.
    for (size_t done = 0; done < out.samples.size(); done += 1024)
        output.render(out.samples.data() + done, int(std::min<size_t>(512, (out.samples.size() - done) / 2)));
    return out;
}

class AudioPlayerTest : public ::testing::Test {
protected:
    AudioOutput output{AudioOutput::Backend::Manual, rate};
    TempDir dir;
};

TEST_F(AudioPlayerTest, PlaysPausesSeeksAndStopsAtTheEnd)
{
    const QString path = dir.filePath("tone.wav");
    ASSERT_TRUE(writeSineWav(path, 1.0));
    QString error;
    auto player = AudioPlayer::open(path, output, &error);
    ASSERT_TRUE(player) << error.toStdString();
    ASSERT_TRUE(waitUntil([&] { return player->isDecodedWhole(); }));
    EXPECT_NEAR(player->duration(), 1.0, 0.001);
    EXPECT_EQ(player->numberOfChannels(), 2);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(render(output, 0.1).peak(), 0.0f);

    player->setVolume(0.5f);
    player->play();
    const Rendered first = render(output, 0.1);
    EXPECT_NEAR(player->currentTime(), 0.1, 0.001);
    EXPECT_NEAR(first.peak(), 0.25, 0.01); // amplitude 0.5 at volume 0.5

    player->pause();
    EXPECT_EQ(render(output, 0.1).peak(), 0.0f);
    EXPECT_NEAR(player->currentTime(), 0.1, 0.001);

    player->setCurrentTime(0.9);
    EXPECT_NEAR(player->currentTime(), 0.9, 0.001);
    player->play();
    render(output, 0.2);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_DOUBLE_EQ(player->currentTime(), player->duration());

    player->play(); // from the start again
    render(output, 0.05);
    EXPECT_NEAR(player->currentTime(), 0.05, 0.001);
}

TEST_F(AudioPlayerTest, MetersBeforeTheVolumeAndMonoFeedsBothSides)
{
    const QString path = dir.filePath("mono.wav");
    ASSERT_TRUE(writeSineWav(path, 1.0, 48000, 1, 1000.0, 0.5));
    auto player = AudioPlayer::open(path, output, nullptr);
    ASSERT_TRUE(player);
    ASSERT_TRUE(waitUntil([&] { return player->isDecodedWhole(); }));
    EXPECT_EQ(player->numberOfChannels(), 1);
    player->updateMeters();
    EXPECT_EQ(player->averagePower(0), -160.0f);

    player->setVolume(0.1f);
    player->play();
    const Rendered out = render(output, 0.2);
    player->updateMeters();
    // A sine of amplitude 0.5: RMS 0.354 (-9.0 dBFS), peak -6.0 dBFS, whatever the volume.
    EXPECT_NEAR(player->averagePower(0), -9.03, 0.05);
    EXPECT_NEAR(player->peakPower(0), -6.02, 0.05);
    EXPECT_EQ(player->averagePower(1), player->averagePower(0));
    for (size_t i = 0; i < out.samples.size(); i += 2)
        ASSERT_EQ(out.samples[i], out.samples[i + 1]);
}

// A short file plays at once from the block open() decoded, while its decoder thread fills in
// the rest; across the memory's chunks the sound is the same as from a file decoded first.
TEST_F(AudioPlayerTest, ShortFilesPlayFromTheirFirstBlockWhileTheRestIsDecoded)
{
    const QString path = dir.filePath("short.wav");
    ASSERT_TRUE(writeSineWav(path, 3.0, 44100, 2));
    auto early = AudioPlayer::open(path, output, nullptr);
    ASSERT_TRUE(early);
    EXPECT_FALSE(early->isStreaming());
    early->play();
    Rendered played = render(output, 0.02); // within the first block
    EXPECT_GT(played.peak(), 0.4f);
    ASSERT_TRUE(waitUntil([&] { return early->isDecodedWhole(); }));
    const Rendered rest = render(output, 3.1);
    played.samples.insert(played.samples.end(), rest.samples.begin(), rest.samples.end());
    EXPECT_FALSE(early->isPlaying());
    early.reset();

    auto late = AudioPlayer::open(path, output, nullptr);
    ASSERT_TRUE(waitUntil([&] { return late->isDecodedWhole(); }));
    late->play();
    Rendered reference = render(output, 0.02);
    const Rendered lateRest = render(output, 3.1);
    reference.samples.insert(reference.samples.end(), lateRest.samples.begin(), lateRest.samples.end());
    EXPECT_NEAR(late->duration(), 3.0, 0.001);
    EXPECT_EQ(played.samples, reference.samples);
}

// Renders until `frames` frames of the player have played, keeping only the frames it played
// (each buffer starts with them; it stays silent while it waits for its decoder).
std::vector<float> playedFrames(AudioOutput &output, const AudioPlayer &player, int frames)
{
    std::vector<float> played;
    std::vector<float> block(1024);
    waitUntil([&] {
        const auto before = std::llround(player.currentTime() * rate);
        output.render(block.data(), 512);
        const auto advanced = int(std::llround(player.currentTime() * rate) - before);
        const int keep = std::min(advanced, frames - int(played.size() / 2));
        played.insert(played.end(), block.begin(), block.begin() + 2 * std::max(keep, 0));
        return int(played.size() / 2) >= frames || !player.isPlaying();
    }, 30000);
    return played;
}

// A seek beyond what the decoder thread has reached waits in silence, then plays the same
// frames as a player decoded whole before it started, to the end.
TEST_F(AudioPlayerTest, SeekingPastTheDecodedFramesWaitsForThem)
{
    const QString path = dir.filePath("twenty.wav");
    ASSERT_TRUE(writeSineWav(path, 20.0, 48000, 2, 1234.5));
    auto early = AudioPlayer::open(path, output, nullptr, /*wholeFileLimit*/ 30);
    ASSERT_TRUE(early);
    ASSERT_FALSE(early->isStreaming());
    early->setCurrentTime(18.5);
    early->play();
    const std::vector<float> played = playedFrames(output, *early, rate * 2);
    EXPECT_FALSE(early->isPlaying());
    EXPECT_NEAR(early->duration(), 20.0, 0.001);
    early.reset();

    auto late = AudioPlayer::open(path, output, nullptr, 30);
    ASSERT_TRUE(waitUntil([&] { return late->isDecodedWhole(); }));
    late->setCurrentTime(18.5);
    late->play();
    const std::vector<float> reference = playedFrames(output, *late, rate * 2);
    ASSERT_EQ(reference.size(), size_t(rate * 3)); // 1.5 s to the end
    EXPECT_EQ(played, reference);
}

// WAV files of plain samples, written with their exact values: the header alone tells how to
// read them, and every frame comes back at its value, at the file's own rate.
TEST(AudioDecoder, ReadsPlainSampleFilesOfEveryWidthWhole)
{
    struct Case {
        int formatTag; // 1 integer, 3 float
        int bits;
        int channels;
        int sampleRate;
    };
    TempDir dir;
    for (const Case &c : {Case{1, 16, 2, 48000}, Case{1, 16, 1, 44100}, Case{1, 8, 1, 22050},
                          Case{1, 24, 2, 96000}, Case{1, 32, 2, 48000}, Case{3, 32, 2, 44100}}) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, tag " << c.formatTag << ", " << c.channels << " ch");
        const int frames = c.sampleRate / 2 + 17;
        const int bytesPerSample = c.bits / 8;
        auto value = [&](int frame, int channel) {
            return float(0.5 * std::sin(0.01 * frame + channel));
        };
        QByteArray pcm;
        for (int i = 0; i < frames; ++i) {
            for (int ch = 0; ch < c.channels; ++ch) {
                const float v = value(i, ch);
                if (c.formatTag == 3) {
                    char raw[4];
                    std::memcpy(raw, &v, 4);
                    pcm.append(raw, 4);
                } else if (c.bits == 8) {
                    pcm += char(std::uint8_t(std::lround(128 + v * 127)));
                } else {
                    const auto sample = std::int32_t(std::lround(double(v) * ((1u << (c.bits - 1)) - 1)));
                    for (int b = 0; b < bytesPerSample; ++b)
                        pcm += char((sample >> (8 * b)) & 0xFF);
                }
            }
        }
        const QString path = dir.writeFile("plain.wav", wavFileBytes(pcm, c.formatTag, c.bits, c.channels, c.sampleRate));

        QString error;
        auto decoder = AudioDecoder::open(path, 0, &error);
        ASSERT_TRUE(decoder) << error.toStdString();
        EXPECT_EQ(decoder->sampleRate(), c.sampleRate);
        EXPECT_EQ(decoder->channels(), c.channels);
        EXPECT_NEAR(decoder->duration(), double(frames) / c.sampleRate, 1e-6);
        std::vector<float> decoded(size_t(frames + 100) * c.channels);
        int read = 0;
        while (int more = decoder->read(decoded.data() + size_t(read) * c.channels, frames + 100 - read))
            read += more;
        ASSERT_EQ(read, frames);
        const float tolerance = c.bits == 8 ? 0.01f : 1e-4f;
        for (int i = 0; i < frames; ++i) {
            for (int ch = 0; ch < c.channels; ++ch)
                ASSERT_NEAR(decoded[size_t(i) * c.channels + ch], value(i, ch), tolerance) << "frame " << i;
        }
    }
}

// Every single-file sound container decodes by what its contents are, under its own name and
// under another's, read through the one descriptor the decoder opens.
TEST(AudioDecoder, DecodesEverySoundContainerWhateverItsName)
{
    struct Case {
        const char *name;
        const char *misnamedAs; // another container's extension
        const char *format; // FFmpeg's muxer; none for a WAV of a sine
        const char *encoder;
        std::map<std::string, std::string> muxerOptions;
    };
    const Case cases[] = {
        {"tone.wav", "aiff", nullptr, nullptr, {}},
        {"tone.rf64", "mp3", "wav", "pcm_s16le", {{"rf64", "always"}}},
        {"tone.w64", "wav", "w64", "pcm_s16le", {}},
        {"tone.aiff", "wav", "aiff", "pcm_s16be", {}},
        {"tone.caf", "wav", "caf", "pcm_s16le", {}},
        {"tone.flac", "wav", "flac", "flac", {}},
        {"tone.ogg", "wav", "ogg", "libvorbis", {}},
        {"tone.mp3", "wav", "mp3", "libmp3lame", {}},
        {"tone.m4a", "wav", "ipod", "aac", {}},
        {"tone.aac", "wav", "adts", "aac", {}},
    };
    TempDir dir;
    for (const Case &c : cases) {
        const QString written = dir.filePath(c.name);
        ASSERT_TRUE(c.format ? SilentAudio::write(written, c.format, c.encoder, 0.5, {}, c.muxerOptions)
                             : writeSineWav(written, 0.5))
            << c.name;
        const QString misnamed = written + u'.' + QLatin1String(c.misnamedAs);
        ASSERT_TRUE(QFile::copy(written, misnamed));
        for (const QString &path : {written, misnamed}) {
            SCOPED_TRACE(testing::Message() << c.name << " named " << path.toStdString());
            QString error;
            auto decoder = AudioDecoder::open(path, rate, &error);
            EXPECT_TRUE(decoder) << error.toStdString();
            std::vector<float> block(4096 * 2);
            int frames = 0;
            while (int more = decoder ? decoder->read(block.data(), 4096) : 0)
                frames += more;
            EXPECT_NEAR(double(frames) / rate, 0.5, 0.1);
        }
    }
}

// What is not a sound file is refused, whatever its name, with a reason that names it: what
// FFmpeg cannot read, and what it could but which is not sound in one file (an image, a network
// session's description, whose reading would reach out to the network).
TEST(AudioDecoder, RefusesWhatIsNotASoundFileNamingIt)
{
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    QImage(8, 8, QImage::Format_RGB32).save(&png, "PNG");
    struct Case {
        const char *what;
        QByteArray contents;
    };
    const Case cases[] = {
        {"empty file", ""},
        {"text", "this is text, not a wave file"},
        {"WAV of an unknown encoding", wavFileBytes(QByteArray(4000, 1), 0x4321, 16, 2, 48000)},
        {"image", png.data()},
        {"network session", "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=tone\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                            "m=audio 5004 RTP/AVP 0\r\n"},
    };
    TempDir dir;
    AudioOutput output{AudioOutput::Backend::Manual, rate};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.writeFile("kick.wav", c.contents);
        QString error;
        EXPECT_FALSE(AudioPlayer::open(path, output, &error));
        EXPECT_TRUE(error.startsWith(path + u':')) << error.toStdString();
    }
}

// A file named like a sample whose contents are a list of files to join or a playlist is refused,
// without opening the files it names: a FIFO among them would hold the open until something
// writes to it.
TEST(AudioDecoder, OpensNoFileAListOrAPlaylistNames)
{
    TempDir dir;
    ASSERT_TRUE(writeSineWav(dir.filePath("real.wav"), 0.5));
    const QString fifo = dir.filePath("fifo.wav");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const char *named : {"real.wav", "fifo.wav"}) {
        const QByteArray target(named);
        struct Case {
            const char *what;
            QByteArray contents;
        };
        const Case cases[] = {
            {"list of files to join", "ffconcat version 1.0\nfile '" + target + "'\n"},
            {"playlist", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + target + "\n#EXT-X-ENDLIST\n"},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " naming " << named);
            const QString path = dir.writeFile("crafted.wav", c.contents);
            bool opened = true;
            QString error;
            EXPECT_TRUE(endsWithoutAWriter(fifo, [&] { opened = bool(AudioDecoder::open(path, 0, &error)); }));
            EXPECT_FALSE(opened);
            EXPECT_TRUE(error.contains(path)) << error.toStdString();
        }
    }
}

TEST_F(AudioPlayerTest, StreamsLongFilesThroughTheDecoderThread)
{
    const QString path = dir.filePath("long.wav");
    ASSERT_TRUE(writeSineWav(path, 2.0, 44100, 2));
    auto player = AudioPlayer::open(path, output, nullptr, /*wholeFileLimit*/ 0.5);
    ASSERT_TRUE(player);
    ASSERT_TRUE(player->isStreaming());
    ASSERT_TRUE(waitUntil([&] { return player->bufferedBlocks() > 8; }));
    player->play();
    EXPECT_GT(render(output, 0.3).peak(), 0.4f);
    EXPECT_NEAR(player->currentTime(), 0.3, 0.001);

    player->setCurrentTime(1.5);
    EXPECT_NEAR(player->currentTime(), 1.5, 0.001);
    // The decoder catches up after the seek; until then the player waits in silence.
    ASSERT_TRUE(waitUntil([&] {
        render(output, 0.01);
        return player->currentTime() > 1.55;
    }));
    ASSERT_TRUE(waitUntil([&] {
        render(output, 0.05);
        return !player->isPlaying();
    }));
    EXPECT_NEAR(player->duration(), 2.0, 0.001);
    EXPECT_DOUBLE_EQ(player->currentTime(), player->duration());
}

TEST_F(AudioPlayerTest, RefusesWhatItCannotDecode)
{
    const QString path = dir.writeFile("not-audio.wav", "this is text, not a wave file");
    QString error;
    EXPECT_FALSE(AudioPlayer::open(path, output, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(AudioPlayer::open(dir.filePath("missing.mp3"), output, &error));
}

TEST(AudioOutput, TheNullBackEndKeepsTimeAndRemovalStopsRendering)
{
    struct Counter : AudioSource {
        std::atomic<long> frames{0};
        void render(float *, int count) override { frames += count; }
    } counter;
    AudioOutput output(AudioOutput::Backend::Null, rate, 256);
    ASSERT_TRUE(output.addSource(&counter));
    ASSERT_TRUE(waitUntil([&] { return counter.frames > rate / 20; }));
    output.removeSource(&counter);
    const long after = counter.frames;
    EXPECT_FALSE(output.hasSource(&counter));
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(counter.frames, after);
}

TEST(LevelChunker, MeasuresEachThirtiethOfASecond)
{
    LevelChunker chunker(48000);
    EXPECT_EQ(chunker.chunkFrames(), 1600);
    EXPECT_EQ(LevelChunker(44100).chunkFrames(), 1470);

    std::vector<float> stereo(4800 * 2);
    for (size_t i = 0; i < stereo.size(); i += 2) {
        stereo[i] = 1.0f;    // full-scale left
        stereo[i + 1] = 0.0f; // silent right
    }
    std::vector<LevelReading> readings;
    auto collect = [&](const LevelReading &r) { readings.push_back(r); };
    chunker.feed(stereo.data(), 4800, 2, collect);
    ASSERT_EQ(readings.size(), 3u);
    EXPECT_NEAR(readings[0].left, 0.0f, 1e-4);
    EXPECT_EQ(readings[0].right, -160.0f);

    // A stretch may span calls; one channel counts for both sides.
    readings.clear();
    std::vector<float> mono(1000, 0.5f);
    chunker.feed(mono.data(), 1000, 1, collect);
    EXPECT_TRUE(readings.empty());
    chunker.feed(mono.data(), 1000, 1, collect);
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_NEAR(readings[0].left, -6.02f, 0.01);
    EXPECT_EQ(readings[0].left, readings[0].right);
}

} // namespace
