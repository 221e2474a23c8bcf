#include "audition/AudioPlayerManager.h"

#include "platform/audio/AudioOutput.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/Defaults.h"
#include "audition/MIDISamplePlayerAudition.h"
#include "platform/audio/MediaClock.h"
#include "platform/audio/SamplerUnit.h"
#include "settings/UserSettings.h"

#include "platform/AppPaths.h"
#include "BlockingFiles.h"
#include "CapturedConsole.h"
#include "MIDITestFile.h"
#include "SineWav.h"
#include "TempDir.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>

#include <sys/stat.h>

namespace {

class AudioPlayerManagerTest : public ::testing::Test {
protected:
    FileNode node(const QString &path) { return FileNode{QUuid::createUuid(), path, std::nullopt, path}; }
    QString wav(const char *name, double seconds, int channels = 2)
    {
        const QString path = dir.filePath(name);
        writeSineWav(path, seconds, 48000, channels);
        return path;
    }
    // Lets the worker open the file and the event loop put its player in; an audio file is
    // then decoded whole, so that positions are exact.
    void opened()
    {
        ASSERT_TRUE(waitUntil([&] {
            return !manager.isOpening() && (!manager.audioPlayer() || manager.audioPlayer()->isDecodedWhole());
        }, 30000)); // generous: a busy machine may starve the worker for seconds
    }
    void renderSeconds(double seconds)
    {
        std::vector<float> buffer(1024);
        for (int frames = int(std::lround(seconds * output.sampleRate())); frames > 0; frames -= 512)
            output.render(buffer.data(), std::min(frames, 512));
    }

