#pragma once

#include "platform/Bookmark.h"
#include "platform/FileReads.h"
#include "platform/FileThreads.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

// The latest answer of each root folder's resolution. A root on a network share or a FUSE mount
// whose server stopped answering holds a stat of it for good, so the window's thread never
// resolves a root itself: each root is resolved on a job of its own (by default on FileThreads,
// where a stuck job holds only its own thread), and the answer comes back here. Reading a root's
// answer gives its latest one at once and never asks again (only a root never asked is asked): a
// root is looked at again only when asked to, on the events the application names, so that no
// answer leads to a look that leads to an answer. A resolution reports each file-system call it
// finishes. It waits in the lane of the mount its root lies on (FileThreads::startOn), behind the
// application's other reads of that mount, and is judged by that mount's clock: one that has
// heard nothing from the disk, and whose mount has answered nothing either, for longer than the
// patience does not answer: its root does not resolve until an answer comes. A share that answers
// each call slowly, or answers the reads queued before the look one at a time, is waited for; a
// stopped one is not. Lives on, and is called on, the thread it was made on (the main thread).
class RootResolver : public QObject {
    Q_OBJECT
public:
    // Resolves a root, calling `answered` after each file-system call that returned.
    using Resolve = std::function<Bookmark::Resolved(const QByteArray &data, const std::function<void()> &answered)>;
    // Runs the resolution job of the root recorded at `path`, on any thread; the job hands its
    // answer back by itself. `placed` is told, on any thread, of the mount whose lane the job
    // moved to (FileThreads::Placed).
    using Runner = std::function<void(const QString &path, std::function<void()> job, FileThreads::Placed placed)>;

    struct Setup {
        Resolve resolve;
        Runner run;
    };
    // Bookmark::resolve, each root on a FileThreads job in its mount's lane, with two seconds of
    // patience.
    static Setup onFileThreads();
    // Runs each look in the lane of its root's mount (FileThreads::startOn).
    static Runner inMountLanes();
    // Bookmark::resolve on the calling thread: every answer is there when the ask returns.
    static Setup onCallingThread();

    struct Answer {
        enum class Kind {
            waiting,      // asked, not answered yet, patience not run out
            resolved,
            failed,       // resolution failed; `resolved.error` says why
            notAnswering, // its resolution has heard nothing from the disk for longer than the patience
        };
        Kind kind = Kind::waiting;
        Bookmark::Resolved resolved; // the resolution's answer when resolved or failed
        bool operator==(const Answer &other) const
        {
            return kind == other.kind && resolved.path == other.resolved.path && resolved.error == other.resolved.error;
        }
    };

    explicit RootResolver(Setup setup, QObject *parent = nullptr);
    ~RootResolver() override;

    // The latest answer for the root; asks for it only when it was never asked.
    Answer answer(const QByteArray &data);
    // The latest answer, without asking.
    Answer latest(const QByteArray &data) const;
    // Starts a resolution of the root unless one is under way; until it answers, the root keeps
    // its latest answer.
    void ask(const QByteArray &data);

    // Runs `then` once every root has answered or stopped answering, each resolution under way
    // included: at once when each has already, else when the last one does. Asks the roots that
    // were never asked. Nothing runs when `context` is gone by then.
    void whenAnswered(const QList<QByteArray> &roots, QObject *context, std::function<void()> then);

signals:
    // What answer() gives for the root changed.
    void answerChanged(const QByteArray &data);

private:
    struct Entry {
        Answer answer;          // what is shown; waiting until the first answer
        quint64 askingId = 0;   // the resolution under way, 0 when none
        bool overdue = false;   // the resolution under way has outrun the patience
        std::shared_ptr<FileReadWatch> look; // what the resolution under way heard, shared with its job
    };
    struct Waiter {
        QList<QByteArray> roots;
        QPointer<QObject> context;
        std::function<void()> then;
    };
    struct Channel; // how a job finds this object, while it lives
    bool hasSettled(const QByteArray &data) const;
    void deliver(const QByteArray &data, quint64 askId, const Bookmark::Resolved &resolved);
    void waitPatience(const QByteArray &data, quint64 askId, qint64 ms);
    void checkPatience(const QByteArray &data, quint64 askId);
    void show(const QByteArray &data, const Answer &answer);
    void runWaiters();

    Setup setup_;
    std::shared_ptr<Channel> channel_;
    QHash<QByteArray, Entry> entries_;
    quint64 nextAskId_ = 1;
    QList<Waiter> waiters_;
};
