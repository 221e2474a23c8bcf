#include "platform/FileThreads.h"

#include "platform/MountTable.h"
#include "platform/ThreadHandOver.h"
#include "platform/TrueMount.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <thread>
#include <vector>

#include <sys/statfs.h>

namespace {

// Lanes hold a few threads per mount, and jobs in no lane are never asked for twice at once: far
// more than any user has mounts and such jobs stuck at once.
constexpr int maxThreads = 256;

struct Queued {
    std::function<void()> job;
    std::function<bool()> wanted;
    FileThreads::Runner run;
    FileThreads::Placed placed;
    QString path;         // as far as the walk to the file's true mount got
    bool settled = false; // the walk found the mount the lane is of
};

struct Lane {
    int running = 0;
    std::deque<Queued> waiting;
};

std::mutex lanesMutex;
// Never destroyed, as the pool: a job stuck on a share may still run when the process ends.
QHash<QString, Lane> &lanes = *new QHash<QString, Lane>; // by mount point; under lanesMutex
// What is known of how a mount answers: when a call of ours on it last returned, and how many of
// our calls wait on it now (the lanes' jobs running).
struct Clock {
    qint64 heardAt = 0;
    int busy = 0;
    qint64 busySince = 0;
    bool probing = false; // a look at the mount itself runs while calls of ours wait on it
};
QHash<QString, Clock> &clocks = *new QHash<QString, Clock>; // by mount point; under lanesMutex; never destroyed

// Whether mounts are looked at themselves (probe); tests of lanes on mounts that are not real
// ones turn it off.
std::atomic<bool> probing{true};

// The mount of the lane whose job this thread runs (empty outside one).
thread_local QString laneOfThisThread;
thread_local bool inLane = false;
// Whether this thread's job is counted among the calls waiting on its mount (a lane's job, not a
// walk's thread, whose work between its calls is no call).
thread_local bool countedBusy = false;

// A call on the mount returned.
void heardFromMount(const QString &mount)
{
    const qint64 now = FileThreads::clockMs();
    const std::lock_guard lock(lanesMutex);
    clocks[mount].heardAt = now;
}

// While a call of ours has waited this long on a mount without an answer, the mount itself is
// asked how full it is (statfs: one request of its server, whatever our calls wait for), again and
// again until one answers. A slow share answers that in the time of one request, so a call of ours
// that takes many of its requests is not taken for a share that stopped; a stopped share answers
// nothing.
constexpr qint64 probeAfterMs = 300;
constexpr auto probeInterval = std::chrono::milliseconds(100);

void probe(const QString &mount)
{
    const QByteArray path = QFile::encodeName(mount);
    for (;;) {
        std::this_thread::sleep_for(probeInterval);
        {
            const std::lock_guard lock(lanesMutex);
            Clock &clock = clocks[mount];
            if (clock.busy <= 0) {
                clock.probing = false;
                return;
            }
            if (FileThreads::clockMs() - std::max(clock.heardAt, clock.busySince) < probeAfterMs)
                continue;
        }
        // Any answer of its server counts, an error of its own included; a path that is not there
        // is no mount, and no answer.
        struct statfs status {};
        if (::statfs(path.constData(), &status) == 0 || (errno != ENOENT && errno != ENOTDIR))
            heardFromMount(mount);
    }
}

// Looks at the mount while calls of ours wait on it, unless that runs already (under lanesMutex,
// with the mount's clock).
bool probeNeeded(Clock &clock, const QString &mount)
{
    if (clock.probing || mount.isEmpty() || !probing)
        return false;
    clock.probing = true;
    return true;
}

// A call of ours on the mount begins, or ends.
void callsBegin(const QString &mount)
{
    const qint64 now = FileThreads::clockMs();
    bool start = false;
    {
        const std::lock_guard lock(lanesMutex);
        Clock &clock = clocks[mount];
        if (clock.busy++ == 0)
            clock.busySince = now;
        start = probeNeeded(clock, mount);
    }
    if (start)
        FileThreads::start([mount] { probe(mount); });
}

void callsEnd(const QString &mount)
{
    const std::lock_guard lock(lanesMutex);
    --clocks[mount].busy;
}

QString laneOf(const QString &path)
{
    return TrueMount::textMount(MountTable::current(), path);
}

void launch(const QString &mount, Queued queued);
void enqueue(const QString &mount, Queued queued);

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

// Starts a job whose place among the lane's running ones is already counted. Until the job is
// known to be on the lane's mount, its thread first takes the steps of its path on this mount;
// one that goes on to another mount gives its place up here and queues there.
void launch(const QString &mount, Queued queued)
{
    const FileThreads::Runner run = queued.run;
    std::function<void()> job = [mount, queued = std::move(queued)]() mutable {
        laneOfThisThread = mount;
        inLane = true;
        countedBusy = true;
        callsBegin(mount);
        if (!queued.settled) {
            const TrueMount::Step step =
                TrueMount::walk(MountTable::current(), queued.path, mount, [&mount] { heardFromMount(mount); });
            queued.path = step.path;
            queued.settled = step.settled;
            if (!step.settled) {
                inLane = false;
                countedBusy = false;
                callsEnd(mount);
                ended(mount);
                if (queued.placed)
                    queued.placed(step.mount);
                enqueue(step.mount, std::move(queued));
                return;
            }
        }
        queued.job();
        heardFromMount(mount);
        callsEnd(mount);
        inLane = false;
        countedBusy = false;
        queued = {}; // what the job held goes before its place is given up
        ended(mount);
    };
    if (!run) {
        FileThreads::pool().start(handOver(std::move(job)));
        return;
    }
    if (!run(handOver(std::move(job))))
        ended(mount);
}

// Queues the job in the mount's lane, or starts it at once when the lane has room.
void enqueue(const QString &mount, Queued queued)
{
    {
        const std::lock_guard lock(lanesMutex);
        Lane &lane = lanes[mount];
        if (lane.running >= FileThreads::threadsPerMount) {
            lane.waiting.push_back(std::move(queued));
            return;
        }
        ++lane.running;
    }
    launch(mount, std::move(queued));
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

void FileThreads::startOn(const QString &path, std::function<void()> job, std::function<bool()> wanted, Runner run,
                          Placed placed)
{
    enqueue(laneOf(path), Queued{std::move(job), std::move(wanted), std::move(run), std::move(placed), path, false});
}

QString FileThreads::mountOf(const QString &path)
{
    return laneOf(path);
}

QString FileThreads::currentMount()
{
    return inLane ? laneOfThisThread : QString();
}

void FileThreads::heard()
{
    if (inLane)
        heardFromMount(laneOfThisThread);
}

namespace {
std::atomic<qint64 (*)()> testClock{nullptr};
} // namespace

void FileThreads::setProbingForTesting(bool on)
{
    probing = on;
}

void FileThreads::setClockForTesting(qint64 (*clock)())
{
    testClock = clock;
}

qint64 FileThreads::clockMs()
{
    if (const auto clock = testClock.load())
        return clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

qint64 FileThreads::lastHeardFrom(const QString &mount)
{
    const std::lock_guard lock(lanesMutex);
    return clocks.value(mount).heardAt;
}

namespace {

// Under lanesMutex.
qint64 silenceLeftOf(const Clock &clock, qint64 now)
{
    if (clock.busy <= 0)
        return FileThreads::silenceMs;
    return std::max<qint64>(0, FileThreads::silenceMs - (now - std::max(clock.heardAt, clock.busySince)));
}

} // namespace

bool FileThreads::answers(const QString &mount)
{
    return silenceLeft(mount) > 0;
}

qint64 FileThreads::silenceLeft(const QString &mount)
{
    const qint64 now = clockMs();
    const std::lock_guard lock(lanesMutex);
    return silenceLeftOf(clocks.value(mount), now);
}

QStringList FileThreads::mountsNotAnswering()
{
    const qint64 now = clockMs();
    QStringList silent;
    const std::lock_guard lock(lanesMutex);
    for (auto clock = clocks.cbegin(); clock != clocks.cend(); ++clock) {
        if (silenceLeftOf(*clock, now) == 0)
            silent.append(clock.key());
    }
    return silent;
}

FileThreads::WaitingElsewhere::WaitingElsewhere()
{
    if (!countedBusy)
        return;
    mount_ = laneOfThisThread;
    countedBusy = false;
    callsEnd(mount_);
}

FileThreads::WaitingElsewhere::~WaitingElsewhere()
{
    if (mount_.isNull())
        return;
    callsBegin(mount_);
    countedBusy = true;
}

FileThreads::CallsOn::CallsOn(const QString &mount)
    : previous_(std::exchange(laneOfThisThread, mount))
    , wasOn_(std::exchange(inLane, true))
    , wasCounted_(std::exchange(countedBusy, false))
{
}

FileThreads::CallsOn::~CallsOn()
{
    laneOfThisThread = std::move(previous_);
    inLane = wasOn_;
    countedBusy = wasCounted_;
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
