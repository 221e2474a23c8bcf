#include "platform/Defaults.h"

#include "BlockingFiles.h"
#include "SineWav.h"
#include "TempDir.h"

#include <QProcess>

#include <gtest/gtest.h>

// A process told to quit while its preview's worker and a waveform wait in the open of files that
// do not answer (a network share that stopped): once its writes are done it ends, with its
// status, while those opens still wait, and the writes of its teardown are in its settings.
TEST(AudioQuit, AQuitEndsWhileThePreviewWaitsForAFileThatDoesNotAnswer)
{
    // The kernel lets a held open go by itself after this many seconds.
    QFile breakTime("/proc/sys/fs/lease-break-time");
    const int heldSeconds = breakTime.open(QIODevice::ReadOnly) ? breakTime.readAll().trimmed().toInt() : 0;
    if (heldSeconds < 15)
        GTEST_SKIP() << "the kernel holds an open on a leased file for " << heldSeconds << " s only";
    TempDir folder;
    const QString preview = folder.filePath("preview.wav");
    const QString waveform = folder.filePath("waveform.wav");
    ASSERT_TRUE(writeSineWav(preview, 1.0));
    ASSERT_TRUE(writeSineWav(waveform, 1.0));
    LeasedFiles stuck({preview, waveform});
    if (!stuck.held())
        GTEST_SKIP() << "this file system takes no leases";

    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setReadChannel(QProcess::StandardOutput);
    process.start(QStringLiteral(PLIM_QUIT_WHILE_READING_EXE), {folder.path(), preview, waveform});
    ASSERT_TRUE(waitUntil([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, 60000));
    ASSERT_EQ(process.readLine().trimmed(), "started");
    ASSERT_TRUE(waitUntil([&] { return stuck.allWaitedOn(); }, 60000));

    process.terminate();
    const bool ended = waitUntil([&] { return process.state() == QProcess::NotRunning; }, (heldSeconds - 10) * 1000);
    EXPECT_TRUE(ended) << "the process waits for the files";
    EXPECT_TRUE(stuck.allWaitedOn());
    if (!ended) {
        process.kill();
        process.waitForFinished();
        return;
    }
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    Defaults stored(folder.filePath("defaults.plist"));
    EXPECT_EQ(stored.object("writtenAfterThePreview"), QVariant(true));
}
