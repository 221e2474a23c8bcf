#pragma once

#include "platform/StoredSource.h"
#include "platform/UnreadableKeys.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// The per-user defaults store: property-list values under string keys, kept in a binary
// property list and written atomically soon after each change and when the application quits.
// Setting a value the store already holds changes nothing and writes nothing.
// Thread rules: reads and writes from any thread. The delayed save is started on the store's
// thread, which only takes a copy of the values: a writer thread of the store's own encodes and
// writes it. Writes are one at a time and the newest copy wins; flush() waits for the write.
// A failed write keeps the values in memory (the next change or flush tries again), leaves the
// file as it was and is reported by saveFailed on the store's thread.
// Reading a key as a type it does not hold gives nothing, as if the key were absent (the typed
// reads of StoredSource).
// A key its owner could not read in full is marked: its stored value is kept aside before the
// first write or removal replaces it, and while no copy can be kept those writes are undone (see
// UnreadableKeys and StoredRead). The copy is written by the writer thread before any file
// without the value: the write that queues it takes effect at once and returns, and is undone
// when no copy could be written. A read of that key (contains, object, isHeldBack, and
// dictionaryRepresentation or heldBackKeys for any key) waits for its copy meanwhile.
class Defaults : public QObject, public StoredSource {
    Q_OBJECT
public:
    // Loads the file at filePath; an unreadable or corrupt file is moved aside and the store
    // starts empty (see unreadableFileSetAside).
    explicit Defaults(QString filePath, QObject *parent = nullptr);
    ~Defaults() override;

    // The store of this user, at AppPaths::defaultsFile(); created on first use.
    static Defaults &standard();

    QString filePath() const { return filePath_; }

    // Set when the file was unreadable at start: where it was moved to, or an empty string
    // when it could not be moved.
    std::optional<QString> unreadableFileSetAside() const { return setAside_; }

    enum class SaveFailure { DiskFull, ReadOnly, Other };
    Q_ENUM(SaveFailure)

    bool contains(const QString &key) const override;
    QVariant object(const QString &key) const override;

    // Stores a property-list value; an invalid QVariant, or one with no property-list form,
    // removes the key.
    void set(const QString &key, const QVariant &value);
    void remove(const QString &key);

    // Marks the key as not read in full (see UnreadableKeys::mark).
    void markUnreadable(const QString &key, const QString &problem, UnreadableKeys::Keep keep = {}) override;
    bool isHeldBack(const QString &key) const { return unreadable_.isHeldBack(key); }
    // The keys whose writes are being dropped, sorted.
    QStringList heldBackKeys() const { return unreadable_.heldBack(); }
    // Whether copies of marked keys are queued or being written, and keysHeldBack may still come
    // of them. Never waits; any thread.
    bool copiesPending() const { return unreadable_.hasQueued() || copyRounds_.load() > 0; }

    // Every key and value (a copy).
    QVariantMap dictionaryRepresentation() const;

    // Writes pending changes now. True when the file holds the store afterwards.
    bool flush();
    // Hands pending changes to the writer now and returns: the window's thread uses it where it
    // must not wait for the disk. A failed write is reported by saveFailed, as any other.
    void saveNow() { startSave(); }

    // From now on every change is written at once (called when the application quits, so that
    // writes made by later quit handlers and destructors reach the file too); writes pending
    // changes now.
    void writeThroughFromNowOn();

    // Makes the changes made while it lives one change: once the store writes through, they are
    // written together, once, when the last batch ends (and the batch's end waits for that
    // write), so that no file holds some of them without the others. Until then it changes
    // nothing: the delayed save takes them together anyway. Batches nest. A flush or saveNow
    // meanwhile still writes at once. Opened and ended on one thread.
    class Batch {
    public:
        explicit Batch(Defaults &defaults);
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        Defaults &defaults_;
    };

    // Milliseconds between a change and its write; tests may set 0.
    void setSaveDelay(int milliseconds) { saveDelayMs_ = milliseconds; }

signals:
    void valueChanged(const QString &key);
    // A write failed; `message` names the file and the reason. On the store's thread.
    void saveFailed(Defaults::SaveFailure failure, const QString &message);
    // Writes to these marked keys were undone and later ones are dropped: no copy of their stored
    // values could be kept. Once for the keys a round of copies held back; on the writer thread.
    void keysHeldBack(const QStringList &keys);

private:
    void load();
    void scheduleSave();
    // Hands a copy of the values to the writer when they changed since the last copy.
    void startSave();
    void writerLoop();
    // On the writer thread: keeps the queued copies of unreadable values, and undoes the writes
    // over those no copy of which could be kept (in the store and in `values`, the copy to write).
    void keepQueuedCopies(std::optional<QVariantMap> &values);
    // Before a write over a marked key (mutex_ held): queues the copy of its stored value for
    // the writer; true when it did, and wakeForCopies() is then called once mutex_ is released.
    bool queueCopyBefore(const QString &key, const QVariant &value);
    void wakeForCopies();

    QString filePath_;
    std::optional<QString> setAside_;
    mutable std::mutex mutex_;
    QVariantMap values_;
    bool dirty_ = false;
    bool saveScheduled_ = false;
    bool writeThrough_ = false;
    int batches_ = 0; // open batches
    int saveDelayMs_ = 200;
    UnreadableKeys unreadable_;

    // The writer thread and what it is handed; writerMutex_ is taken before mutex_.
    std::mutex writerMutex_;
    std::condition_variable writerWake_;
    std::optional<QVariantMap> pending_;
    bool copiesQueued_ = false;
    std::atomic<int> copyRounds_ = 0; // rounds of copies not yet told
    bool writing_ = false;
    bool lastWriteSucceeded_ = true;
    bool stopping_ = false;
    std::thread writer_;
};
