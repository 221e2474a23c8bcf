#pragma once

#include <QFile>
#include <QString>

#include <chrono>
#include <functional>
#include <future>

#include <fcntl.h>
#include <unistd.h>

// Whether the call returns within the time while nothing writes to the FIFO at `fifo`: an open
// or a read of it waits for a writer. A call still waiting then is let go (the FIFO's writing end
// is opened and closed, which ends its reads) before this returns, so a test never hangs on one.
inline bool endsWithoutAWriter(const QString &fifo, const std::function<void()> &call, int timeoutMs = 10000)
{
    std::future<void> done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready)
        return true;
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
    }
    return false;
}
