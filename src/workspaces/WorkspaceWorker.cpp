#include "workspaces/WorkspaceWorker.h"

#include "platform/Logging.h"
#include "platform/SafeFile.h"

#include <QCoreApplication>

WorkspaceWorker::WorkspaceWorker(QObject *parent)
    : QObject(parent)
{
    pool_.setMaxThreadCount(1);
    pool_.setExpiryTimeout(-1);
}

WorkspaceWorker::~WorkspaceWorker()
{
    // The pool would wait in its own destructor; the mark after the wait takes the jobs' ends over.
    pool_.waitForDone();
    handOverAcquire(&pool_);
}

bool WorkspaceWorker::finishAll(std::optional<std::chrono::milliseconds> writePatience)
{
    // A job that computes for long (a big state's backup) is waited for; one whose write takes no
    // step for the patience waits on a file that does not answer, and may never end.
    const auto waitForJobs = [&] {
        if (!writePatience) {
            pool_.waitForDone();
            return true;
        }
        while (!pool_.waitForDone(100)) {
            if (SafeFile::aWriteIsStalled(this, *writePatience)) {
                qCWarning(lcWorkspaces).noquote() << QStringLiteral("Error at quit: a workspace file write does not end; the quit goes "
                                                                    "on without it, and the file it replaces stays as it was");
                return false;
            }
        }
        return true;
    };
    // A result's turn may hand the worker another job (the edits of a workspace left, a state to
    // free, a confirmed action), which the next round waits for.
    while (hasPendingResults()) {
        if (!waitForJobs())
            return false;
        handOverAcquire(&pool_);
        const quint64 taken = resultsTaken_;
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        if (resultsTaken_ == taken) {
            qCWarning(lcWorkspaces).noquote() << QStringLiteral("Error at quit: a workspace job's result did not arrive");
            break;
        }
    }
    if (!waitForJobs())
        return false;
    handOverAcquire(&pool_);
    return true;
}
