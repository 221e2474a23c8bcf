#include "platform/QuitDeadline.h"

#include "platform/FileThreads.h"
#include "platform/Logging.h"

#include <QDeadlineTimer>

#include <cstdio>
#include <vector>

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

void QuitDeadline::finish(int status)
{
    const bool globalDone = waitFor(*QThreadPool::globalInstance());
    if (waitFor(FileThreads::pool()) && globalDone && !gaveUp)
        return;
    qCWarning(lcPlatform).noquote() << QStringLiteral("A worker still waits for a file to be read; the application ends without it");
    std::fflush(nullptr);
    ::_exit(status);
}
