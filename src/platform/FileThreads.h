#pragma once

#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>

// The threads that stat, list, open and read the user's files for the window: a tree listing, a
// reveal, a preview's check, a waveform, a MIDI file, a hotkey's slot check. A file on a network
// share that stopped answering can hold such a call for good. Each job here gets a thread no
// other job waits for, so a stuck call holds its own thread and nothing else: not Qt's global
// pool, whose threads the painter borrows for large fills, and not the next job. Idle threads are
// reused and end after a while. The quit waits for these threads only until its deadline
// (QuitDeadline). Any thread.
//
// A job that reads a file of a known path runs in the lane of the mount holding it (startOn): at
// most threadsPerMount of a mount's jobs run at once, and the others wait in the mount's queue,
// in order, holding no thread. A share that stopped answering thus holds a few threads however
// many of its files are asked for, and the jobs of every other mount still get theirs. The mount
// is the one the file truly lies on, whatever links lead there (TrueMount): a job is queued in
// the lane its path's text names (the mount table alone, no call on the path), and its thread
// first looks at the path's names on that mount; where a link or a mount point leads on to
// another mount, the job gives its place up and queues in that mount's lane.
//
// Each mount has one clock: when a call on it last returned (a name looked at, a job's step that
// says so by heard(), a job's end). Whether a share answers is judged by it, so a read that waits
// behind others of its share, answered one at a time, is not taken for one the share ignores.
namespace FileThreads {

// A mount's jobs that run at once.
inline constexpr int threadsPerMount = 4;

// Runs the job on a thread of this pool, in no lane: for files of the application's own, or a
// job that visits several mounts and is never asked for twice at once.
void start(std::function<void()> job);

// Hands a lane's job to a thread; false when it can no longer (its owner is gone), and the job
// is dropped. Called with no lock of the lanes held, on any thread.
using Runner = std::function<bool(std::function<void()> job)>;

// Told, on any thread, that a job moved to the lane of another mount (its true one, or one on
// the way there).
using Placed = std::function<void(const QString &mount)>;

// Runs the job in the lane of the mount holding `path`: on a thread at once when fewer than
// threadsPerMount of the mount's jobs run, else once an earlier one ends. `wanted`, when set, is
// asked at each of the job's turns (on any thread, under the lanes' lock: it must only look at
// its own state); a job no longer wanted is dropped without running. `run` hands the job to a
// thread (by default one of this pool). `placed` is told of each move to another mount's lane.
void startOn(const QString &path, std::function<void()> job, std::function<bool()> wanted = {}, Runner run = {},
             Placed placed = {});

// The mount the path's text names: the lane a job for it starts in.
QString mountOf(const QString &path);

// From a lane's job: a call on its mount returned (a file opened, a stretch read, a folder's
// names listed). Does nothing on other threads.
void heard();
// The steady clock the mounts' times are in (milliseconds).
qint64 clockMs();
// When a call on the mount last returned (clockMs); 0 when none has.
qint64 lastHeardFrom(const QString &mount);
// How long the mount may go without answering any call before it is taken as not answering,
// for a judge whose own patience is `base` (milliseconds): longer while more of our calls wait on
// it (each may wait behind the others at its server), and at least twice the longest it went
// between answers recently while it still answered (its pace); never more than 15 s.
qint64 patienceFor(const QString &mount, qint64 base);
// The mounts on which calls of ours wait now and none has answered for its patience (`base` as
// for patienceFor).
QStringList mountsNotAnswering(qint64 base);

// Off the lanes, around a walk of one root on a thread of its own (a library check, a quick
// refresh): while it lives, heard() on this thread tells the clock of `mount` (mountOf the root),
// so that a look or a read waiting at the share behind the walk's calls, answered one at a time,
// is not taken for one the share ignores. On the thread it was made on.
class CallsOn {
public:
    explicit CallsOn(const QString &mount);
    ~CallsOn();
    CallsOn(const CallsOn &) = delete;
    CallsOn &operator=(const CallsOn &) = delete;

private:
    QString previous_;
    bool wasOn_;
};

// The jobs of the mount the path's text names that run, and that wait (tests).
int runningOn(const QString &path);
int waitingOn(const QString &path);

// The pool itself, for a QtConcurrent::run or a wait.
QThreadPool &pool();

} // namespace FileThreads
