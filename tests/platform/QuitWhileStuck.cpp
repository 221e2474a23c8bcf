// Not a test: a process whose main thread is stuck for good once it is told to quit (SIGTERM),
// as a window's thread stuck in a paint would be, while a file write that outlasts the quit's
// watchdog runs on another thread. QuitWatchdogTest runs it. Arguments: the file to write, the
// watchdog's delay, how long the write takes at least and how long the watchdog waits for a write
// under way, all in milliseconds. It says "started" on standard output once the quit signals are
// watched.

#include "platform/QuitDeadline.h"
#include "platform/QuitSignals.h"
#include "platform/SafeFile.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <thread>

#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 5)
        return 2;
    const QString path = args[1];
    const std::chrono::milliseconds delay(args[2].toInt());
    const std::chrono::milliseconds writing(args[3].toInt());
    const std::chrono::milliseconds patience(args[4].toInt());

    QuitDeadline::watch(delay, patience);
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &app, [path, writing] {
        SafeFile::setFaultForTesting([writing](SafeFile::Step step, const QString &) {
            if (step == SafeFile::Step::Sync)
                std::this_thread::sleep_for(writing);
            return 0;
        });
        std::thread([path] { SafeFile::write(path, QByteArrayLiteral("written whole")); }).detach();
        for (;;)
            ::pause();
    });
    std::puts("started");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
