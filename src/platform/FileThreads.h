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
// Each mount has one clock: when a call of ours on it last returned (a name looked at, a job's
// step that says so by heard(), a job's end), and how many of our calls wait on it now. Whether a
// mount answers is judged by it alone (answers): a share that answers each call, however slowly
// and however many of ours are queued at it, answers; one that has answered nothing for
// silenceMs while a call of ours waits on it does not. Every message, mark and pass-by of the
// application asks that one function.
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

// The mount of the lane whose job runs on this thread, or of the walk around it (CallsOn); empty
// elsewhere.
QString currentMount();

// From a lane's job: a call on its mount returned (a file opened, a stretch read, a folder's
// names listed). Does nothing on other threads.
void heard();
// The steady clock the mounts' times are in (milliseconds).
qint64 clockMs();
// Whether a mount is looked at itself (statfs) while a call of ours has waited on it a while
// without an answer, its answer being the mount's: on by default; off for tests whose lanes are on
// mounts that play a stopped share by jobs that wait. Tests only.
void setProbingForTesting(bool on);
// Puts a clock of the test's own in its place (nullptr: the steady clock again). Tests only.
void setClockForTesting(qint64 (*clock)());
// When a call on the mount last returned (clockMs); 0 when none has.
qint64 lastHeardFrom(const QString &mount);

// How long a mount may go without answering any call of ours while one waits on it before it is
// taken as not answering: far past what a disk or a slow share takes for one call, soon enough
// that the user is told before they wonder.
inline constexpr qint64 silenceMs = 2000;
// Whether the mount answers: false only while a call of ours waits on it and none has returned
// for silenceMs. A call waiting is no answer, and a mount nothing of ours waits on answers.
bool answers(const QString &mount);
// How long until the mount is taken as not answering should nothing return meanwhile: silenceMs
// while nothing of ours waits on it, 0 once it does not answer.
qint64 silenceLeft(const QString &mount);
// The mounts that do not answer now.
QStringList mountsNotAnswering();

// Around a wait of a lane's job, or of a walk's thread, for a call on another mount: the wait is
// no call on this thread's own mount, which is not taken as silent meanwhile. On the thread it
// was made on; does nothing outside a lane or a walk.
class WaitingElsewhere {
public:
    WaitingElsewhere();
    ~WaitingElsewhere();
    WaitingElsewhere(const WaitingElsewhere &) = delete;
    WaitingElsewhere &operator=(const WaitingElsewhere &) = delete;

private:
    QString mount_;
};

// Off the lanes, around a walk of one root on a thread of its own (a library check, a quick
// refresh, an index build): while it lives, the thread's calls are calls on `mount` (the mount the
// root truly lies on; MountGate says which), and heard() tells that mount's clock. Its steps onto
// another mount go through MountGate. On the thread it was made on.
class CallsOn {
public:
    explicit CallsOn(const QString &mount);
    ~CallsOn();
    CallsOn(const CallsOn &) = delete;
    CallsOn &operator=(const CallsOn &) = delete;

private:
    QString previous_;
    bool wasOn_;
    bool wasCounted_;
};

// The jobs of the mount the path's text names that run, and that wait (tests).
int runningOn(const QString &path);
int waitingOn(const QString &path);

// The pool itself, for a QtConcurrent::run or a wait.
QThreadPool &pool();

} // namespace FileThreads
