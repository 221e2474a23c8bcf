#include "platform/FileThreads.h"

#include "platform/MountTable.h"
#include "platform/ThreadHandOver.h"

#include <QHash>

#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// Lanes hold a few threads per mount, and jobs in no lane are never asked for twice at once: far
// more than any user has mounts and such jobs stuck at once.
constexpr int maxThreads = 256;

struct Queued {
    std::function<void()> job;
    std::function<bool()> wanted;
    FileThreads::Runner run;
};

struct Lane {
    int running = 0;
    std::deque<Queued> waiting;
};

std::mutex lanesMutex;
QHash<QString, Lane> lanes; // by mount point; under lanesMutex

QString laneOf(const QString &path)
{
    return MountTable::current().mountPointOf(path);
}

void launch(const QString &mount, Queued queued);

// A job of the lane ended or was dropped: the next one still wanted takes its thread.
void ended(const QString &mount)
{
    std::optional<Queued> next;
    std::vector<Queued> dropped; // let go of outside the lock
    {
        const std::lock_guard lock(lanesMutex);
        Lane &lane = lanes[mount];
        while (!lane.waiting.empty() && !next) {
            Queued queued = std::move(lane.waiting.front());
            lane.waiting.pop_front();
            if (!queued.wanted || queued.wanted())
                next = std::move(queued);
            else
                dropped.push_back(std::move(queued));
        }
        if (!next && --lane.running == 0 && lane.waiting.empty())
            lanes.remove(mount);
    }
    dropped.clear();
    if (next)
        launch(mount, std::move(*next));
}

// Starts a job whose place among the lane's running ones is already counted.
void launch(const QString &mount, Queued queued)
{
    std::function<void()> job = [mount, job = std::move(queued.job)] {
        job();
        ended(mount);
    };
    if (!queued.run) {
        FileThreads::pool().start(handOver(std::move(job)));
        return;
    }
    if (!queued.run(handOver(std::move(job))))
        ended(mount);
}

} // namespace

QThreadPool &FileThreads::pool()
{
    static QThreadPool *const threads = [] {
        // Never destroyed: its destructor would wait for a read that may never return.
        auto *made = new QThreadPool;
        made->setObjectName(QStringLiteral("FileThreads"));
        made->setMaxThreadCount(maxThreads);
        made->setExpiryTimeout(30000);
        return made;
    }();
    return *threads;
}

void FileThreads::start(std::function<void()> job)
{
    // What the caller wrote before is the job's to read (a hand-over the thread sanitizer does
    // not see through Qt's pool by itself).
    pool().start(handOver(std::move(job)));
}

void FileThreads::startOn(const QString &path, std::function<void()> job, std::function<bool()> wanted, Runner run)
{
    const QString mount = laneOf(path);
    Queued queued{std::move(job), std::move(wanted), std::move(run)};
    {
        const std::lock_guard lock(lanesMutex);
        Lane &lane = lanes[mount];
        if (lane.running >= threadsPerMount) {
            lane.waiting.push_back(std::move(queued));
            return;
        }
        ++lane.running;
    }
    launch(mount, std::move(queued));
}

int FileThreads::runningOn(const QString &path)
{
    const QString mount = laneOf(path);
    const std::lock_guard lock(lanesMutex);
    return lanes.value(mount).running;
}

int FileThreads::waitingOn(const QString &path)
{
    const QString mount = laneOf(path);
    const std::lock_guard lock(lanesMutex);
    const auto found = lanes.constFind(mount);
    return found == lanes.cend() ? 0 : int(found->waiting.size());
}
