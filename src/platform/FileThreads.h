#pragma once

#include <QThreadPool>

#include <functional>

// The threads that stat, list, open and read the user's files for the window: a tree listing, a
// reveal, a preview's check, a waveform, a MIDI file, a hotkey's slot check. A file on a network
// share that stopped answering can hold such a call for good. Each job here gets a thread no
// other job waits for, so a stuck call holds its own thread and nothing else: not Qt's global
// pool, whose threads the painter borrows for large fills, and not the next job. Idle threads are
// reused and end after a while. The quit waits for these threads only until its deadline
// (QuitDeadline). Any thread.
namespace FileThreads {

// Runs the job on a thread of this pool.
void start(std::function<void()> job);

// The pool itself, for a QtConcurrent::run or a wait.
QThreadPool &pool();

} // namespace FileThreads
