#pragma once

#include <QString>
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
// is found from the path's text and the mount table, never by touching the path.
namespace FileThreads {

// A mount's jobs that run at once.
inline constexpr int threadsPerMount = 4;

// Runs the job on a thread of this pool, in no lane: for files of the application's own, or a
// job that visits several mounts and is never asked for twice at once.
void start(std::function<void()> job);

// Hands a lane's job to a thread; false when it can no longer (its owner is gone), and the job
// is dropped. Called with no lock of the lanes held, on any thread.
using Runner = std::function<bool(std::function<void()> job)>;

// Runs the job in the lane of the mount holding `path`: on a thread at once when fewer than
// threadsPerMount of the mount's jobs run, else once an earlier one ends. `wanted`, when set, is
// asked when the job's turn comes (on any thread, under the lanes' lock: it must only look at its
// own state); a job no longer wanted is dropped without running. `run` hands the job to a thread
// (by default one of this pool).
void startOn(const QString &path, std::function<void()> job, std::function<bool()> wanted = {}, Runner run = {});

// The jobs of the mount holding `path` that run, and that wait (tests).
int runningOn(const QString &path);
int waitingOn(const QString &path);

// The pool itself, for a QtConcurrent::run or a wait.
QThreadPool &pool();

} // namespace FileThreads
