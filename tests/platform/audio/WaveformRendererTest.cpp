#include "platform/audio/WaveformRenderer.h"

#include "platform/FileThreads.h"
#include "platform/audio/AudioDecoder.h"

#include "BlockingFiles.h"
#include "SilentAudio.h"
#include "SineWav.h"
#include "TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace {

// The rows of column x that are drawn.
int drawnRows(const QImage &image, int x)
{
    int rows = 0;
    for (int y = 0; y < image.height(); ++y)
        rows += qAlpha(image.pixel(x, y)) == 255;
    return rows;
}

TEST(WaveformRenderer, DrawsOnePeakPerColumnAtTheRequestedSizeAndScale)
{
    TempDir dir;
    const QString path = dir.filePath("tone.wav");
    ASSERT_TRUE(writeSineWav(path, 1.0, 44100, 2, 440, 0.5));
    QString error;
    const auto image = WaveformRenderer::render({path, QSize(100, 40), 2.0}, {}, &error);
    ASSERT_TRUE(image) << error.toStdString();
    EXPECT_EQ(image->size(), QSize(200, 80));
    EXPECT_EQ(image->deviceIndependentSize(), QSizeF(100, 40));
    // Amplitude 0.5 covers the middle half of the height in every column.
    for (int x : {0, 100, 199})
        EXPECT_NEAR(drawnRows(*image, x), 40, 1) << x;
    EXPECT_EQ(qAlpha(image->pixel(100, 0)), 0);
    EXPECT_EQ(qAlpha(image->pixel(100, 79)), 0);
}

TEST(WaveformRenderer, MapsStretchesOfTheFileToColumns)
{
    // Loud first half, silent second half.
    std::vector<float> blocks(100, 1.0f);
    blocks.insert(blocks.end(), 100, 0.0f);
    const auto peaks = WaveformRenderer::columnPeaks(blocks, 4);
    EXPECT_EQ(peaks, (std::vector<float>{1, 1, 0, 0}));
    // More columns than blocks: each column still finds its block.
    EXPECT_EQ(WaveformRenderer::columnPeaks({0.2f, 0.8f}, 4), (std::vector<float>{0.2f, 0.2f, 0.8f, 0.8f}));
    const QImage mask = WaveformRenderer::drawMask({1.0f, 0.0f, 0.01f}, QSize(3, 10));
    EXPECT_EQ(drawnRows(mask, 0), 10);
    EXPECT_EQ(drawnRows(mask, 1), 0);
    EXPECT_EQ(drawnRows(mask, 2), 2); // quiet, but visible across the middle line
}

TEST(WaveformRenderer, FailsOnUnreadableFilesAndStopsWhenAsked)
{
    TempDir dir;
    QString error;
    EXPECT_FALSE(WaveformRenderer::render({dir.writeFile("x.wav", "text"), QSize(10, 10), 1}, {}, &error));
    EXPECT_FALSE(error.isEmpty());

    const QString path = dir.filePath("tone.wav");
    ASSERT_TRUE(writeSineWav(path, 1.0));
    std::stop_source stop;
    stop.request_stop();
    error.clear();
    EXPECT_FALSE(WaveformRenderer::render({path, QSize(10, 10), 1}, stop.get_token(), &error));
    EXPECT_TRUE(error.isEmpty());

    // A FIFO nothing writes to is refused without the open that would wait for a writer.
    const QString fifo = dir.filePath("Block.wav");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    error.clear();
    bool drawn = true;
    EXPECT_TRUE(endsWithoutAWriter(fifo, [&] { drawn = bool(WaveformRenderer::render({fifo, QSize(10, 10), 1}, {}, &error)); }));
    EXPECT_FALSE(drawn);
    EXPECT_TRUE(error.contains(fifo)) << error.toStdString();

    QObject context;
    bool delivered = false;
    std::stop_source live;
    WaveformRenderer::renderAsync({path, QSize(50, 20), 1}, live.get_token(), &context,
                                  [&](const QImage &image, const QString &) { delivered = image.width() == 50; });
    EXPECT_TRUE(waitUntil([&] { return delivered; }));
}

