#include "platform/FileThreads.h"

#include "platform/ThreadHandOver.h"

namespace {

// Each stuck read keeps one thread; far more than any user has files stuck at once, since a
// file whose read waits is not asked again.
constexpr int maxThreads = 256;

} // namespace

QThreadPool &FileThreads::pool()
{
    static QThreadPool *const threads = [] {
        // Never destroyed: its destructor would wait for a read that may never return.
        auto *made = new QThreadPool;
        made->setObjectName(QStringLiteral("FileThreads"));
        made->setMaxThreadCount(maxThreads);
        made->setExpiryTimeout(30000);
        return made;
    }();
    return *threads;
}

void FileThreads::start(std::function<void()> job)
{
    // What the caller wrote before is the job's to read (a hand-over the thread sanitizer does
    // not see through Qt's pool by itself).
    pool().start(handOver(std::move(job)));
}
