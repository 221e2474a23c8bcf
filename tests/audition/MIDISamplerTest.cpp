/*
 * Drives MIDI playback with a clock moved by hand and checks the messages sent or the samples
 * rendered. Playing a file puts its notes as timed events into the audition's scheduler, and in
 * manual mode a test moves the clock, calls runDue() and then looks at the result. With a
 * RecordingSink the messages are logged as text; without one they sound through the audition's own
 * sampler and are read with AudioOutput::render(). Instruments load in the background, so a test
 * that depends on a finished load waits for it first. One scheduler test uses the system clock and
 * a real thread instead.
 */
#include "platform/audio/AudioOutput.h"
#include "audition/MIDISamplePlayer.h"
#include "audition/MIDISamplePlayerAudition.h"
#include "platform/audio/MediaClock.h"
#include "platform/audio/NoteSink.h"
#include "platform/audio/SamplerUnit.h"

#include "platform/AppPaths.h"
#include "MIDITestFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Messages as the sampler would get them: "on 60", "off 60", "cc 123/0".
struct RecordingSink : NoteSink {
    // Holds only pitches and controller numbers; velocities, controller values and note channels
    // are dropped, so these tests cannot notice a change in them.
    std::vector<std::string> messages;
    void startNote(int pitch, int, int) override { messages.push_back("on " + std::to_string(pitch)); }
    void stopNote(int pitch, int) override { messages.push_back("off " + std::to_string(pitch)); }
    void sendController(int controller, int, int channel) override
    {
        if (channel == 0) // one line for the sixteen channels
            messages.push_back("cc " + std::to_string(controller));
    }
    // Empties the log as it returns it, so the next check sees only what was sent since this one.
    std::vector<std::string> take() { return std::exchange(messages, {}); }
};

QString soundFontsDir()
{
    return AppPaths::resourcesDir() + "/SoundFonts";
}

TEST(MIDIInstrument, TableAndFallback)
{
    EXPECT_EQ(MIDIInstrument::all().size(), 4);
    EXPECT_EQ(MIDIInstrument::at(1), (MIDIInstrument{"Felt", "Felt Piano.sf2", 1}));
    EXPECT_EQ(MIDIInstrument::at(3).fileName, "Synth Pad.sf2");
    // An index past either end of the table gives the instrument named Piano instead of failing.
    EXPECT_EQ(MIDIInstrument::at(7).name, "Piano");
    EXPECT_EQ(MIDIInstrument::at(-1).name, "Piano");
}

TEST(NoteScheduler, SendsInTimeOrderWithReleasesFirstAndCancelsByOwner)
{
    RecordingSink sink;
    ManualClock clock(10);
    NoteScheduler scheduler(sink, clock, NoteScheduler::Mode::Manual);
    using K = NoteScheduler::Kind;
    // The last field is the owner, the one before it the channel. Owner 2's release at 12 is there
    // to be cancelled below.
    scheduler.schedule({{11, K::NoteOn, 62, 90, 0, 1}, {10.5, K::NoteOn, 60, 90, 0, 1}, {11, K::NoteOff, 60, 0, 0, 1},
                        {11, K::NoteOn, 60, 90, 0, 1}, {12, K::NoteOff, 70, 0, 0, 2}});
    scheduler.runDue();
    EXPECT_TRUE(sink.take().empty());
    // The clock now reads exactly 11, and events due at that very moment go out too. Among them
    // the release comes first, so the new strike of key 60 is not cut off by the old one's end;
    // the two starts keep the order they were scheduled in, 62 before 60.
    clock.advance(1.0);
    scheduler.runDue();
    EXPECT_EQ(sink.take(), (std::vector<std::string>{"on 60", "off 60", "on 62", "on 60"}));

    // Owner 2's release at 12 must not appear even though the clock then passes it, while the
    // controller message sent under owner 0 still does.
    scheduler.cancel(2);
    scheduler.sendNow({0, K::Controller, 123, 0, 0, 0});
    EXPECT_EQ(scheduler.pending(2), 0u);
    clock.advance(5);
    scheduler.runDue();
    EXPECT_EQ(sink.take(), (std::vector<std::string>{"cc 123"}));
}

