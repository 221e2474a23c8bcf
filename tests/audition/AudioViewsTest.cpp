/*
 * Draws the small controls of the preview area to images or sends them mouse, focus and hide
 * events, then checks pixels, counters and player state. The fixture's tests share one
 * arrangement: a file is loaded or played in the AudioPlayerManager, and the views under test
 * follow the manager instead of being handed the file. Decoding, MIDI reading and rendering finish
 * later, so a result is polled with waitUntil before it is checked, while a check with no wait
 * before it states that the effect is immediate. The tests with files that do not answer first let
 * the sound font load and the file pool fall idle, as they count threads afterwards.
 */
#include "platform/audio/AudioOutput.h"
#include "audition/AudioPlayerManager.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/Defaults.h"
#include "audition/views/BankSlotButton.h"
#include "audition/views/FilePreviewStrip.h"
#include "audition/views/MIDIRegionView.h"
#include "audition/views/PreviewLoadingIndicator.h"
#include "audition/MIDISamplePlayerAudition.h"
#include "platform/audio/MediaClock.h"
#include "audition/views/StereoLevelMeter.h"
#include "audition/views/TapTempoButton.h"
#include "audition/TapTempoManager.h"
#include "settings/UserSettings.h"
#include "audition/views/VolumeKnob.h"
#include "audition/views/WaveformView.h"

#include "platform/AppPaths.h"
#include "platform/FileThreads.h"
#include "platform/audio/WaveformRenderer.h"
#include "BlockingFiles.h"
#include "ui/ColorHex.h"
#include "ui/desktop/CustomDragManager.h"
#include "MIDITestFile.h"
#include "SineWav.h"
#include "StuckMount.h"
#include "TempDir.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace {

// The widget drawn on a transparent background.
QImage painted(QWidget &widget)
{
    // The format needs an alpha channel and the fill has to come first: a new QImage holds
    // undefined pixels, and callers take alpha above 0 to mean drawn.
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground keeps the widget's background out of the image;
    // with it, every pixel could count as drawn.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The runs of rows [first, last] in which some pixel of columns [x0, x1) is drawn.
std::vector<std::pair<int, int>> paintedRuns(const QImage &image, int x0, int x1)
{
    // Drawn rows 2, 3 and 7 give {2, 3} and {7, 7}. An empty column range or an image with nothing
    // drawn gives no runs.
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < image.height(); ++y) {
        bool drawn = false;
        // One drawn pixel settles the row, so the scan stops at the first.
        for (int x = x0; x < x1 && !drawn; ++x)
            drawn = qAlpha(image.pixel(x, y)) > 0;
        if (!drawn)
            continue;
        // Rows come in rising order, so only the last run can touch row y; a clear row in between
        // makes the next drawn row open a run of its own.
        if (!runs.empty() && runs.back().second == y - 1)
            runs.back().second = y;
        else
            runs.emplace_back(y, y);
    }
    return runs;
}

TEST(StereoLevelMeter, LabelsAndRowsStandApartWithTheDotsBesideTheirLabel)
{
    // Both channels are at full level, so neither row of dots is missing from the picture for want
    // of signal.
    StereoLevels levels;
    levels.setLeft(1);
    levels.setRight(1);
    StereoLevelMeter meter(levels, Qt::cyan);
    meter.resize(120, meter.sizeHint().height());
    const QImage image = painted(meter);
    // The end column is exclusive, so the strip scanned stops where the label's width does and no
    // dot can join the two labels into one run.
    const auto labels = paintedRuns(image, 0, int(StereoLevelMeter::labelWidth));
    ASSERT_EQ(labels.size(), 2u); // "L" above "R", with clear rows between them
    // One dot's width is enough here, as only the rows it covers matter. The size checks stop the
    // test before the loop below could index a run that is not there.
    const int dotsX = int(StereoLevelMeter::labelWidth + StereoLevelMeter::labelSpacing);
    const auto dots = paintedRuns(image, dotsX, dotsX + int(StereoLevelMeter::dotSize));
    ASSERT_EQ(dots.size(), 2u);
    // One pixel of slack is allowed above and below the label.
    for (int row = 0; row < 2; ++row) {
        // Each row's dots lie within the height of its label.
        EXPECT_GE(dots[size_t(row)].first, labels[size_t(row)].first - 1) << row;
        EXPECT_LE(dots[size_t(row)].second, labels[size_t(row)].second + 1) << row;
    }
}

