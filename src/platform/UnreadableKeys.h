#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <mutex>
#include <optional>

// The keys of the defaults whose stored value a reader could not read in full, and what is
// done before such a value is written over: a copy goes aside first (UnreadableData), and while
// no copy can be written the write is dropped, so the value stays as the user left it. Each
// outcome is logged once. Defaults consults it on every write; owners of keys only mark.
// Thread rules: any thread; the copy is written on the thread that writes the key.
class UnreadableKeys {
public:
    // Writes the copy of the stored value; its path, or nothing when it could not be written.
    using Keep = std::function<std::optional<QString>(const QString &key, const QVariant &stored)>;

    // `problem` finishes "The stored "<key>" ..." in the log. An empty keep copies the value as
    // a property list of its own. Marking a key again after a write to it was dropped makes the
    // next dropped write count as the first again.
    void mark(const QString &key, const QString &problem, Keep keep = {});

    enum class Write { allowed, dropped, firstDropped };
    // Before a write over the key's stored value: allowed when the key is not marked or a copy
    // was just kept (the mark then goes).
    Write beforeWrite(const QString &key, const QVariant &stored);

    bool isMarked(const QString &key) const;
    // Marked keys a write to which was dropped.
    bool isHeldBack(const QString &key) const;
    QStringList heldBack() const;

private:
    struct Mark {
        Keep keep;
        bool dropped = false;
    };
    mutable std::mutex mutex_;
    QHash<QString, Mark> marks_;
};