TEST(NoteScheduler, TheThreadSendsWhenTheTimeComes)
{
    RecordingSink sink;
    NoteScheduler scheduler(sink, MediaClock::system(), NoteScheduler::Mode::Thread);
    const double now = MediaClock::system().now();
    // The 50 ms leave time to see the note still pending before the thread sends it.
    scheduler.schedule({{now + 0.05, NoteScheduler::Kind::NoteOn, 60, 90, 0, 1}});
    EXPECT_EQ(scheduler.pending(1), 1u);
    // Watches the pending count rather than the sink: RecordingSink has no lock, and the
    // scheduler's thread may be writing to it.
    EXPECT_TRUE(waitUntil([&] { return scheduler.pending(1) == 0; }));
    EXPECT_GE(MediaClock::system().now(), now + 0.05);
}

// Shares one audition among the players of a test, with a recording sink in place of a sampler.
// Members are built in the order they stand and destroyed in reverse, so path must follow dir,
// clock must follow start, and audition must come after the output, clock and sink it is given.
class MIDISamplerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two strikes of key 60, a key no file should hold, and a long 64 across them.
        ASSERT_TRUE(writeMIDITestFile(path, {{60, 0, 1}, {60, 1, 2}, {200, 1, 1.5}, {64, 0.5, 2.5}}));
    }
    std::unique_ptr<MIDISamplePlayer> makePlayer()
    {
        // Gives null when the file cannot be read or holds no notes. Creating a player also starts
        // loading its instrument and makes it the audition's owner, before any play().
        return MIDISamplePlayer::create(path, MIDIInstrument::at(0), audition);
    }
    // Moves the clock to a time counted from start and sends what is due by then. This equals the
    // position in the file only for a player started at the beginning and not paused since.
    void at(double seconds)
    {
        clock.set(start + seconds);
        audition.scheduler().runDue();
    }

    TempDir dir;
    QString path = dir.filePath("notes.mid");
    AudioOutput output{AudioOutput::Backend::Manual};
    // Not zero, so that a clock time mistaken for a position in the file shows up as a wrong
    // value.
    const double start = 100;
    ManualClock clock{start};
    RecordingSink sink;
    MIDISamplePlayer::Audition audition{output, clock, NoteScheduler::Mode::Manual, soundFontsDir(), &sink};
};

TEST_F(MIDISamplerTest, SchedulesNotesByPositionAndNeverSendsKeysBeyondMIDI)
{
    auto player = makePlayer();
    ASSERT_TRUE(player);
    EXPECT_EQ(player->duration(), 2.5);
    EXPECT_EQ(audition.owner(), player.get());
    player->play();
    EXPECT_TRUE(audition.isRunning());
    at(0);
    EXPECT_EQ(sink.take(), (std::vector<std::string>{"on 60"}));
    at(0.5);
    EXPECT_EQ(sink.take(), (std::vector<std::string>{"on 64"}));
    at(1.0);
    // The first strike of key 60 ends where the second begins; the release has to go first or it
    // would silence the new note.
    EXPECT_EQ(sink.take(), (std::vector<std::string>{"off 60", "on 60"}));
    at(1.75);
    EXPECT_TRUE(sink.take().empty()); // key 200 neither starts nor stops
    EXPECT_DOUBLE_EQ(player->currentTime(), 1.75);
    // Sends the releases due at 2 and 2.5 in one go. The clock is then past the end, but the
    // position stays at the duration.
    at(3.0);
    EXPECT_EQ(sink.take(), (std::vector<std::string>{"off 60", "off 64"}));
    EXPECT_DOUBLE_EQ(player->currentTime(), 2.5);
}

TEST_F(MIDISamplerTest, ResumesWhereItPausedCatchingSoundingNotesOnlyWhenAsked)
{
    auto player = makePlayer();
    ASSERT_TRUE(player);
    player->play();
    at(1.5);
    // Throws away the starts and releases up to 1.5 so that the next check sees only what the
    // pause sent.
    sink.take();
    player->pause();
    EXPECT_DOUBLE_EQ(player->pausedPosition(), 1.5);
    EXPECT_FALSE(player->anchor());
    // A pause takes the player's remaining events out of the scheduler; left there, they would go
    // on sounding as the clock moves.
    EXPECT_EQ(audition.scheduler().pending(player->owner()), 0u);
    at(1.6);
    // Controller 123 is All Notes Off. It silences keys 60 and 64, whose own releases were removed
    // with the other events.
    EXPECT_EQ(sink.take(), (std::vector<std::string>{"cc 123"}));

    clock.advance(10); // a pause does not move the position
    player->play();
    audition.scheduler().runDue();
    // At 1.5 both notes are under way: 64 since 0.5 and the second 60 since 1. They are struck
    // again in that order.
    EXPECT_EQ(sink.take(), (std::vector<std::string>{"on 64", "on 60"})); // by start
    EXPECT_DOUBLE_EQ(player->currentTime(), 1.5);

    player->pause();
    // Without catching, notes already under way stay silent after a resume. The only message left
    // to see is the All Notes Off of the pause just before.
    player->catchNotes = false;
    player->play();
    audition.scheduler().runDue();
    EXPECT_EQ(sink.take(), (std::vector<std::string>{"cc 123"}));
    // Takes the position from 1.5 to 2.5, past the ends of both skipped notes at 2 and 2.5.
    clock.advance(1.0);
    audition.scheduler().runDue();
    EXPECT_TRUE(sink.take().empty()); // the skipped notes are not released either
}