TEST(VolumeKnob, TheBodysShadowIsBlurred)
{
    // The centre is where the blur should have the least effect, so it keeps the full shadow: half
    // of 255 is 127.5, hence 128 with a tolerance of 2.
    const QImage shadow = VolumeKnob::bodyShadow(VolumeKnob::bodyDiameter, VolumeKnob::shadowRadius, 1);
    const int middle = shadow.width() / 2;
    EXPECT_NEAR(qAlpha(shadow.pixel(middle, middle)), 128, 2); // black at half opacity inside

    // Below the body the shadow fades out over a couple of pixels instead of ending at a line.
    VolumeControl control;
    VolumeKnob knob(control, Qt::red);
    const QImage image = painted(knob);
    const int x = knob.width() / 2;
    // The body is taken to be centred in the widget, so its lower edge lies half a diameter below
    // the middle.
    const int bottom = knob.height() / 2 + int(VolumeKnob::bodyDiameter / 2); // the body's lower edge
    // Samples lie 1, 2 and 4 rows below the edge. A shadow cut off at a line would give equal
    // values or a drop straight to 0; here the second must lie strictly between 0 and 64, below
    // the first and above the last, which may itself be 0.
    const int a1 = qAlpha(image.pixel(x, bottom + 1));
    const int a2 = qAlpha(image.pixel(x, bottom + 2));
    const int a3 = qAlpha(image.pixel(x, bottom + 4));
    EXPECT_GT(a1, a2);
    EXPECT_GT(a2, 0);
    EXPECT_LT(a2, 64);
    EXPECT_LT(a3, a2);
}

TEST(StereoLevelMeter, DotsIntensityAndColours)
{
    EXPECT_EQ(StereoLevelMeter::dotCount(60), 8);
    EXPECT_EQ(StereoLevelMeter::dotCount(20), 4);
    // At level 0.5 with 8 dots the values follow (5 - i) / 3 held to 0..1: dot 2 gives 1, dot 3
    // gives 2/3, dot 4 gives 1/3 and dot 5 gives 0, so the lit edge fades instead of stopping at a
    // dot.
    const double expected[] = {1, 1, 1, 2.0 / 3, 1.0 / 3, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(StereoLevelMeter::intensity(0.5, i, 8), expected[i], 1e-9) << i;
        // The two ends of the scale have no fade: full level lights the last dot completely and
        // silence leaves even the first one dark.
        EXPECT_EQ(StereoLevelMeter::intensity(1.0, i, 8), 1.0);
        EXPECT_EQ(StereoLevelMeter::intensity(0.0, i, 8), 0.0);
    }
    const QColor theme = colorFromHex("4FA3FF");
    // Eight dots span positions 0 to 1 in steps of 1/7. Dots 0 to 5 keep the theme's colour, up to
    // 5/7 or about 0.71; the last two have fixed colours whatever the theme.
    for (int i = 0; i <= 5; ++i)
        EXPECT_EQ(StereoLevelMeter::colorForPosition(i / 7.0, theme), theme);
    EXPECT_EQ(StereoLevelMeter::colorForPosition(6 / 7.0, theme), colorFromHex("F5A65B"));
    EXPECT_EQ(StereoLevelMeter::colorForPosition(1.0, theme), colorFromHex("FF3326"));
}

