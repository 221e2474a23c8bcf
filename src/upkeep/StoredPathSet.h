#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

// A set of paths with its stored form: the array of strings last written to the defaults. A
// change of a few paths is written by editing an array where those paths are, never by turning
// the whole set into a new list: with hundreds of thousands of paths even a copy of the array
// (a touch of every string) held the window for a good part of a second.
//
// The array the defaults hold is shared with them and cannot change. A change edits a spare
// instead: the array written before it, once the defaults and their writer have let go of it
// (it is then one change behind, which is made again on it), or a copy of the stored array made
// on a worker thread (spareOf) for the times they still hold it. Without a spare, a change edits
// a copy made on the spot.
//
// The array lists each path once; its order is that of the array read (or, made from a set,
// sorted) followed by the paths added since, in the order they came.
//
// A plain value, not locked: one thread at a time. Only spareOf runs on any thread.
class StoredPathSet {
public:
    StoredPathSet() = default;
    // A set as read, with the array it was read from, which holds exactly its paths.
    StoredPathSet(QSet<QString> paths, QVariantList stored);
    // A set with no stored form yet: its array lists its paths sorted.
    explicit StoredPathSet(QSet<QString> paths);

    const QSet<QString> &paths() const { return paths_; }
    // True when the set changed.
    bool insert(const QString &path);
    bool remove(const QString &path);

    // The array of the paths as they are now, made when they changed since the last call. Arrays
    // this set lets go of then are moved to `letGo`, for the caller to free where that holds no
    // window.
    const QVariantList &stored(QList<QVariantList> &letGo);
    // The array stored() gave last (or the one read), and its name.
    const QVariantList &lastStored() const { return stored_; }
    quint64 storedId() const { return storedId_; }

    // Whether the next change has a spare to edit.
    bool hasSpare() const;
    // A copy of a stored array, with room for more paths, that no one else holds; any thread.
    static QVariantList spareOf(const QVariantList &stored);
    // Keeps the spare when it copies the array named `id`, which is still the stored one, and
    // leaves the spare it held before in `spare`; false, with `spare` as it was, otherwise.
    bool takeSpare(QVariantList &spare, quint64 id);

    // The array of a set, sorted.
    static QVariantList sortedArray(const QSet<QString> &paths);

private:
    // Paths not in an array yet, in the order they came, and the set's own copies of paths to
    // take out of it (whose text the array's entries share).
    struct Changes {
        QStringList added;
        QSet<QString> removed;
        bool isEmpty() const { return added.isEmpty() && removed.isEmpty(); }
    };
    // On an array no one else holds.
    static void apply(const Changes &changes, QVariantList &array);

    QSet<QString> paths_;
    QVariantList stored_;
    quint64 storedId_ = 0;
    Changes pending_; // since stored_ was made
    // The array before stored_ and the changes that made stored_ of it.
    quint64 previousId_ = 0;
    Changes lastChanges_;
    // The spare and the name of the array it equals: stored_, or the one before it.
    QVariantList spare_;
    quint64 spareId_ = 0;
};
