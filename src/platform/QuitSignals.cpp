#include "platform/QuitSignals.h"

#include "platform/Logging.h"
#include "platform/QuitDeadline.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> handledSignals = {SIGTERM, SIGHUP, SIGINT};

int pipeRead = -1;
int pipeWrite = -1;
int signalsRead = -1;
int stopTaking = -1;
std::array<struct sigaction, handledSignals.size()> previous {};

// Which of the signals the process had blocked before it first blocked them.
sigset_t blockedAtStart;
bool blockedOnce = false;

sigset_t handledSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : handledSignals)
        sigaddset(&set, signal);
    return set;
}

// Unblocks in the calling thread the signals the process did not have blocked at start.
void unblockAsAtStart()
{
    sigset_t unblock;
    sigemptyset(&unblock);
    for (const int signal : handledSignals) {
        if (!sigismember(&blockedAtStart, signal))
            sigaddset(&unblock, signal);
    }
    ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
}

void blockInThisThread()
{
    const sigset_t set = handledSet();
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &set, &before);
    if (!blockedOnce) {
        blockedAtStart = before;
        blockedOnce = true;
    }
}

// The watchdog's wake-up first, which ends the process should the window's thread never get to
// the quit; then one byte to that thread. Safe in a signal handler.
void passOn(int signal)
{
    QuitDeadline::arm();
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(pipeWrite, &number, 1);
}

// Where a thread that does not block the signals is handed one. The next quit signal, of any of
// the kinds, takes its own course (this one's is reset by SA_RESETHAND).
void onSignal(int signal)
{
    const int saved = errno;
    for (size_t i = 0; i < handledSignals.size(); ++i) {
        if (handledSignals[i] != signal)
            ::sigaction(handledSignals[i], &previous[i], nullptr);
    }
    passOn(signal);
    errno = saved;
}

// The taking thread, with the signals blocked as every other thread has them: it waits for them,
// and for the word to stop. After a signal, the next of any of the kinds takes its default
// course here, ending the process at once in case the quit hangs.
void takeSignals(sigset_t taken)
{
    for (;;) {
        pollfd waits[2] = {{signalsRead, POLLIN, 0}, {stopTaking, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (waits[1].revents != 0)
            return;
        signalfd_siginfo info;
        if (::read(signalsRead, &info, sizeof info) != ssize_t(sizeof info))
            continue;
        const int signal = int(info.ssi_signo);
        QuitDeadline::arm();
        for (size_t i = 0; i < handledSignals.size(); ++i) {
            if (sigismember(&taken, handledSignals[i]))
                ::sigaction(handledSignals[i], &previous[i], nullptr);
        }
        const sigset_t next = taken;
        sigemptyset(&taken);
        ::signalfd(signalsRead, &taken, 0);
        ::pthread_sigmask(SIG_UNBLOCK, &next, nullptr);
        passOn(signal);
    }
}

} // namespace

void QuitSignals::blockInAllThreads()
{
    blockInThisThread();
}

QuitSignals::QuitSignals(QObject *parent)
    : QObject(parent)
{
    int ends[2];
    if (pipeRead >= 0 || ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcPlatform).noquote() << QStringLiteral("Cannot watch for quit signals: %1").arg(qt_error_string(errno));
        return;
    }
    // Blocked before the taking thread starts, which inherits the block.
    blockInThisThread();
    sigset_t taken;
    sigemptyset(&taken);
    for (size_t i = 0; i < handledSignals.size(); ++i) {
        ::sigaction(handledSignals[i], nullptr, &previous[i]);
        // A signal the process was started to ignore (nohup) stays ignored.
        if (previous[i].sa_handler != SIG_IGN)
            sigaddset(&taken, handledSignals[i]);
    }
    signalsRead = ::signalfd(-1, &taken, SFD_CLOEXEC | SFD_NONBLOCK);
    stopTaking = ::eventfd(0, EFD_CLOEXEC);
    if (signalsRead < 0 || stopTaking < 0) {
        qCWarning(lcPlatform).noquote() << QStringLiteral("Cannot watch for quit signals: %1").arg(qt_error_string(errno));
        for (const int fd : {ends[0], ends[1], signalsRead, stopTaking}) {
            if (fd >= 0)
                ::close(fd);
        }
        signalsRead = stopTaking = -1;
        // Not taken: they take their default course, on this thread.
        unblockAsAtStart();
        return;
    }
    pipeRead = ends[0];
    pipeWrite = ends[1];
    notifier_ = new QSocketNotifier(pipeRead, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::readSignals);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND: the next signal of the kind takes its default course, in case the quit hangs.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signal : handledSignals) {
        if (sigismember(&taken, signal))
            ::sigaction(signal, &action, nullptr);
    }
    taker_ = std::thread(takeSignals, taken);
}

QuitSignals::~QuitSignals()
{
    if (!notifier_)
        return;
    const uint64_t stop = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopTaking, &stop, sizeof stop);
    taker_.join();
    for (size_t i = 0; i < handledSignals.size(); ++i)
        ::sigaction(handledSignals[i], &previous[i], nullptr);
    unblockAsAtStart();
    delete notifier_;
    for (int *fd : {&pipeRead, &pipeWrite, &signalsRead, &stopTaking}) {
        ::close(*fd);
        *fd = -1;
    }
}

void QuitSignals::readSignals()
{
    unsigned char number = 0;
    while (::read(pipeRead, &number, 1) == 1)
        emit quitRequested(int(number));
}
