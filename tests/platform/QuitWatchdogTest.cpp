#include "TempDir.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

// A process told to quit whose main thread never gets to the quit (stuck, as in a paint that
// waits for good) ends anyway once the watchdog's delay has passed, with a line on standard
// error; a file write under way then is not cut short: it ends whole first.
TEST(QuitWatchdog, AQuitEndsAProcessWhoseMainThreadIsStuckOnceTheWriteUnderWayIsWhole)
{
    TempDir folder;
    const QString written = folder.filePath("written");
    QProcess process;
    process.setReadChannel(QProcess::StandardOutput);
    // The write outlasts the delay.
    process.start(QStringLiteral(PLIM_QUIT_WHILE_STUCK_EXE), {written, "1500", "3000"});
    ASSERT_TRUE(waitUntil([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, 60000));
    ASSERT_EQ(process.readLine().trimmed(), "started");

    process.terminate();
    const bool ended = waitUntil([&] { return process.state() == QProcess::NotRunning; }, 60000);
    EXPECT_TRUE(ended) << "the stuck thread holds the process";
    if (!ended) {
        process.kill();
        process.waitForFinished();
        return;
    }
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardError().contains("The quit did not end in time"));
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the write was cut short";
    EXPECT_EQ(file.readAll(), "written whole");
}
