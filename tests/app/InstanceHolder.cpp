// Not a test: a process that holds the locks and the socket of a running instance
// (SingleInstance) and then can never answer. SingleInstanceTest runs it, one of two ways:
//   --stuck <runtime folder> <settings folder> <file> <delay>: as the application does, it takes
//     the quit signals and starts the quit's watchdog (its delay in milliseconds), then a thread
//     opens the file (one on a share that does not answer) and waits in the kernel. Told to quit,
//     the main thread is stuck for good, as a window's thread stuck in a paint would be, and the
//     watchdog ends the process; killed, the process ends at once. Either way the kernel keeps it
//     until the share answers.
//   --stuck-main <runtime folder> <settings folder> <file> <delay>: the same, but the main thread
//     itself opens the file; killed, the kernel keeps that thread.
//   --zombie <runtime folder> <settings folder>: a child takes them and ends, and this process
//     never collects it.
//   --forked <runtime folder> <settings folder>: this process takes them, starts a child that
//     keeps every descriptor it inherits, and ends: the locks and the socket stay held by the
//     child, which runs no code of ours, while the lock files name this process, gone.
// It says "started" on standard output once the locks are held (once the child has ended); the
// forked one says "started <child's process id>" and then ends.

#include "platform/QuitDeadline.h"
#include "platform/QuitSignals.h"
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc == 4 && std::string_view(argv[1]) == "--zombie") {
        // Before any thread starts.
        const pid_t child = ::fork();
        if (child < 0)
            return 2;
        if (child == 0) {
            QCoreApplication app(argc, argv);
            SingleInstance instance(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
            if (instance.start() != SingleInstance::Role::Primary)
                ::_exit(3);
            // Ends without letting go of anything.
            ::_exit(0);
        }
        // Ended, and left uncollected.
        siginfo_t info {};
        if (::waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT) != 0 || info.si_status != 0)
            return 3;
        std::puts("started");
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
    if (argc == 4 && std::string_view(argv[1]) == "--forked") {
        QCoreApplication app(argc, argv);
        SingleInstance instance(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
        if (instance.start() != SingleInstance::Role::Primary)
            return 3;
        const pid_t child = ::fork();
        if (child < 0)
            return 2;
        if (child == 0) {
            // Only what is safe after a fork of a process with threads; ended by the test. Its
            // output is the test's pipe, which it leaves to the parent.
            ::close(STDOUT_FILENO);
            for (;;)
                ::pause();
        }
        std::printf("started %d\n", int(child));
        std::fflush(stdout);
        // Ends without letting go of anything, as a killed process does.
        ::_exit(0);
    }
    const bool mainWaits = argc == 6 && std::string_view(argv[1]) == "--stuck-main";
    if (argc != 6 || (std::string_view(argv[1]) != "--stuck" && !mainWaits))
        return 2;
    // As the application does.
    QuitSignals::blockInAllThreads();
    QCoreApplication app(argc, argv);
    QuitDeadline::watch(std::chrono::milliseconds(std::atoi(argv[5])));
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &app, [] {
        for (;;)
            ::pause();
    });
    SingleInstance instance(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (instance.start() != SingleInstance::Role::Primary)
        return 3;
    const QByteArray file = QFile::encodeName(QString::fromLocal8Bit(argv[4]));
    // The open ends only when the share answers.
    const auto open = [file] {
        const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    };
    std::puts("started");
    std::fflush(stdout);
    if (mainWaits) {
        open();
        return 4;
    }
    std::thread(open).detach();
    return QCoreApplication::exec();
}
