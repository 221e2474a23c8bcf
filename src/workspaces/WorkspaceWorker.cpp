#include "workspaces/WorkspaceWorker.h"

#include "platform/Logging.h"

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

void WorkspaceWorker::finishAll()
{
    // A result's turn may hand the worker another job (the edits of a workspace left, a state to
    // free, a confirmed action), which the next round waits for.
    while (hasPendingResults()) {
        pool_.waitForDone();
        handOverAcquire(&pool_);
        const quint64 taken = resultsTaken_;
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        if (resultsTaken_ == taken) {
            qCWarning(lcWorkspaces).noquote() << QStringLiteral("Error at quit: a workspace job's result did not arrive");
            break;
        }
    }
    pool_.waitForDone();
    handOverAcquire(&pool_);
}
