#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>

#include <condition_variable>
#include <mutex>
#include <optional>

// The per-user defaults store: property-list values under string keys, kept in a binary
// property list and written atomically soon after each change and when the application quits.
// Thread rules: reads and writes from any thread; the delayed save's timer runs on the store's
// thread and hands a copy of the values to a worker of the shared pool, which encodes and
// writes it; flush writes on the calling thread.
// Reading a key as a type it does not hold gives nothing, as if the key were absent.
class Defaults : public QObject {
    Q_OBJECT
public:
    // Loads the file at filePath; an unreadable or corrupt file is moved aside and the store
    // starts empty.
    explicit Defaults(QString filePath, QObject *parent = nullptr);
    ~Defaults() override;

    // The store of this user, at AppPaths::defaultsFile(); created on first use.
    static Defaults &standard();

    QString filePath() const { return filePath_; }

    bool contains(const QString &key) const;
    QVariant object(const QString &key) const;
    std::optional<bool> boolValue(const QString &key) const;
    std::optional<qint64> integer(const QString &key) const;
    std::optional<double> real(const QString &key) const;
    std::optional<QString> string(const QString &key) const;
    std::optional<QByteArray> data(const QString &key) const;
    std::optional<QDateTime> date(const QString &key) const;
    std::optional<QVariantList> array(const QString &key) const;
    std::optional<QVariantMap> dictionary(const QString &key) const;
    std::optional<QStringList> stringList(const QString &key) const;

    // Stores a property-list value; an invalid QVariant, or one with no property-list form,
    // removes the key.
    void set(const QString &key, const QVariant &value);
    void remove(const QString &key);

    // Every key and value (a copy).
    QVariantMap dictionaryRepresentation() const;

    // Writes pending changes now. True when the file holds the store afterwards.
    bool flush();

    // From now on every change is written at once (called when the application quits, so that
    // writes made by later quit handlers and destructors reach the file too); writes pending
    // changes now.
    void writeThroughFromNowOn();

    // Milliseconds between a change and its write; tests may set 0.
    void setSaveDelay(int milliseconds) { saveDelayMs_ = milliseconds; }

signals:
    void valueChanged(const QString &key);

private:
    struct Snapshot {
        QVariantMap values;
        quint64 generation;
    };

    void load();
    void scheduleSave();
    void saveInBackground();
    // A copy of the values when they changed since the last copy (or evenWhenClean).
    std::optional<Snapshot> takeSnapshot(bool evenWhenClean);
    // Writes the copy unless a newer one was written; under writeMutex_.
    bool write(const Snapshot &snapshot);

    QString filePath_;
    mutable std::mutex mutex_;
    std::mutex writeMutex_;
    QVariantMap values_;
    bool dirty_ = false;
    bool saveScheduled_ = false;
    bool writeThrough_ = false;
    quint64 snapshotGeneration_ = 0;
    // The generation of the copy last written; under writeMutex_.
    quint64 writtenGeneration_ = 0;
    std::mutex backgroundMutex_;
    std::condition_variable backgroundDone_;
    int backgroundWrites_ = 0;
    int saveDelayMs_ = 200;
};