TEST(VolumeKnob, DragsOverTwoHundredPointsAndResetsOnDoubleClick)
{
    // Negative is upwards and raises the position by distance / 200: -100 adds 0.5 to reach 1.0,
    // and 50 takes 0.25 away. From 1.0, -50 would give 1.25 and is held at 1.
    EXPECT_EQ(VolumeKnob::positionAfterDrag(0.5f, -100), 1.0f);
    EXPECT_EQ(VolumeKnob::positionAfterDrag(1.0f, -50), 1.0f);
    EXPECT_FLOAT_EQ(VolumeKnob::positionAfterDrag(0.5f, 50), 0.25f);
    // The two ends of the range lie 270 degrees apart, evenly about 0.
    EXPECT_EQ(VolumeKnob::pointerAngle(0), -135);
    EXPECT_EQ(VolumeKnob::pointerAngle(1), 135);

    VolumeControl control;
    // Starts away from 0.5, so the check below can only pass if the double click moved the
    // control.
    control.setPosition(0.9f);
    VolumeKnob knob(control, Qt::red);
    QTest::mouseDClick(&knob, Qt::LeftButton);
    EXPECT_EQ(control.position(), 0.5f);
}

TEST(VolumeKnob, ADragEndsAndShowsTheCursorAgainOnReleaseFocusLossOrUngrab)
{
    VolumeControl control;
    VolumeKnob knob(control, Qt::red);
    knob.show();
    // Each entry ends a drag in another way. Only the first delivers a release, so after a focus
    // loss or an ungrab the next round also shows that a press starts a new drag although the one
    // before was never released.
    const auto endings = std::vector<std::function<void()>>{
        [&] { QTest::mouseRelease(&knob, Qt::LeftButton); },
        [&] {
            // sendEvent delivers before it returns, so an event on the stack is enough and the
            // knob's state can be checked right after.
            QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
            QCoreApplication::sendEvent(&knob, &focusOut);
        },
        [&] {
            QEvent ungrab(QEvent::UngrabMouse);
            QCoreApplication::sendEvent(&knob, &ungrab);
        },
        [&] { knob.hide(); },
    };
    for (const auto &end : endings) {
        // Needed again in each round, as an ending may have hidden the knob.
        knob.show();
        QTest::mousePress(&knob, Qt::LeftButton);
        ASSERT_TRUE(knob.isDragging());
        // The cursor is hidden only for the length of the drag, so an ending that missed restoring
        // it would leave the user without a pointer over the knob.
        EXPECT_EQ(knob.cursor().shape(), Qt::BlankCursor);
        end();
        EXPECT_FALSE(knob.isDragging());
        EXPECT_NE(knob.cursor().shape(), Qt::BlankCursor);
    }
}

// Members are built in the order declared and destroyed in reverse, and later ones are constructed
// from earlier ones: defaults from dir, settings from defaults, audition from output and clock,
// manager from settings, output and audition. Keep that order when adding or moving a member.
class PreviewViewsTest : public ::testing::Test {
protected:
    QString wav(const QString &name)
    {
        const QString path = dir.filePath(name);
        writeSineWav(path, 0.5);
        return path;
    }
    // Every call makes a new id, so two nodes of one path differ in id and agree in path. Tests
    // that choose a file twice rely on this to show that it is recognised by its path.
    FileNode node(const QString &path) { return FileNode{QUuid::createUuid(), path, std::nullopt, path}; }

    TempDir dir;
    Defaults defaults{dir.filePath("defaults.plist")};
    UserSettings settings{defaults};
    AudioOutput output{AudioOutput::Backend::Manual};
    ManualClock clock;
    MIDISamplePlayer::Audition audition{output, clock, NoteScheduler::Mode::Manual,
                                        AppPaths::resourcesDir() + "/SoundFonts"};
    AudioPlayerManager manager{settings, output, audition};
};

TEST_F(PreviewViewsTest, TheWaveformRendersOnceForTheLastOfQuickChanges)
{
    // The five loads follow each other without a wait, and the view holds a render back for
    // renderDelayMs, so the count must be 1 and not 5.
    WaveformView view(manager, settings);
    view.resize(200, 30);
    view.show();
    for (int i = 0; i < 5; ++i)
        manager.load(node(wav(QString("f%1.wav").arg(i))));
    ASSERT_TRUE(waitUntil([&] { return view.hasImage(); }));
    EXPECT_EQ(view.renderCount(), 1);
    EXPECT_FALSE(view.isRendering());

    // Another file keeps the finished picture until the new one comes.
    manager.load(node(wav("next.wav")));
    // Checked with no wait after the load, while the new file's render cannot yet have been
    // delivered; the strip would flicker if the old picture went at once.
    EXPECT_TRUE(view.hasImage());

    // A reset, unlike a change of file, drops the picture immediately. This also leaves the view
    // empty for the broken file that follows.
    manager.resetPlayer();
    EXPECT_FALSE(view.hasImage());

    manager.load(node(dir.writeFile("broken.wav", "not audio")));
    // A failed render has to end too: the view stops rendering and stays without a picture.
    ASSERT_TRUE(waitUntil([&] { return !view.isRendering(); }));
    EXPECT_FALSE(view.hasImage());
}

