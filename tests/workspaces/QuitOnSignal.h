#pragma once

#include "platform/QuitSignals.h"

#include <QCoreApplication>

#include <csignal>

#include <unistd.h>

// Quits this test process's application the way the application quits when it is told to: a
// SIGTERM, caught by QuitSignals, quits the event loop, and the loop's end runs the quit handlers
// (aboutToQuit) before exec returns. Here the signal is sent to this process (to the process, as a
// logout's is, not to one of its threads, which all leave it to QuitSignals' own), whose event loop
// then runs until it has quit; what the quit waits for has ended when this returns. No second
// process, so that the thread sanitizer's build runs it too.
inline void quitOnSignal()
{
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, QCoreApplication::instance(), &QCoreApplication::quit,
                     Qt::QueuedConnection);
    ::kill(::getpid(), SIGTERM);
    QCoreApplication::exec();
}