    TempDir dir;
    Defaults defaults{dir.filePath("defaults.plist")};
    UserSettings settings{defaults};
    AudioOutput output{AudioOutput::Backend::Manual, 48000};
    ManualClock clock;
    MIDISamplePlayer::Audition audition{output, clock, NoteScheduler::Mode::Manual,
                                        AppPaths::resourcesDir() + "/SoundFonts"};
    AudioPlayerManager manager{settings, output, audition};
};

TEST_F(AudioPlayerManagerTest, GainCurveRunsFromMinusThirtyDecibelsToUnity)
{
    EXPECT_NEAR(AudioPlayerManager::gainForPosition(0), 0.0316f, 1e-4);
    EXPECT_NEAR(AudioPlayerManager::gainForPosition(0.5f), 0.503f, 1e-3);
    EXPECT_FLOAT_EQ(AudioPlayerManager::gainForPosition(1), 1.0f);
    EXPECT_NEAR(AudioPlayerManager::gainForPosition(-1), 0.0316f, 1e-4);

    manager.volumeControl().setPosition(0);
    manager.play(node(wav("a.wav", 1)));
    opened();
    ASSERT_TRUE(manager.audioPlayer());
    EXPECT_NEAR(manager.audioPlayer()->volume(), 0.0316f, 1e-4); // no mute at the bottom
}

TEST_F(AudioPlayerManagerTest, PlaysSeeksAndLeavesTheProgressBelowOneWhenAudioEnds)
{
    const QString path = wav("a.wav", 2.0);
    manager.play(node(path));
    opened();
    EXPECT_EQ(manager.currentFile().path(), path);
    EXPECT_TRUE(manager.isProgressTimerActive());
    EXPECT_TRUE(manager.isMeterTimerActive());
    renderSeconds(0.5);
    manager.progressTick();
    EXPECT_NEAR(manager.playback().progress(), 0.25, 0.01);

    manager.seekToProgress(0.75);
    EXPECT_NEAR(manager.currentTime(), 1.5, 0.001);
    EXPECT_NEAR(manager.playback().progress(), 0.75, 0.001);
    renderSeconds(0.49);
    manager.progressTick();
    const double last = manager.playback().progress();
    renderSeconds(0.1); // past the end: the player stops by itself
    manager.progressTick();
    EXPECT_FALSE(manager.isProgressTimerActive());
    EXPECT_EQ(manager.playback().progress(), last);
    EXPECT_LT(last, 1.0);
    EXPECT_EQ(manager.currentFile().path(), path);

    // Back from the end by a second, and playing again.
    manager.skipBackward(1.0);
    EXPECT_NEAR(manager.currentTime(), 1.0, 0.001);
    EXPECT_TRUE(manager.isPlaying());
}

TEST_F(AudioPlayerManagerTest, SkipsForwardAndBackward)
{
    manager.play(node(wav("a.wav", 4.0)));
    opened();
    manager.setCurrentTime(3.5);
    manager.skipForward(1.0); // half a second left
    EXPECT_DOUBLE_EQ(manager.currentTime(), 4.0);
    EXPECT_EQ(manager.playback().progress(), 1.0);
    EXPECT_FALSE(manager.isPlaying());
    manager.skipForward(1.0); // at the end with nothing playing: nothing
    EXPECT_DOUBLE_EQ(manager.currentTime(), 4.0);

    manager.stop();
    manager.setCurrentTime(0.8);
    manager.playback().setProgress(0.2);
    manager.skipBackward(1.0);
    EXPECT_EQ(manager.currentTime(), 0.0);
    EXPECT_TRUE(manager.isPlaying());

    manager.setCurrentTime(3.0);
    manager.playback().setProgress(0.75);
    manager.skipBackward(1.0);
    EXPECT_NEAR(manager.currentTime(), 2.0, 0.001);
    EXPECT_TRUE(manager.isPlaying());
}

TEST_F(AudioPlayerManagerTest, AFileThatIsGoneOrUnreadableLeavesNothingToResume)
{
    QStringList missing, present;
    manager.setMissingFileHandlers([&](const QString &p) { missing << p; }, [&](const QString &p) { present << p; });
    const QString first = wav("first.wav", 1.0);
    manager.play(node(first));
    opened();
    EXPECT_EQ(present, QStringList{first});

    // Whether the file is there is asked on the worker: the click returns first.
    manager.play(node(dir.filePath("gone.wav")));
    EXPECT_TRUE(manager.isOpening());
    EXPECT_TRUE(missing.isEmpty());
    opened();
    EXPECT_FALSE(manager.currentFile().path());
    EXPECT_EQ(manager.playback().progress(), 0);
    EXPECT_EQ(missing, QStringList{dir.filePath("gone.wav")});
    EXPECT_FALSE(manager.audioPlayer());
    manager.togglePlayPause();
    EXPECT_FALSE(manager.isPlaying());

    manager.play(node(first));
    opened();
    const QString broken = dir.writeFile("broken.wav", "no audio in here");
    manager.play(node(broken));
    opened();
    EXPECT_EQ(manager.currentFile().path(), broken);
    EXPECT_FALSE(manager.audioPlayer());
    manager.togglePlayPause();
    EXPECT_FALSE(manager.isPlaying());

    manager.play(FileNode{QUuid::createUuid(), "no path", std::nullopt, std::nullopt});
    EXPECT_FALSE(manager.isOpening());
    EXPECT_EQ(manager.currentFile().path(), broken);
}

// A FIFO in a sample's place, audio or MIDI, is refused without an open that would wait for a
// writer: it plays as an unplayable file, with a line on standard error, and the next click
// opens its file.
TEST_F(AudioPlayerManagerTest, AFIFOIsRefusedWithoutWaitingAndTheNextFileOpens)
{
    for (const char *name : {"Block.wav", "Block.mid"}) {
        SCOPED_TRACE(name);
        const QString fifo = dir.filePath(name);
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        CapturedConsole console;
        manager.play(node(fifo));
        EXPECT_TRUE(endsWithoutAWriter(fifo, [&] { manager.waitForOpens(); }));
        opened();
        EXPECT_EQ(manager.currentFile().path(), fifo);
        EXPECT_FALSE(manager.audioPlayer());
        EXPECT_FALSE(manager.midiPlayer());
        EXPECT_FALSE(manager.isPlaying());
        const QStringList lines = console.lines();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines.first().contains(QLatin1String(name))) << lines.first().toStdString();

        const QString next = wav("next.wav", 1.0);
        manager.play(node(next));
        opened();
        EXPECT_TRUE(manager.isPlaying());
    }
}