TEST_F(PreviewViewsTest, ThePianoRollReadsEachFileOnceAndKeepsOnlyTheCurrentOne)
{
    // The upper-case ending checks that a MIDI file is recognised whatever the case of its
    // extension.
    const QString a = dir.filePath("a.mid"), b = dir.filePath("b.MID");
    ASSERT_TRUE(writeMIDITestFile(a, {{60, 0, 1}}));
    // The note counts differ, so 2 notes below can only come from b, even though a was asked for
    // first.
    ASSERT_TRUE(writeMIDITestFile(b, {{60, 0, 1}, {64, 0, 2}}));
    MIDIRegionView view(manager, settings);
    view.resize(200, 30);
    view.show();
    manager.load(node(a));
    manager.load(node(b));
    ASSERT_TRUE(waitUntil([&] { return view.midiData().has_value(); }));
    EXPECT_EQ(view.midiData()->notes.size(), 2u);
    // Choosing b again must add no read: one for a and one for b make 2.
    manager.load(node(b));
    EXPECT_EQ(view.readCount(), 2);

    // The ending sends this file to the MIDI reader, whose refusal must also clear b's notes from
    // the roll.
    manager.load(node(dir.writeFile("c.mid", "corrupt")));
    const auto *indicator = view.findChild<PreviewLoadingIndicator *>();
    ASSERT_TRUE(waitUntil([&] { return indicator->message() == PreviewLoadingIndicator::cannotBePlayedText; }));
    EXPECT_FALSE(view.midiData());
}

TEST_F(PreviewViewsTest, TheStripShowsAPictureForTheKindOfFile)
{
    FilePreviewStrip strip(manager, settings);
    strip.resize(300, 40);
    strip.show();
    // A loaded file alone shows no picture; the strip also needs to be told that a file is
    // selected.
    manager.load(node(wav("a.wav")));
    EXPECT_FALSE(strip.picture());
    strip.setHasSelectedFile(true);
    EXPECT_TRUE(qobject_cast<WaveformView *>(strip.picture()));
    const QString midi = dir.filePath("x.MID");
    ASSERT_TRUE(writeMIDITestFile(midi, {{60, 0, 1}}));
    manager.load(node(midi));
    EXPECT_TRUE(qobject_cast<MIDIRegionView *>(strip.picture()));
    // The selected flag is still true here, so it is the missing file that removes the picture.
    manager.resetPlayer();
    EXPECT_FALSE(strip.picture());
}

// A file the decoder or the MIDI reader refuses, or one without a frame, shows so in the strip,
// still, for good.
TEST_F(PreviewViewsTest, AFileThatCannotBePlayedShowsSoWithoutASpinner)
{
    FilePreviewStrip strip(manager, settings);
    strip.resize(300, 40);
    strip.show();
    strip.setHasSelectedFile(true);
    // Opening a FIFO for reading blocks until something opens it for writing, and nothing does
    // here, so the file has to be refused without waiting in such an open.
    const QString fifo = dir.filePath("pipe.wav");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A WAV without frames opens but holds nothing to play.
    const QString noFrames = dir.filePath("no frames.wav");
    ASSERT_TRUE(writeSineWav(noFrames, 0));
    const QString files[] = {dir.writeFile("text.wav", "not audio"), dir.writeFile("empty.mp3", ""), fifo,
                             dir.writeFile("bad.mid", "MThd but no more"), noFrames};
    for (const QString &path : files) {
        SCOPED_TRACE(path.toStdString());
        manager.play(node(path));
        ASSERT_TRUE(strip.picture());
        // Looked up anew for each file, because the strip changes between the waveform and the
        // piano roll, each with an indicator of its own.
        const auto *indicator = strip.picture()->findChild<PreviewLoadingIndicator *>();
        ASSERT_TRUE(indicator);
        EXPECT_TRUE(waitUntil([&] { return indicator->message() == PreviewLoadingIndicator::cannotBePlayedText; }));
        EXPECT_TRUE(indicator->isVisible());
        EXPECT_FALSE(indicator->isSpinning());
    }
}

