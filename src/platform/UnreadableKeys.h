#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

// The keys of the defaults whose stored value a reader could not read in full, and what is
// done before such a value is written over: a copy goes aside first (UnreadableData), and while
// no copy can be written the write is undone, so the value stays as the user left it. The copy
// is written by the defaults' writer thread, before the file that no longer holds the value: a
// write over the key queues it (unless one is queued), and the writer writes it (queued, write,
// settle). Each outcome is logged once. Defaults consults it on every write; owners of keys only
// mark.
// Thread rules: any thread. write() runs the Keep function on its caller's thread (the
// defaults' writer); isHeldBack, heldBack and waitForCopy wait while a copy they depend on is
// queued or being written.
class UnreadableKeys {
public:
    // Writes the copy of the stored value; its path, or nothing when it could not be written.
    using Keep = std::function<std::optional<QString>(const QString &key, const QVariant &stored)>;

    // `problem` finishes "The stored "<key>" ..." in the log. An empty keep copies the value as
    // a property list of its own. Marking a key again after a write to it was dropped makes the
    // next dropped write count as the first again.
    void mark(const QString &key, const QString &problem, Keep keep = {});

    enum class Write { allowed, queued };
    // Before a write over the key's stored value: allowed when the key is not marked or its copy
    // is queued already; queued when a copy of `stored` is now queued: the caller has it
    // written before the file is written over.
    Write beforeWrite(const QString &key, const QVariant &stored);

    // A queued copy, for the writer: write() writes it (no lock held), then settle() says how
    // it went, which ends the wait for it. The writer undoes the writes over a key no copy of
    // which could be written, under the lock that its writes take, before it settles.
    struct Copy {
        QString key;
        QVariant stored;
        Keep keep;
    };
    // In the order they were queued.
    QList<Copy> queued() const;
    static bool write(const Copy &copy);
    // The mark goes when the copy was kept; true when it was not, for the first time since the
    // key was marked (to be told).
    bool settle(const QString &key, bool kept);
    bool hasQueued() const { return queued_.load() > 0; }

    bool isMarked(const QString &key) const;
    // Marked keys a write to which was undone, as no copy could be written.
    bool isHeldBack(const QString &key) const;
    QStringList heldBack() const;
    // Returns once no copy of the key (of any key, for an empty one) is queued or being written.
    void waitForCopy(const QString &key = QString()) const;
    // The same over every store of the process: for tests that look for the copies on disk.
    static void waitForEveryCopy();

private:
    struct Mark {
        Keep keep;
        bool dropped = false;
        // The stored value whose copy is queued or being written, and its place in the queue.
        std::optional<QVariant> copying;
        quint64 queuedAs = 0;
    };
    bool copying(const QString &key) const; // mutex_ held
    mutable std::mutex mutex_;
    mutable std::condition_variable decided_;
    QHash<QString, Mark> marks_;
    std::atomic<int> queued_ = 0;
    quint64 lastQueued_ = 0; // mutex_ held
};