TEST_F(AudioPlayerManagerTest, MIDIFilesPlayOnTheSamplerToProgressOneAndAgainFromTheStart)
{
    const QString path = dir.filePath("LOOP.MID");
    ASSERT_TRUE(writeMIDITestFile(path, {{60, 0, 1}, {64, 0.5, 2}}));
    manager.play(node(path));
    opened();
    ASSERT_TRUE(manager.midiPlayer());
    EXPECT_FALSE(manager.audioPlayer());
    EXPECT_TRUE(manager.isPlaying());
    clock.advance(1.0);
    manager.progressTick();
    EXPECT_DOUBLE_EQ(manager.playback().progress(), 0.5);
    clock.advance(1.5);
    manager.progressTick();
    EXPECT_EQ(manager.playback().progress(), 1.0);
    EXPECT_FALSE(manager.isPlaying());
    EXPECT_FALSE(manager.isProgressTimerActive());

    manager.togglePlayPause();
    EXPECT_TRUE(manager.isPlaying());
    EXPECT_EQ(manager.currentTime(), 0.0);

    // A MIDI file the reader rejects leaves no player at all.
    manager.play(node(dir.writeFile("bad.mid", "nothing")));
    opened();
    EXPECT_FALSE(manager.midiPlayer());
    manager.togglePlayPause();
    EXPECT_FALSE(manager.isPlaying());
}

TEST_F(AudioPlayerManagerTest, MIDISettingsReachTheSamplerWhileAMIDIFilePlays)
{
    settings.setMidiOctaveShift(1);
    EXPECT_EQ(audition.sampler().globalTuning(), 0.0f); // no MIDI player yet
    const QString path = dir.filePath("a.mid");
    ASSERT_TRUE(writeMIDITestFile(path, {{60, 0, 1}}));
    manager.play(node(path));
    opened();
    EXPECT_EQ(audition.sampler().globalTuning(), 1200.0f);
    settings.setMidiOctaveShift(5);
    EXPECT_EQ(manager.midiPlayer()->octaveShift, 5);
    EXPECT_EQ(audition.sampler().globalTuning(), 2400.0f); // two octaves at most
    settings.setMidiCatchNotes(false);
    EXPECT_FALSE(manager.midiPlayer()->catchNotes);
    settings.setMidiInstrument(3);
    EXPECT_TRUE(waitUntil([&] { return audition.loadedInstrument() == MIDIInstrument::at(3); }, 30000));
    manager.volumeControl().setPosition(1.0f);
    EXPECT_EQ(audition.sampler().outputVolume(), 1.0f);
}

// The warm-up a second after the start reads the instrument chosen by then, not the one of the
// start: were it the older one, it would also take the place of a newer one still being read.
TEST_F(AudioPlayerManagerTest, TheWarmUpLoadsTheInstrumentChosenSinceTheStart)
{
    settings.setMidiInstrument(3); // no event has run since the start: the warm-up is still to come
    ASSERT_TRUE(waitUntil([&] { return audition.loadedInstrument().has_value(); }, 30000));
    EXPECT_EQ(audition.loadedInstrument(), MIDIInstrument::at(3));
    EXPECT_EQ(audition.soundFontLoads(), 1);
}

