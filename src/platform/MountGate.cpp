#include "platform/MountGate.h"

#include "platform/ThreadHandOver.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// How often a waiting walk asks whether the mount still answers: the wait ends well within the
// silence that decides it.
constexpr auto lookInterval = std::chrono::milliseconds(50);

// One step through the gate, shared by the walk that waits and the job that may outlive it.
struct Step {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;             // under mutex
    QString mount;                 // the lane the job is in; under mutex
    std::atomic<bool> wanted{true}; // false once passed by or stopped: a job not yet begun is dropped
};

} // namespace

MountGate::Outcome MountGate::run(const QString &path, std::function<void()> job, std::stop_token stop)
{
    auto step = std::make_shared<Step>();
    step->mount = FileThreads::mountOf(path);
    if (stop.stop_requested())
        return Outcome::Stopped;
    FileThreads::startOn(
        path,
        [step, job = std::move(job)] {
            job();
            handOverRelease(step.get());
            {
                const std::lock_guard lock(step->mutex);
                step->done = true;
            }
            step->ended.notify_all();
        },
        [step] { return step->wanted.load(); }, {},
        [step](const QString &mount) {
            const std::lock_guard lock(step->mutex);
            step->mount = mount;
        });
    const FileThreads::WaitingElsewhere waiting;
    for (;;) {
        QString mount;
        {
            std::unique_lock lock(step->mutex);
            if (step->ended.wait_for(lock, lookInterval, [&] { return step->done; })) {
                handOverAcquire(step.get());
                return Outcome::Done;
            }
            mount = step->mount;
        }
        if (stop.stop_requested()) {
            step->wanted = false;
            return Outcome::Stopped;
        }
        if (!FileThreads::answers(mount)) {
            step->wanted = false;
            const std::lock_guard lock(step->mutex);
            if (step->done) {
                handOverAcquire(step.get());
                return Outcome::Done;
            }
            return Outcome::PassedBy;
        }
    }
}

std::optional<QString> MountGate::trueMount(const QString &path, std::stop_token stop)
{
    // The job's lane is the path's true mount by the time it runs.
    return call<QString>(path, [] { return FileThreads::currentMount(); }, std::move(stop));
}