// Selections of a file whose open never returns (a share that stopped answering), and resizes
// while it is shown, read it once: one thread waits, none of the painter's pool, so the window
// still draws; the strip says the file does not answer, the next file previews, and the stuck
// file, selected again, plays from that one read once it answers.
TEST_F(PreviewViewsTest, AFileThatDoesNotAnswerHoldsOneThreadAndNeitherTheWindowNorTheNextPreview)
{
    // After this many seconds the kernel breaks a lease by itself and the held open goes through.
    // Under 15 that could happen in the middle of the checks; an unreadable value counts as 0 and
    // skips as well.
    QFile breakTime("/proc/sys/fs/lease-break-time");
    const int heldSeconds = breakTime.open(QIODevice::ReadOnly) ? breakTime.readAll().trimmed().toInt() : 0;
    if (heldSeconds < 15)
        GTEST_SKIP() << "the kernel holds an open on a leased file for " << heldSeconds << " s only";
    const QString stuck = wav("stuck.wav"), other = wav("other.wav"), next = wav("next.wav");
    // The sampler's sound font is read first, on a file thread too.
    ASSERT_TRUE(waitUntil([&] { return audition.loadedInstrument() == MIDIInstrument::at(settings.midiInstrument()); }));
    // The pool must be idle before the lease is taken, so that the one active thread counted later
    // is the stuck read's.
    ASSERT_TRUE(waitUntil([] { return FileThreads::pool().activeThreadCount() == 0; }));
    // An optional, so the test can give the lease up halfway with reset() and let the waiting open
    // go on.
    std::optional<LeasedFiles> lease(std::in_place, QStringList{stuck});
    if (!lease->held())
        GTEST_SKIP() << "this file system takes no leases";
    FilePreviewStrip strip(manager, settings);
    strip.resize(400, 40);
    strip.show();
    strip.setHasSelectedFile(true);
    // Asks the strip each time, as its picture may be replaced or absent; the cast gives null for
    // another kind of view.
    auto waveform = [&] { return qobject_cast<WaveformView *>(strip.picture()); };

    // Each round leaves the stuck file behind and needs the other file drawn, which would stop
    // working once repeated reads of the stuck one had used up the threads.
    for (int i = 0; i < 12; ++i) {
        manager.play(node(stuck));
        QTest::qWait(WaveformView::renderDelayMs * 2); // its render is asked for
        manager.play(node(other));
        ASSERT_TRUE(waitUntil([&] { return waveform() && waveform()->hasImage() && !waveform()->isRendering(); }));
    }
    manager.play(node(stuck));
    // Widths go from 400 to 540, with a wait longer than the render delay after each, so the
    // resizes are not merged into one request.
    for (int i = 0; i < 8; ++i) {
        strip.resize(400 + 20 * i, 40);
        QTest::qWait(WaveformView::renderDelayMs * 2);
    }
    ASSERT_TRUE(lease->allWaitedOn());
    const auto *indicator = waveform()->findChild<PreviewLoadingIndicator *>();
    ASSERT_TRUE(waitUntil([&] { return indicator->message() == PreviewLoadingIndicator::notAnsweringText; }));
    EXPECT_FALSE(waveform()->hasImage()); // not the other file's picture
    EXPECT_FALSE(indicator->isSpinning());
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
    // Thirteen selections and eight resizes share one waiting thread, for the player's open and
    // the picture's render together.
    EXPECT_EQ(FileThreads::pool().activeThreadCount(), 1);
    QWidget window;
    window.resize(1600, 1200);
    EXPECT_FALSE(window.grab().isNull()); // large fills go to the painter's pool
    EXPECT_FALSE(painted(strip).isNull());

    // The stuck read still holds its thread here, so this file must open and draw beside it.
    manager.play(node(next));
    ASSERT_TRUE(waitUntil([&] { return !manager.isOpening(); }));
    EXPECT_TRUE(manager.isPlaying());
    ASSERT_TRUE(waitUntil([&] { return waveform()->hasImage(); }));

    // Chosen before the lease ends, so the selection joins the read that is already waiting; the
    // reset then lets that read finish and serve both sound and picture.
    manager.play(node(stuck));
    lease.reset();
    ASSERT_TRUE(waitUntil([&] { return !manager.isOpening(); }));
    EXPECT_TRUE(manager.isPlaying());
    EXPECT_EQ(manager.currentFile().path(), stuck);
    EXPECT_TRUE(waitUntil([&] { return waveform()->hasImage(); }));
}