TEST_F(AudioPlayerManagerTest, AClickOpensOnTheWorkerAndTheNewestClickWins)
{
    const QString a = wav("a.wav", 1.0), b = wav("b.wav", 3.0), c = wav("c.wav", 2.0);
    manager.play(node(a));
    // The click returns before the file is opened; the file shown is already the new one.
    EXPECT_TRUE(manager.isOpening());
    EXPECT_FALSE(manager.audioPlayer());
    EXPECT_EQ(manager.currentFile().path(), a);
    opened();
    ASSERT_TRUE(manager.audioPlayer());
    EXPECT_TRUE(manager.isPlaying());

    // The first open finishes (its player waits in the event queue) before the second click.
    manager.play(node(b));
    manager.waitForOpens();
    manager.play(node(c));
    opened();
    ASSERT_TRUE(manager.audioPlayer());
    EXPECT_NEAR(manager.duration(), 2.0, 0.001);
    EXPECT_EQ(manager.currentFile().path(), c);
    EXPECT_TRUE(manager.isPlaying());
    QCoreApplication::processEvents();
    EXPECT_NEAR(manager.duration(), 2.0, 0.001);

    // An audio file still opening loses to a MIDI click, and the other way round.
    const QString midi = dir.filePath("a.mid");
    ASSERT_TRUE(writeMIDITestFile(midi, {{60, 0, 1}}));
    manager.play(node(b));
    manager.play(node(midi));
    opened();
    EXPECT_FALSE(manager.audioPlayer());
    ASSERT_TRUE(manager.midiPlayer());
    manager.play(node(midi));
    manager.play(node(a));
    opened();
    EXPECT_FALSE(manager.midiPlayer());
    ASSERT_TRUE(manager.audioPlayer());
    EXPECT_NEAR(manager.duration(), 1.0, 0.001);

    // Clearing the preview drops an open on its way.
    manager.play(node(b));
    manager.resetPlayer();
    EXPECT_FALSE(manager.isOpening());
    manager.waitForOpens();
    QCoreApplication::processEvents();
    EXPECT_FALSE(manager.audioPlayer());
    EXPECT_FALSE(manager.currentFile().path());
}

// Clicks faster than files open or decode: each lets go of the player before it, so only the
// last file sounds and the mixer never fills up with players on their way out.
TEST_F(AudioPlayerManagerTest, ABurstOfClicksLeavesOnlyTheLastFilePlaying)
{
    const QString paths[] = {wav("a.wav", 8.0), wav("b.wav", 9.0), wav("c.wav", 2.0)};
    for (int i = 0; i < 3 * AudioOutput::maxSources; ++i) {
        manager.play(node(paths[i % 3]));
        if (i % 2 == 0) { // put in, and still decoding when the next click comes
            ASSERT_TRUE(waitUntil([&] { return !manager.isOpening(); }, 30000));
        }
    }
    opened();
    ASSERT_TRUE(manager.audioPlayer());
    EXPECT_TRUE(manager.isPlaying());
    EXPECT_NEAR(manager.duration(), 2.0, 0.001);
    manager.volumeControl().setPosition(1.0f);
    std::vector<float> buffer(1024);
    float peak = 0;
    for (int i = 0; i < 10; ++i) {
        output.render(buffer.data(), 512);
        for (float v : buffer)
            peak = std::max(peak, std::fabs(v));
    }
    EXPECT_NEAR(peak, 0.5f, 0.01f); // one sine of amplitude 0.5, not a sum
}

TEST_F(AudioPlayerManagerTest, PausingOrTogglingWhileAFileOpensDecidesWhetherItStarts)
{
    const QString a = wav("a.wav", 1.0);
    manager.play(node(a));
    NotificationCenter::defaultCenter().post(stopAudioNotification);
    opened();
    ASSERT_TRUE(manager.audioPlayer());
    EXPECT_FALSE(manager.isPlaying());
    EXPECT_FALSE(manager.isProgressTimerActive());

    manager.load(node(a));
    manager.togglePlayPause(); // Alt+Space right after revealing a file
    opened();
    EXPECT_TRUE(manager.isPlaying());
    EXPECT_TRUE(manager.isProgressTimerActive());
}

