#pragma once

#include "platform/FileThreads.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

// The one way a walk over the user's folders (an index build, a library check, a quick refresh,
// a tree listing, a reveal) steps onto another mount: a folder reached through a link or a mount
// point below a root, or a root that lies on a share. The step runs as a job in the lane of the
// mount the path truly lies on (FileThreads::startOn), counted on that mount's clock, and the
// walk waits for it only while that mount answers (FileThreads::answers). A mount that does not
// answer, before the step or while it waits, is passed by: the walk goes on with the rest and
// leaves what lies there as it knew it. A step the walk passed by may still end on its thread
// long after, once the share answers again: a job holds nothing of its caller's, only what it
// owns (values, shared pointers), and hands its result back through the gate. Any thread but
// the window's, which never waits on a mount.
namespace MountGate {

enum class Outcome {
    Done,     // the job ran to its end
    PassedBy, // the mount it lies on does not answer: the job is dropped, or ends on its own
    Stopped,  // `stop` was requested first
};

// Runs `job` in the lane of the mount `path` truly lies on and waits for it while that mount
// answers and `stop` is not requested. While it waits, the calling thread (a lane's job, or a
// walk's thread) is not taken as a call on its own mount.
Outcome run(const QString &path, std::function<void()> job, std::stop_token stop = {});

// The same with a result: nothing when passed by or stopped.
template <typename T>
std::optional<T> call(const QString &path, std::function<T()> job, std::stop_token stop = {})
{
    auto result = std::make_shared<std::optional<T>>();
    // The job writes only what it shares with this caller; the caller reads it only once the job
    // has ended (run's wait orders the two).
    const Outcome outcome = run(path, [result, job = std::move(job)] { *result = job(); }, std::move(stop));
    if (outcome != Outcome::Done)
        return std::nullopt;
    return std::move(*result);
}

// The mount the path truly lies on, whatever links lead there, found by a job in that mount's
// lane (TrueMount): nothing when a mount on the way does not answer. For a walk's thread that
// works on a root's own mount itself (FileThreads::CallsOn).
std::optional<QString> trueMount(const QString &path, std::stop_token stop = {});

} // namespace MountGate
