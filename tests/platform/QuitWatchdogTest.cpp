#include "StuckMount.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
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

namespace {

// Whether a signal of the kind waits for a thread of the process to take it.
bool pendingFor(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("ShdPnd:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

// Whether the process has ended but for its one thread that the kernel keeps in a wait on a file
// system until the file system answers.
bool endedButForTheWait(qint64 pid)
{
    return QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() == 1;
}

} // namespace

// The main thread waits for a file on a share that stopped answering, in a wait that a signal
// does not end, when the process is told to quit: the signal is taken all the same. One SIGTERM
// arms the watchdog, which ends the process; a second quit signal, of the same kind or another,
// ends it at once, the watchdog's delay far off.
TEST(QuitWatchdog, AQuitSignalIsTakenWhileTheMainThreadWaitsForAFileThatDoesNotAnswer)
{
    struct Case {
        const char *name;
        QList<int> sent;
        const char *delay;
    };
    for (const Case &c : {Case{"one signal", {SIGTERM}, "1000"}, Case{"two signals", {SIGTERM, SIGTERM}, "600000"},
                          Case{"a terminate, then an interrupt", {SIGTERM, SIGINT}, "600000"},
                          Case{"a hang-up, then a terminate", {SIGHUP, SIGTERM}, "600000"}}) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        const QString share = folder.makeDir("share");
        // Goes after the share answers, should the test end with it still waiting.
        QProcess process;
        auto stuck = std::make_unique<StuckMount>(share, QList<std::pair<QString, QByteArray>>{{"kick.wav", "x"}},
                                                  QStringList{"kick.wav"});
        if (!stuck->mounted())
            GTEST_SKIP() << "no file system can be mounted here";
        process.start(QStringLiteral(PLIM_QUIT_WHILE_STUCK_EXE), {"--open", share + "/kick.wav", c.delay});
        ASSERT_TRUE(waitUntil([&] { return stuck->waitedOn() || process.state() == QProcess::NotRunning; }, 60000));
        ASSERT_TRUE(stuck->waitedOn());
        const qint64 pid = process.processId();

        for (const int signal : c.sent) {
            ASSERT_EQ(::kill(pid_t(pid), signal), 0);
            // Taken, or the process ended (what it left pending stays so); a second signal sent
            // before the first is taken would merge with it.
            ASSERT_TRUE(waitUntil([&] { return !pendingFor(pid, signal) || endedButForTheWait(pid); }, 60000))
                << "no thread takes the signal";
        }
        EXPECT_TRUE(waitUntil([&] { return endedButForTheWait(pid); }, 60000)) << "the process goes on";
        // The share answers; the wait ends, and the process with it.
        stuck.reset();
        ASSERT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, 60000));
        if (c.sent.size() == 1) {
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            EXPECT_NE(process.exitCode(), 0);
            EXPECT_TRUE(process.readAllStandardError().contains("The quit did not end in time"));
        } else {
            EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
            EXPECT_EQ(process.exitCode(), c.sent.last());
        }
    }
}