// A MIDI file whose read does not return is read once however often it is chosen, and its piano
// roll says it does not answer; the roll takes the read's result when it comes.
TEST_F(PreviewViewsTest, AMIDIFileThatDoesNotAnswerIsReadOnceAndShownAsNotAnswering)
{
    QFile breakTime("/proc/sys/fs/lease-break-time");
    const int heldSeconds = breakTime.open(QIODevice::ReadOnly) ? breakTime.readAll().trimmed().toInt() : 0;
    if (heldSeconds < 15)
        GTEST_SKIP() << "the kernel holds an open on a leased file for " << heldSeconds << " s only";
    // Different pitches, 60 and 64, tell at the end whose notes the roll holds.
    const QString stuck = dir.filePath("stuck.mid"), other = dir.filePath("other.mid");
    ASSERT_TRUE(writeMIDITestFile(stuck, {{60, 0, 1}}));
    ASSERT_TRUE(writeMIDITestFile(other, {{64, 0, 1}}));
    ASSERT_TRUE(waitUntil([&] { return audition.loadedInstrument() == MIDIInstrument::at(settings.midiInstrument()); }));
    ASSERT_TRUE(waitUntil([] { return FileThreads::pool().activeThreadCount() == 0; }));
    std::optional<LeasedFiles> lease(std::in_place, QStringList{stuck});
    if (!lease->held())
        GTEST_SKIP() << "this file system takes no leases";
    MIDIRegionView view(manager, settings);
    view.resize(200, 30);
    view.show();
    // While the lease holds, the stuck file can give no notes, so data appearing in a round is the
    // other file's.
    for (int i = 0; i < 3; ++i) {
        manager.load(node(stuck));
        manager.load(node(other));
        ASSERT_TRUE(waitUntil([&] { return view.midiData().has_value(); }));
    }
    manager.load(node(stuck));
    const auto *indicator = view.findChild<PreviewLoadingIndicator *>();
    ASSERT_TRUE(waitUntil([&] { return indicator->message() == PreviewLoadingIndicator::notAnsweringText; }));
    EXPECT_FALSE(indicator->isSpinning());
    // The fourth choice of the file still adds no thread to the one waiting since the first.
    EXPECT_EQ(FileThreads::pool().activeThreadCount(), 1);

    // Nothing is loaded again after this: the notes must come from the read that was pending, and
    // pitch 60 shows they are the stuck file's.
    lease.reset();
    ASSERT_TRUE(waitUntil([&] { return view.midiData().has_value(); }));
    EXPECT_EQ(view.midiData()->notes.front().pitch, 60);
}