// A file that opens but holds no frame draws no empty picture: its render fails, naming the file,
// as any file that cannot be played does.
TEST(WaveformRenderer, AFileWithoutFramesCannotBeDrawn)
{
    TempDir dir;
    const QString flac = dir.filePath("whole.flac");
    ASSERT_TRUE(SilentAudio::write(flac, "flac", "flac", 0.5));
    QFile whole(flac);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // "fLaC", then metadata blocks (a byte whose top bit marks the last, a 24-bit length) and the
    // frames after them: the copy ends where the frames begin.
    qsizetype header = 4;
    bool last = false;
    while (!last && header + 4 <= bytes.size()) {
        last = quint8(bytes[header]) & 0x80;
        header += 4 + ((quint8(bytes[header + 1]) << 16) | (quint8(bytes[header + 2]) << 8) | quint8(bytes[header + 3]));
    }
    ASSERT_TRUE(last);
    ASSERT_LT(header, bytes.size());
    const QString cut = dir.writeFile("cut.flac", bytes.left(header));

    const QString empty = dir.filePath("empty.wav");
    ASSERT_TRUE(writeSineWav(empty, 0));
    const QString tone = dir.filePath("tone.wav");
    ASSERT_TRUE(writeSineWav(tone, 0.01));

    struct Case {
        QString path;
        bool drawn;
    };
    for (const Case &c : {Case{cut, false}, Case{empty, false}, Case{flac, true}, Case{tone, true}}) {
        SCOPED_TRACE(c.path.toStdString());
        QString error;
        const auto image = WaveformRenderer::render({c.path, QSize(20, 10), 1}, {}, &error);
        EXPECT_EQ(bool(image), c.drawn);
        EXPECT_EQ(error.contains(c.path), !c.drawn) << error.toStdString();
    }
}

// Requests for a file whose read does not return (a share that stopped answering) wait for that
// one read on its own thread; when it returns, it answers the first and the newest is drawn at
// its own size, while those the newest replaced are never drawn.
TEST(WaveformRenderer, RequestsForAFileWhoseReadIsOutWaitForItAndOnlyTheNewestIsDrawnAfter)
{
    QFile breakTime("/proc/sys/fs/lease-break-time");
    const int heldSeconds = breakTime.open(QIODevice::ReadOnly) ? breakTime.readAll().trimmed().toInt() : 0;
    if (heldSeconds < 15)
        GTEST_SKIP() << "the kernel holds an open on a leased file for " << heldSeconds << " s only";
    TempDir dir;
    const QString path = dir.filePath("tone.wav");
    ASSERT_TRUE(writeSineWav(path, 1.0));
    std::optional<LeasedFiles> lease(std::in_place, QStringList{path});
    if (!lease->held())
        GTEST_SKIP() << "this file system takes no leases";
    QObject context;
    std::vector<int> drawnWidths;
    for (int width : {10, 20, 30, 40})
        WaveformRenderer::renderAsync({path, QSize(width, 10), 1}, {}, &context,
                                      [&](const QImage &image, const QString &) { drawnWidths.push_back(image.width()); });
    ASSERT_TRUE(waitUntil([&] { return lease->allWaitedOn(); }));
    EXPECT_EQ(FileThreads::pool().activeThreadCount(), 1);
    EXPECT_TRUE(WaveformRenderer::isOut(path));

    lease.reset();
    ASSERT_TRUE(waitUntil([&] { return drawnWidths.size() == 2; }));
    EXPECT_EQ(drawnWidths, (std::vector<int>{10, 40}));
    EXPECT_FALSE(WaveformRenderer::isOut(path));
}

TEST(WaveformRenderer, TheReadsOfTheDecodersOpenTellTheClockOfTheFilesMount)
{
    // A decoder's open takes many reads; on a share that answers each one late, each answer
    // shows the share answering before the open ends (a waveform's, a preview's, a tag read's).
    TempDir dir;
    const QString path = dir.filePath("tone.wav");
    ASSERT_TRUE(writeSineWav(path, 1.0));
    const QString mount = FileThreads::mountOf(path);
    std::promise<std::pair<qint64, qint64>> seen; // the mount's clock before and after the open
    FileThreads::startOn(path, [&seen, path, mount] {
        // The clock counts milliseconds: the open's answers come after the lane's own look at the path.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const qint64 before = FileThreads::lastHeardFrom(mount);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        QString error;
        const std::unique_ptr<AudioDecoder> decoder = AudioDecoder::open(path, 0, &error);
        EXPECT_TRUE(decoder) << error.toStdString();
        seen.set_value({before, FileThreads::lastHeardFrom(mount)});
    });
    std::future<std::pair<qint64, qint64>> clock = seen.get_future();
    ASSERT_EQ(clock.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto [before, after] = clock.get();
    EXPECT_GT(after, before);
}

} // namespace
