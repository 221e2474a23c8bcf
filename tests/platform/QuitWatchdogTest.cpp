#include "StuckMount.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

// A process told to quit whose main thread never gets to the quit (stuck, as in a paint that
// waits for good) ends anyway once the watchdog's delay has passed, with a line on standard
// error. A file write under way then ends whole first. One that waits on a share that stopped
// answering as it writes is waited for only as long as the watchdog's patience, and one whose new
// file the share has not even made not at all, however long the patience: the file either was to
// replace stays as it was.
TEST(QuitWatchdog, AQuitEndsAProcessWhoseMainThreadIsStuckOnceTheWriteUnderWayIsWholeOrWaitedForLongEnough)
{
    using NewFiles = StuckMount::NewFiles;
    struct Case {
        const char *name;
        std::optional<NewFiles> share; // none: a folder on the local disk
        const char *writing;           // milliseconds
        const char *patience;          // milliseconds
        QByteArray after;              // the file's bytes once the process has ended
        bool toldCutShort;
    };
    const Case cases[] = {
        // The write outlasts the delay.
        {"a slow write", std::nullopt, "3000", "60000", "written whole", false},
        {"a share that never makes the new file", NewFiles::StuckAtCreate, "0", "600000", "old", false},
        {"a share that stops answering as the new file is written", NewFiles::StuckAtWrite, "0", "1000", "old", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        QString written = folder.filePath("written");
        std::unique_ptr<StuckMount> share;
        if (c.share) {
            ASSERT_TRUE(QDir(folder.path()).mkdir("share"));
            share = std::make_unique<StuckMount>(folder.filePath("share"), QList<std::pair<QString, QByteArray>>{{"written", "old"}},
                                                 QStringList(), *c.share);
            if (!share->mounted())
                GTEST_SKIP() << "no file system can be mounted here";
            written = folder.filePath("share/written");
        }
        QProcess process;
        process.setReadChannel(QProcess::StandardOutput);
        process.start(QStringLiteral(PLIM_QUIT_WHILE_STUCK_EXE), {written, "1500", c.writing, c.patience});
        ASSERT_TRUE(waitUntil([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, 60000));
        ASSERT_EQ(process.readLine().trimmed(), "started");

        process.terminate();
        const bool ended = waitUntil([&] { return StuckMount::hasEnded(process); }, 60000);
        EXPECT_TRUE(ended) << "the stuck thread or the write holds the process";
        if (!ended)
            process.kill();
        QFile file(written);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the write was cut short";
        EXPECT_EQ(file.readAll(), c.after);
        file.close();
        // The share answers the call that waits, with an error: what the kernel kept of the
        // process goes.
        share.reset();
        ASSERT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, 60000));
        if (!ended)
            continue;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_NE(process.exitCode(), 0);
        const QByteArray said = process.readAllStandardError();
        EXPECT_TRUE(said.contains("The quit did not end in time")) << said.toStdString();
        EXPECT_EQ(said.contains("A file write did not end in time"), c.toldCutShort) << said.toStdString();
    }
}
