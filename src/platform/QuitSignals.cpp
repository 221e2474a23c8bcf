#include "platform/QuitSignals.h"

#include "platform/Logging.h"
#include "platform/QuitDeadline.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> handledSignals = {SIGTERM, SIGHUP, SIGINT};

int pipeRead = -1;
int pipeWrite = -1;
std::array<struct sigaction, handledSignals.size()> previous {};

// Only what is safe in a signal handler: one write of one byte, and the watchdog's wake-up,
// which ends the process should the window's thread never read the byte.
void onSignal(int signal)
{
    const int saved = errno;
    QuitDeadline::arm();
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(pipeWrite, &number, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QObject *parent)
    : QObject(parent)
{
    int ends[2];
    if (pipeRead >= 0 || ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcPlatform).noquote() << QStringLiteral("Cannot watch for quit signals: %1").arg(qt_error_string(errno));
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
    for (size_t i = 0; i < handledSignals.size(); ++i) {
        // A signal the process was started to ignore (nohup) stays ignored.
        ::sigaction(handledSignals[i], nullptr, &previous[i]);
        if (previous[i].sa_handler != SIG_IGN)
            ::sigaction(handledSignals[i], &action, nullptr);
    }
}

QuitSignals::~QuitSignals()
{
    if (!notifier_)
        return;
    for (size_t i = 0; i < handledSignals.size(); ++i)
        ::sigaction(handledSignals[i], &previous[i], nullptr);
    delete notifier_;
    ::close(pipeRead);
    ::close(pipeWrite);
    pipeRead = pipeWrite = -1;
}

void QuitSignals::readSignals()
{
    unsigned char number = 0;
    while (::read(pipeRead, &number, 1) == 1)
        emit quitRequested(int(number));
}