TEST_F(MIDISamplerTest, PlaysFromTheStartWhenPausedAtTheEnd)
{
    auto player = makePlayer();
    // A position beyond the file is cut to its duration of 2.5, which puts the player at the end
    // without playing there.
    player->setCurrentTime(99);
    EXPECT_DOUBLE_EQ(player->pausedPosition(), 2.5);
    player->play();
    EXPECT_DOUBLE_EQ(player->currentTime(), 0);
}

TEST_F(MIDISamplerTest, StopsTheEngineThirtySecondsAfterThePauseUnlessKeptWarm)
{
    auto player = makePlayer();
    player->play();
    player->pause();
    EXPECT_TRUE(audition.isIdleStopPending());
    clock.advance(29);
    audition.checkIdleStop();
    EXPECT_TRUE(audition.isRunning());
    player->play(); // a new play within the time cancels the stop
    EXPECT_FALSE(audition.isIdleStopPending());
    player->pause();
    // The wait counts from the latest pause: 29 seconds passed after the first one, yet the full
    // 30 are needed again. Reaching the limit exactly is enough to stop.
    clock.advance(30);
    audition.checkIdleStop();
    EXPECT_FALSE(audition.isRunning());

    // Keeping warm means that a pause no longer arms the idle stop, so the engine runs on.
    audition.setKeepWarm(true);
    player->play();
    player->pause();
    EXPECT_FALSE(audition.isIdleStopPending());
    EXPECT_TRUE(audition.isRunning());
}

TEST_F(MIDISamplerTest, RefusesFilesWithoutNotesAndDoesNotReloadTheLoadedInstrument)
{
    // A bare "MThd" is too short to be a MIDI file, so it is refused just like a path where no
    // file exists.
    EXPECT_FALSE(MIDISamplePlayer::create(dir.writeFile("empty.mid", "MThd"), MIDIInstrument::at(0), audition));
    EXPECT_FALSE(MIDISamplePlayer::create(dir.filePath("absent.mid"), MIDIInstrument::at(0), audition));
    auto first = makePlayer();
    // The count is read only after the first load has ended, so any later rise would have to come
    // from the second player.
    ASSERT_TRUE(waitUntil([&] { return !audition.isLoadingInstrument(); }));
    const int loads = audition.soundFontLoads();
    auto second = makePlayer();
    EXPECT_FALSE(audition.isLoadingInstrument());
    EXPECT_EQ(audition.soundFontLoads(), loads);
    EXPECT_EQ(audition.loadedInstrument(), MIDIInstrument::at(0));
}

// Sound fonts are read on a worker, each file once: switching back and forth and restarting
// the engine after its idle stop read nothing again, and the instrument still sounds.
TEST(SamplerSoundFonts, EachSoundFontIsReadOnceOffTheCallingThreadAndKept)
{
    AudioOutput output(AudioOutput::Backend::Manual);
    ManualClock clock;
    // No sink is given here, so notes go to the sampler and can be heard in the rendered output.
    MIDISamplePlayer::Audition audition(output, clock, NoteScheduler::Mode::Manual, soundFontsDir());
    const MIDIInstrument piano = MIDIInstrument::at(0), pad = MIDIInstrument::at(3);
    audition.loadInstrument(piano);
    EXPECT_TRUE(audition.isLoadingInstrument()); // the call does not wait for the file
    audition.loadInstrument(piano);              // already on its way: not read twice
    ASSERT_TRUE(waitUntil([&] { return audition.loadedInstrument() == piano; }));
    audition.loadInstrument(pad);
    EXPECT_EQ(audition.loadedInstrument(), piano); // the piano plays until the pad is in
    ASSERT_TRUE(waitUntil([&] { return audition.loadedInstrument() == pad; }));
    audition.loadInstrument(piano);
    EXPECT_EQ(audition.loadedInstrument(), piano); // kept: in at once
    EXPECT_EQ(audition.soundFontLoads(), 2);

    ASSERT_TRUE(audition.ensureRunning());
    audition.scheduleIdleStop();
    // The stop has to have happened before ensureRunning() is called again, or the checks after it
    // would say nothing about a restart.
    clock.advance(MIDISamplePlayer::Audition::idleStopDelay);
    audition.checkIdleStop();
    ASSERT_FALSE(audition.isRunning());
    ASSERT_TRUE(audition.ensureRunning());
    EXPECT_FALSE(audition.isLoadingInstrument());
    EXPECT_EQ(audition.soundFontLoads(), 2);
    EXPECT_EQ(audition.loadedInstrument(), piano);
    audition.scheduler().sendNow({0, NoteScheduler::Kind::NoteOn, 60, 100, 0, 0});
    audition.scheduler().runDue();
    // A tenth of a second of stereo: two floats for each frame, while render() takes the number of
    // frames.
    std::vector<float> out(size_t(output.sampleRate() / 10) * 2);
    output.render(out.data(), output.sampleRate() / 10);
    EXPECT_GT(*std::max_element(out.begin(), out.end()), 0.01f);
}

