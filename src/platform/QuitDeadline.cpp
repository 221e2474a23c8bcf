#include "platform/QuitDeadline.h"

#include "platform/FileThreads.h"
#include "platform/Logging.h"
#include "platform/SafeFile.h"

#include <QDeadlineTimer>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <semaphore.h>
#include <unistd.h>

namespace {

// Long enough for any worker that is not stuck to end: each reads one file.
constexpr int waitMs = 3000;

QDeadlineTimer deadline(QDeadlineTimer::Forever);
// The pools given up on, reachable to the end.
std::vector<std::unique_ptr<QThreadPool>> kept;
bool gaveUp = false;

bool waitFor(QThreadPool &pool)
{
    if (pool.waitForDone(deadline.isForever() ? -1 : int(deadline.remainingTime())))
        return true;
    gaveUp = true;
    return false;
}

// The watchdog's wake-up: a semaphore, since posting one is safe in a signal handler.
sem_t armed;
std::atomic<bool> watching = false;
std::atomic<bool> isArmed = false;
std::atomic<void (*)()> letGo = nullptr;

void writeLine(const char *line)
{
    // Straight to the descriptor: the stuck thread may hold the locks of the streams.
    for (size_t left = std::strlen(line); left > 0;) {
        const ssize_t n = ::write(STDERR_FILENO, line, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        line += n;
        left -= size_t(n);
    }
}

void watchdog(std::chrono::milliseconds delay, std::chrono::milliseconds patience)
{
    while (::sem_wait(&armed) != 0) {
    }
    std::this_thread::sleep_for(delay);
    // The quit has not ended the process: a write under way still ends whole, unless it waits
    // on a file that does not answer.
    if (!SafeFile::holdWrites(patience))
        writeLine("A file write did not end in time; the file it was to replace stays as it was\n");
    // A thread in a wait that the kernel does not end keeps the process, and what it holds, after
    // the end: a next start need not wait for that.
    if (void (*release)() = letGo.load())
        release();
    writeLine("The quit did not end in time; the application ends without waiting any longer\n");
    ::_exit(EXIT_FAILURE);
}

} // namespace

void QuitDeadline::start()
{
    deadline.setRemainingTime(waitMs);
}

void QuitDeadline::release(std::unique_ptr<QThreadPool> pool)
{
    if (pool && !waitFor(*pool))
        kept.push_back(std::move(pool));
}

void QuitDeadline::leftRunning()
{
    gaveUp = true;
}

void QuitDeadline::finish(int status)
{
    const bool globalDone = waitFor(*QThreadPool::globalInstance());
    if (waitFor(FileThreads::pool()) && globalDone && !gaveUp)
        return;
    qCWarning(lcPlatform).noquote() << QStringLiteral("A worker still waits for a file to be read; the application ends without it");
    std::fflush(nullptr);
    if (!SafeFile::holdWrites(writesPatience)) {
        qCWarning(lcPlatform).noquote() << QStringLiteral("A file write did not end in time; the file it was to replace stays as it was");
        std::fflush(nullptr);
    }
    ::_exit(status);
}

void QuitDeadline::watch(std::chrono::milliseconds delay, std::chrono::milliseconds patience)
{
    if (watching.load() || ::sem_init(&armed, 0, 0) != 0)
        return;
    std::thread(watchdog, delay, patience).detach();
    watching.store(true);
}

void QuitDeadline::arm()
{
    if (watching.load() && !isArmed.exchange(true))
        ::sem_post(&armed);
}

void QuitDeadline::setLetGo(void (*release)())
{
    letGo.store(release);
}
