#include "platform/QuitSignals.h"

#include "TempDir.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

// Each signal asks for a quit on the main thread, once; once the object is gone the process's
// own handling is back.
TEST(QuitSignals, TerminateHangUpAndInterruptAskForAQuitOnTheMainThread)
{
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        struct sigaction before {};
        ::sigaction(signal, nullptr, &before);
        {
            QuitSignals handlers;
            ASSERT_TRUE(handlers.installed());
            QSignalSpy asked(&handlers, &QuitSignals::quitRequested);
            ASSERT_EQ(::kill(::getpid(), signal), 0);
            ASSERT_TRUE(asked.wait(5000));
            EXPECT_EQ(asked.takeFirst().value(0).toInt(), signal);
            // A second signal while the quit runs takes the signal's own course.
            struct sigaction now {};
            ::sigaction(signal, nullptr, &now);
            EXPECT_EQ(now.sa_handler, SIG_DFL);
        }
        struct sigaction after {};
        ::sigaction(signal, nullptr, &after);
        EXPECT_EQ(after.sa_handler, before.sa_handler);
    }
}

TEST(QuitSignals, ASignalTheProcessWasStartedToIgnoreStaysIgnored)
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    ::sigaction(SIGHUP, &ignore, &before);
    {
        QuitSignals handlers;
        QSignalSpy asked(&handlers, &QuitSignals::quitRequested);
        ASSERT_EQ(::kill(::getpid(), SIGHUP), 0);
        EXPECT_FALSE(asked.wait(200));
    }
    ::sigaction(SIGHUP, &before, nullptr);
}

// A program started while the signals are taken (a file manager opened for the user) ends on
// them as it would have without this process: it does not inherit their block.
TEST(QuitSignals, AProgramStartedMeanwhileDoesNotInheritTheirBlock)
{
    TempDir folder;
    const QString mask = folder.filePath("mask");
    QuitSignals handlers;
    ASSERT_TRUE(handlers.installed());
    ASSERT_TRUE(QProcess::startDetached("/bin/sh", {"-c", "grep SigBlk /proc/self/status > \"$0\"", mask}));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(mask).size() > 0; }, 60000));
    QFile file(mask);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const quint64 blocked = file.readAll().mid(7).trimmed().toULongLong(nullptr, 16);
    for (const int signal : {SIGTERM, SIGHUP, SIGINT})
        EXPECT_EQ((blocked >> (signal - 1)) & 1, 0U) << signal;
}
