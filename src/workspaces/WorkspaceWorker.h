#pragma once

#include "platform/SafeFile.h"
#include "platform/ThreadHandOver.h"

#include <QObject>
#include <QThreadPool>

#include <chrono>
#include <optional>
#include <utility>

// The workspace manager's one worker: the jobs handed to it run one at a time, in the order they
// were handed over, off the window's thread; a job with a result hands it back to the owner's
// thread, where what follows it runs. At quit, finishAll holds the owner's thread until every job
// handed over has ended and its result has been taken, including the jobs those results hand
// over, and then until what they left to the worker (writes, values to free) is done.
// Thread rules: created, used and destroyed on one thread (the window's); each job's work runs on
// the worker thread and must touch nothing of the owner's but what it was given; each result
// runs on the owner's thread. Destroyed, it waits for the jobs started, whose results then go
// nowhere.
// A job that writes to a share that stopped answering may never end: the quit waits for a job
// however long it computes, but not for a write of its own that makes no progress (finishAll).
class WorkspaceWorker : public QObject {
    Q_OBJECT
public:
    explicit WorkspaceWorker(QObject *parent = nullptr);
    ~WorkspaceWorker() override;

    // Runs work() on the worker, then done(result) on this thread.
    template <typename Work, typename Done>
    void run(Work work, Done done);
    // Runs job() on the worker; nothing follows it here.
    template <typename Job>
    void start(Job job);
    // The values' last copies let go on the worker (a big state takes a while to free).
    template <typename... Values>
    void free(Values... values);

    // Whether a job handed over with run() has not had its result taken yet.
    bool hasPendingResults() const { return resultsTaken_ < jobsStarted_; }

    // Waits for every job handed over and takes each result on this thread, round after round
    // while the results hand over more; then waits for the rest (start, free). With a patience,
    // gives up once a file write a job started has taken no step for that long
    // (SafeFile::aWriteIsStalled; the writes of the rest of the process are not looked at):
    // false then, with a line on standard error, and a job still runs (its result goes nowhere;
    // the object must then outlive it, as the application's does). Called at quit, once the
    // event loop has ended; holds this thread meanwhile.
    bool finishAll(std::optional<std::chrono::milliseconds> writePatience = std::nullopt);

private:
    quint64 jobsStarted_ = 0;
    quint64 resultsTaken_ = 0;
    QThreadPool pool_;
};

template <typename Work, typename Done>
void WorkspaceWorker::run(Work work, Done done)
{
    ++jobsStarted_;
    pool_.start(handOver(
        [this, work = std::move(work), done = std::move(done)]() mutable {
            auto result = [&] {
                const SafeFile::WritesOf owned(this);
                return work();
            }();
            // Dropped with this object: the pool is waited for before it goes.
            QMetaObject::invokeMethod(
                this,
                handOver([this, done = std::move(done), result = std::move(result)]() mutable {
                    ++resultsTaken_;
                    done(std::move(result));
                }),
                Qt::QueuedConnection);
        },
        &pool_));
}

template <typename Job>
void WorkspaceWorker::start(Job job)
{
    pool_.start(handOver(
        [this, job = std::move(job)]() mutable {
            const SafeFile::WritesOf owned(this);
            job();
        },
        &pool_));
}

template <typename... Values>
void WorkspaceWorker::free(Values... values)
{
    pool_.start(handOver([... held = std::move(values)]() mutable { (static_cast<void>(held), ...); }, &pool_));
}