TEST_F(AudioPlayerManagerTest, MetersRiseAtOnceAndFallByATenthPerTick)
{
    manager.volumeControl().setPosition(1.0f);
    manager.play(node(wav("mono.wav", 2.0, 1)));
    opened();
    renderSeconds(0.1);
    manager.meterTick();
    // A sine of amplitude 0.5 is -9 dBFS: ((-9 + 65) / 60)² ≈ 0.87 on both sides.
    EXPECT_NEAR(manager.outputLevels().left(), 0.871, 0.01);
    EXPECT_EQ(manager.outputLevels().left(), manager.outputLevels().right());

    manager.stop();
    manager.meterTick();
    EXPECT_NEAR(manager.outputLevels().left(), 0.771, 0.01);
    for (int i = 0; i < 10; ++i)
        manager.meterTick();
    EXPECT_EQ(manager.outputLevels().left(), 0.0f);
    EXPECT_FALSE(manager.isMeterTimerActive());
}

TEST_F(AudioPlayerManagerTest, SamplerReadingsAreBoundedAndFoldedByMaximum)
{
    manager.pushMIDIMeter({{-20, -30}, {-10, -50}});
    EXPECT_EQ(manager.midiMeterQueue().size(), 2u);
    manager.pushMIDIMeter({{-40, -40}, {-45, -45}, {-50, -50}});
    ASSERT_EQ(manager.midiMeterQueue().size(), 3u);
    EXPECT_EQ(manager.midiMeterQueue()[0].left, -10);
    EXPECT_EQ(manager.midiMeterQueue()[0].right, -30);
    EXPECT_EQ(manager.midiMeterQueue()[2].left, -50);

    // A run of silent batches arrives once.
    AudioPlayerManager fresh{settings, output, audition};
    fresh.receiveMeterBatch({{-160, -160}});
    fresh.receiveMeterBatch({{-160, -160}});
    EXPECT_EQ(fresh.midiMeterQueue().size(), 1u);
    fresh.receiveMeterBatch({{-12, -160}});
    EXPECT_EQ(fresh.midiMeterQueue().size(), 2u);
}

TEST_F(AudioPlayerManagerTest, SavesTheVolumeOnceAfterTheKnobStopsAndAtQuit)
{
    settings.setVolume(0.5f);
    QSignalSpy saved(&settings, &UserSettings::volumeChanged);
    for (float p : {0.6f, 0.7f, 0.8f})
        manager.volumeControl().setPosition(p);
    EXPECT_EQ(saved.count(), 0);
    EXPECT_TRUE(saved.wait(1000));
    EXPECT_EQ(saved.count(), 1);
    EXPECT_FLOAT_EQ(settings.volume(), 0.8f);

    manager.volumeControl().setPosition(0.3f);
    manager.flushPendingSettings();
    EXPECT_FLOAT_EQ(settings.volume(), 0.3f);
}

TEST_F(AudioPlayerManagerTest, NotificationsPauseOrClearThePreview)
{
    const QString path = wav("a.wav", 2.0);
    manager.play(node(path));
    opened();
    NotificationCenter::defaultCenter().post(stopAudioNotification);
    EXPECT_FALSE(manager.isPlaying());
    EXPECT_EQ(manager.currentFile().path(), path);
    EXPECT_TRUE(manager.audioPlayer());

    settings.setAutoPauseWhenUnfocused(true);
    manager.togglePlayPause();
    manager.applicationDidResignActive();
    EXPECT_FALSE(manager.isPlaying());

    NotificationCenter::defaultCenter().post(UserSettings::pathsSyncedNotification);
    EXPECT_FALSE(manager.audioPlayer());
    EXPECT_FALSE(manager.currentFile().path());
    EXPECT_EQ(manager.playback().progress(), 0);
}

} // namespace