// Arrowing through the samples of a share that stopped answering, each opened and drawn as it
// is chosen, holds a few threads of the share however many files: a sample on the disk still
// opens and draws at once.
TEST_F(PreviewViewsTest, ArrowingThroughAStoppedSharesSamplesHoldsAFewThreadsAndTheDiskStillPreviews)
{
    const QString share = dir.makeDir("share");
    QList<std::pair<QString, QByteArray>> files;
    QStringList names;
    for (int i = 0; i < 300; ++i) {
        // Padded to three digits, s000.wav to s299.wav.
        names << QString("s%1.wav").arg(i, 3, 10, QChar('0'));
        files.append({names.back(), QByteArray("RIFF")});
    }
    // Each entry in this directory is one thread of the process, so threads outside the pools are
    // counted as well.
    const auto threads = [] { return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); };
    // Taken before the mount, so whatever threads are started from here on count towards the limit
    // at the end.
    const qsizetype threadsBefore = threads();
    StuckMount stuck(share, files, names);
    if (!stuck.mounted())
        GTEST_SKIP() << "no FUSE mount here";
    QObject context;
    std::stop_source drawing;
    for (const QString &name : names) {
        const QString path = share + "/" + name;
        manager.play(node(path));
        drawing.request_stop(); // the view asks for the next file's picture only
        // A stop_source cannot be un-stopped, so a new one is needed for the next token. When s008
        // is chosen, the render of s007 is told to stop and s008 gets a token that is still live.
        drawing = {};
        WaveformRenderer::renderAsync({path, QSize(100, 20), 1}, drawing.get_token(), &context,
                                      [](const QImage &, const QString &) {});
    }
    ASSERT_TRUE(waitUntil([&] { return stuck.waitedOn(); }));
    // 300 files, each both opened and drawn, may occupy no more threads than the limit for one
    // mount.
    EXPECT_LE(FileThreads::runningOn(share), FileThreads::threadsPerMount);

    const QString disk = wav("disk.wav");
    manager.play(node(disk));
    EXPECT_TRUE(waitUntil([&] { return !manager.isOpening() && manager.isPlaying(); }));
    bool drawn = false;
    // An empty stop token never asks for a stop. A null image leaves drawn false, so a failed
    // render runs into the wait's time limit.
    WaveformRenderer::renderAsync({disk, QSize(100, 20), 1}, {}, &context,
                                  [&](const QImage &image, const QString &) { drawn = !image.isNull(); });
    EXPECT_TRUE(waitUntil([&] { return drawn; }));
    // The threads of the share's lane, and a few of the pools' for the disk's file.
    EXPECT_LE(threads() - threadsBefore, 4 * FileThreads::threadsPerMount);
}

TEST_F(PreviewViewsTest, AClickSeeksAndResumesAPausedPreview)
{
    const QString path = dir.filePath("long.wav");
    writeSineWav(path, 2.0);
    manager.load(node(path));
    // Made after the load, so the view has to pick up the file the manager already holds.
    WaveformView view(manager, settings);
    view.resize(200, 30);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.hasImage(); }));
    // Wait for the whole file, so that both seeks below land in sound that is already decoded.
    ASSERT_TRUE(waitUntil([&] { return manager.audioPlayer() && manager.audioPlayer()->isDecodedWhole(); }));
    // x 60 of 200 is 0.3 of the width, and 0.3 of 2 s is 0.6 s. The file was only loaded, so the
    // click also has to start it.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(60, 15));
    EXPECT_TRUE(manager.isPlaying());
    EXPECT_NEAR(manager.currentTime(), 0.6, 0.01);
    // x 200 is one past the last column, 199, and maps to the very end, where the preview must
    // still count as playing.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(200, 15));
    EXPECT_TRUE(manager.isPlaying());
    EXPECT_NEAR(manager.playback().progress(), 1.0, 0.01);
}

