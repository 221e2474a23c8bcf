#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// One worker thread that runs jobs one at a time, in the order they were posted. The index
// manager runs every change of the index store on it, so changes reach the store in the order
// they were asked for. Destroying it runs the jobs already posted, then joins the thread.
class SerialExecutor {
public:
    SerialExecutor();
    ~SerialExecutor();

    SerialExecutor(const SerialExecutor &) = delete;
    SerialExecutor &operator=(const SerialExecutor &) = delete;

    void post(std::function<void()> job);
    // Blocks until every job posted so far has run. For tests and shutdown only: the main
    // thread never waits on the store otherwise.
    void waitForIdle();
    // The same for at most `timeout`; whether every job had run by then. A job that never ends
    // (a read of a file that never answers) keeps the thread, and destroying this object would
    // wait for it: at quit the owner leaves it to the process's end.
    bool waitForIdle(std::chrono::milliseconds timeout);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};