TEST(SamplerSoundFonts, EveryInstrumentLoadsAndSounds)
{
    for (const MIDIInstrument &instrument : MIDIInstrument::all()) {
        SCOPED_TRACE(instrument.fileName.toStdString());
        // A new output and audition for each instrument, so that neither a kept sound font nor
        // level readings carry over from the one before.
        AudioOutput output(AudioOutput::Backend::Manual);
        ManualClock clock;
        MIDISamplePlayer::Audition audition(output, clock, NoteScheduler::Mode::Manual, soundFontsDir());
        audition.loadInstrument(instrument);
        ASSERT_TRUE(waitUntil([&] { return audition.loadedInstrument() == instrument; }));
        ASSERT_TRUE(audition.ensureRunning());
        audition.scheduler().sendNow({0, NoteScheduler::Kind::NoteOn, 60, 100, 0, 0});
        audition.scheduler().runDue();
        std::vector<float> out(size_t(output.sampleRate()) * 2);
        output.render(out.data(), output.sampleRate() / 2);
        // The second half starts at the middle of the buffer: sampleRate floats in, which is
        // sampleRate / 2 stereo frames.
        output.render(out.data() + out.size() / 2, output.sampleRate() / 2);
        double sum = 0;
        for (float s : out)
            sum += double(s) * s;
        EXPECT_GT(std::sqrt(sum / double(out.size())), 0.005);
        // A second of sound makes 30 level readings.
        EXPECT_EQ(audition.takeLevels().size(), 30u);
    }
}

TEST(SamplerSoundFonts, AMissingSoundFontLeavesNoInstrumentButPlaysTheDefaultTone)
{
    AudioOutput output(AudioOutput::Backend::Manual);
    ManualClock clock;
    TempDir empty;
    MIDISamplePlayer::Audition audition(output, clock, NoteScheduler::Mode::Manual, empty.path());
    audition.loadInstrument(MIDIInstrument::at(0));
    // Waits for loading to end, not for a loaded instrument, since a failed load never gives one.
    // The failed attempt still counts as one load.
    ASSERT_TRUE(waitUntil([&] { return !audition.isLoadingInstrument(); }));
    EXPECT_FALSE(audition.loadedInstrument());
    EXPECT_EQ(audition.soundFontLoads(), 1);
    ASSERT_TRUE(audition.ensureRunning());

    // Root mean square of a quarter second of output.
    const auto loudness = [&] {
        // Each call renders the next quarter second, so calling it also moves the sound forward.
        std::vector<float> out(size_t(output.sampleRate() / 4) * 2);
        output.render(out.data(), output.sampleRate() / 4);
        double sum = 0;
        for (float s : out)
            sum += double(s) * s;
        return std::sqrt(sum / double(out.size()));
    };
    // The engine is running but no note has been sent, so the output must be exactly zero; the
    // tone measured next can then only come from the note.
    EXPECT_EQ(loudness(), 0.0);
    audition.scheduler().sendNow({0, NoteScheduler::Kind::NoteOn, 60, 100, 0, 0});
    audition.scheduler().runDue();
    EXPECT_GT(loudness(), 0.005);
    audition.scheduler().sendNow({0, NoteScheduler::Kind::NoteOff, 60, 0, 0, 0});
    audition.scheduler().runDue();
    loudness(); // the release
    // By now a quarter second has passed since the release, and what remains of the tone must be
    // close to silence.
    EXPECT_LT(loudness(), 1e-4);
}

} // namespace
