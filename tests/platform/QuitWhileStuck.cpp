// Not a test: a process whose main thread is stuck when it is told to quit (SIGTERM).
// QuitWatchdogTest runs it, one of two ways:
//   <file to write> <delay> <writing> <patience>: the main thread is stuck for good once told to
//     quit, as a window's thread stuck in a paint would be, while a file write that outlasts the
//     quit's watchdog runs on another thread;
//   --open <file> <delay>: the main thread opens the file (one on a share that does not answer)
//     and waits in the kernel, a wait that a signal does not end, when the quit is asked for.
// The delay is the watchdog's, the writing how long the write takes at least and the patience how
// long the watchdog waits for a write under way, all in milliseconds. It says "started" on
// standard output once the quit signals are watched.

#include "platform/QuitDeadline.h"
#include "platform/QuitSignals.h"
#include "platform/SafeFile.h"

#include <QCoreApplication>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    // As the application does.
    QuitSignals::blockInAllThreads();
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const bool opening = args.size() == 4 && args[1] == QLatin1String("--open");
    if (args.size() != 5 && !opening)
        return 2;
    const QString path = opening ? args[2] : args[1];
    const std::chrono::milliseconds delay(args[opening ? 3 : 2].toInt());
    const std::chrono::milliseconds writing(opening ? 0 : args[3].toInt());
    const std::chrono::milliseconds patience(opening ? 0 : args[4].toInt());

    if (opening)
        QuitDeadline::watch(delay);
    else
        QuitDeadline::watch(delay, patience);
    QuitSignals quitSignals;
    std::puts("started");
    std::fflush(stdout);
    if (opening) {
        // The open ends only when the share answers, or when the process ends.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        return 3;
    }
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
    return QCoreApplication::exec();
}
