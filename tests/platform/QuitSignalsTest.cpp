#include "platform/QuitSignals.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>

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
            ASSERT_EQ(::raise(signal), 0);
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
        ASSERT_EQ(::raise(SIGHUP), 0);
        EXPECT_FALSE(asked.wait(200));
    }
    ::sigaction(SIGHUP, &before, nullptr);
}
