#pragma once

#include <QThreadPool>

#include <memory>

// The quit's waits for the workers that read the user's files (a preview's open, a waveform). A
// read from a network share that stopped answering may never return, and a quit that waited for
// it would never end, holding the lock that keeps the next start out. Once the quit has written
// what it must, it starts the deadline: from then on each of these waits ends a few seconds later
// at most, and a pool whose tasks still run is kept as it is (its destructor would wait for them).
// When one was kept, the process ends at finish() without the destructors and exit handlers that
// would wait for them; the writes of the teardown before finish() are done by then. Main thread.
namespace QuitDeadline {

// Starts the deadline. Before it the waits below have none.
void start();

// Waits for the pool's tasks and destroys it, or keeps it when the deadline passes first.
void release(std::unique_ptr<QThreadPool> pool);

// Waits for Qt's global pool and the file threads (FileThreads) the same way. When that or a release gave up, writes out the
// standard streams and ends the process with the status, with a line on standard error;
// returns otherwise.
void finish(int status);

} // namespace QuitDeadline