// A drag that runs takes the release of its press with it (QDrag::exec on X11 does): the view
// never hears of it. Each later press must drag again, or play when it is a tap.
TEST_F(PreviewViewsTest, EveryPressDragsOrTapsAfterADragTookItsRelease)
{
    const QString path = dir.filePath("long.wav");
    writeSineWav(path, 2.0);
    manager.load(node(path));
    ASSERT_TRUE(waitUntil([&] { return manager.audioPlayer() && manager.audioPlayer()->isDecodedWhole(); }));
    const QString midi = dir.filePath("notes.mid");
    ASSERT_TRUE(writeMIDITestFile(midi, {{60, 0, 1}}));

    int slotDrags = 0;
    // Stands in for running a real drag: it counts the drag and reports a copy, and the slot gets
    // no release.
    CustomDragManager::shared().setRunner([&](QDrag &, Qt::DropActions) {
        ++slotDrags;
        return Qt::CopyAction;
    });
    BankSlotButton slot(0, manager, settings);
    slot.setPath(path);
    QSignalSpy slotTaps(&slot, &BankSlotButton::triggered);
    WaveformView waveform(manager, settings);
    // The waveform and the piano roll only signal that a drag is wanted, so counting the signal
    // suffices and no drag runs.
    QSignalSpy waveformDrags(&waveform, &WaveformView::dragOutRequested);
    MIDIRegionView region(manager, settings);
    QSignalSpy regionDrags(&region, &MIDIRegionView::dragOutRequested);

    // What differs between the views: drags is a running total, show brings up the picture once
    // the widget is visible, and tapped tells whether a click took effect. A failed ASSERT inside
    // show leaves only that lambda, not the test.
    struct Case {
        const char *name;
        QWidget *view;
        std::function<int()> drags;
        std::function<void()> show;
        std::function<bool()> tapped;
    };
    // The MIDI region comes last because its show loads another file into the shared manager,
    // which would take long.wav away from the waveform.
    const std::vector<Case> cases{
        {"hotkey or chord slot", &slot, [&] { return slotDrags; }, [] {}, [&] { return slotTaps.count() == 1; }},
        {"waveform", &waveform, [&] { return int(waveformDrags.count()); },
         [&] { ASSERT_TRUE(waitUntil([&] { return waveform.hasImage(); })); },
         [&] { return std::abs(manager.playback().progress() - 0.25) < 0.01; }},
        {"MIDI region", &region, [&] { return int(regionDrags.count()); },
         [&] {
             manager.load(node(midi));
             ASSERT_TRUE(waitUntil([&] { return region.midiData().has_value() && manager.midiPlayer() && !manager.isOpening(); }));
         },
         [&] { return std::abs(manager.playback().progress() - 0.25) < 0.01; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // At a width of 200, the press at x 50 is a quarter of the way in, which is the progress
        // of 0.25 that the tapped checks expect.
        c.view->resize(200, BankSlotButton::height);
        c.view->show();
        c.view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(c.view));
        c.show();
        // The picture drawn names the file it drags.
        c.view->repaint();
        const QPoint at(50, c.view->height() / 2);
        for (int round = 1; round <= 4; ++round) {
            // 3 px must not drag, 10 px must, and going on to 20 px must not start a second drag,
            // so the total rises by exactly one a round.
            QTest::mousePress(c.view, Qt::LeftButton, {}, at);
            QTest::mouseMove(c.view, at + QPoint(3, 0));
            EXPECT_EQ(c.drags(), round - 1) << "under 5 px a press does not drag yet";
            QTest::mouseMove(c.view, at + QPoint(10, 0));
            QTest::mouseMove(c.view, at + QPoint(20, 0));
            EXPECT_EQ(c.drags(), round) << "round " << round;
            // No release: the drag took it.
        }
        // Four presses that became drags must not have counted as taps.
        EXPECT_FALSE(c.tapped());
        // This press follows one whose release never came; it must still be a tap and leave the
        // total at 4.
        QTest::mouseClick(c.view, Qt::LeftButton, {}, at);
        EXPECT_TRUE(c.tapped());
        EXPECT_EQ(c.drags(), 4);
        c.view->hide();
    }
    // The drag manager is shared and the runner refers to the local slotDrags, so it is taken out
    // before that goes out of scope.
    CustomDragManager::shared().setRunner({});
}

TEST(TapTempoButton, ShowsTapUntilATempoIsMeasured)
{
    TempDir dir;
    Defaults defaults{dir.filePath("defaults.plist")};
    UserSettings settings{defaults};
    ManualClock clock;
    TapTempoManager manager(clock);
    TapTempoButton button(manager, settings);
    // One tap gives no interval to measure, so the label stays as it was.
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(button.shownText(), "TAP");
    // The clock moves only by hand, which makes the interval exact: 60 / 0.5 s is 120 beats per
    // minute.
    clock.advance(0.5);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(button.shownText(), "120");
    manager.clearDisplay();
    EXPECT_EQ(button.shownText(), "TAP");
}

} // namespace
