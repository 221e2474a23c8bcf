#pragma once

#include <QThreadPool>

#include <chrono>
#include <memory>

// The quit's waits for the workers that read the user's files (a preview's open, a waveform, a
// walk of the index). A read from a network share that stopped answering may never return, and a
// quit that waited for it would never end, holding the lock that keeps the next start out. Once
// the quit has written what it must, it starts the deadline: from then on each of these waits
// ends a few seconds later at most, and a pool whose tasks still run is kept as it is (its
// destructor would wait for them). When one was kept, or a worker was left running, the process
// ends at finish() without the destructors and exit handlers that would wait for them; the writes
// of the teardown before finish() are done by then, and a write still in progress elsewhere ends
// first, unless it outlasts a few seconds (SafeFile::holdWrites: a write that waits on a share
// that stopped answering may never end; the file it was to replace stays as it was).
//
// The watchdog covers a quit that never reaches those waits: the window's thread itself stuck
// (in a paint, say), where a quit signal's handler only wakes a thread that cannot run. Once
// armed, by a quit or by a quit signal, it ends the process a few seconds later if it still
// runs, after any write in progress (waited for a few seconds at most, as above), with a line on
// standard error; it lets go of the locks a next start waits for first (setLetGo).
// Main thread, except arm(), which any thread and a signal handler may call.
namespace QuitDeadline {

// Starts the deadline. Before it the waits below have none.
void start();

// Waits for the pool's tasks and destroys it, or keeps it when the deadline passes first.
void release(std::unique_ptr<QThreadPool> pool);

// A worker was left running by its owner's own bounded wait (the index at quit): finish() ends
// the process without waiting for it.
void leftRunning();

// Waits for Qt's global pool and the file threads (FileThreads) the same way. When that or a
// release gave up, or a worker was left running, writes out the standard streams, waits for any
// file write in progress and ends the process with the status, with a line on standard error;
// returns otherwise.
void finish(int status);

// How long the end of the process waits for a file write in progress.
inline constexpr std::chrono::milliseconds writesPatience = std::chrono::seconds(3);

// Starts the watchdog's thread, unarmed; `delay` is how long after arm() it ends the process,
// once a write in progress has ended or `patience` has passed. Once per process; later calls
// change nothing.
void watch(std::chrono::milliseconds delay = std::chrono::seconds(10), std::chrono::milliseconds patience = writesPatience);

// Arms the watchdog (once; later calls change nothing). Safe in a signal handler; does nothing
// before watch().
void arm();

// What the watchdog lets go of just before it ends the process, once the writes are done: the
// process may stay on after its end, held by a thread in a wait that the kernel does not end (a
// share that stopped answering), and a next start need not wait for what is let go of here (the
// running instance's locks and socket, SingleInstance). `letGo` runs on the watchdog's thread
// while any other thread may be stuck anywhere: it takes no lock that another thread holds for
// long and allocates nothing. Any thread; the last one set is run.
void setLetGo(void (*letGo)());

} // namespace QuitDeadline
