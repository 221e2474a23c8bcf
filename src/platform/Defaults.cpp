#include "platform/Defaults.h"

#include "platform/AppPaths.h"
#include "platform/Logging.h"
#include "platform/PropertyList.h"
#include "platform/SafeFile.h"
#include "platform/ThreadHandOver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <cerrno>

Defaults::Defaults(QString filePath, QObject *parent)
    : QObject(parent)
    , filePath_(std::move(filePath))
{
    load();
    writer_ = std::thread([this] { writerLoop(); });
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &Defaults::writeThroughFromNowOn);
}

Defaults::~Defaults()
{
    flush();
    {
        std::lock_guard lock(writerMutex_);
        stopping_ = true;
    }
    writerWake_.notify_all();
    writer_.join();
}

Defaults &Defaults::standard()
{
    static Defaults *instance = new Defaults(AppPaths::defaultsFile());
    return *instance;
}

void Defaults::load()
{
    QFile file(filePath_);
    if (!file.exists())
        return;
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    file.close();
    const std::optional<QVariant> root = PropertyList::decode(bytes);
    if (root && root->typeId() == QMetaType::QVariantMap) {
        values_ = root->toMap();
        return;
    }
    // Keep what the user had: the unreadable file is set aside, never overwritten.
    const QString aside = filePath_ + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const bool moved = QFile::rename(filePath_, aside);
    setAside_ = moved ? aside : QString();
    qCWarning(lcPlatform).noquote() << (moved ? QStringLiteral("Error reading defaults: %1 is unreadable, moved aside to %2")
                               .arg(filePath_, aside)
                         : QStringLiteral("Error reading defaults: %1 is unreadable and could not be moved aside")
                               .arg(filePath_));
}

bool Defaults::contains(const QString &key) const
{
    unreadable_.waitForCopy(key);
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

QVariant Defaults::object(const QString &key) const
{
    unreadable_.waitForCopy(key);
    std::lock_guard lock(mutex_);
    return values_.value(key);
}

void Defaults::markUnreadable(const QString &key, const QString &problem, UnreadableKeys::Keep keep)
{
    unreadable_.mark(key, problem, std::move(keep));
}

bool Defaults::queueCopyBefore(const QString &key, const QVariant &value)
{
    if (!unreadable_.isMarked(key))
        return false;
    const QVariant stored = values_.value(key);
    // Writing what is there replaces nothing: the mark stays for the next write.
    if (value.isValid() == stored.isValid() && (!value.isValid() || PropertyList::same(stored, value)))
        return false;
    return unreadable_.beforeWrite(key, stored) == UnreadableKeys::Write::queued;
}

void Defaults::wakeForCopies()
{
    {
        std::lock_guard writing(writerMutex_);
        copiesQueued_ = true;
    }
    writerWake_.notify_all();
}

void Defaults::set(const QString &key, const QVariant &value)
{
    const QVariant plain = PropertyList::normalized(value);
    bool changed = true;
    bool copyQueued = false;
    {
        std::lock_guard lock(mutex_);
        handOverAcquire(&values_);
        copyQueued = queueCopyBefore(key, plain);
        const auto held = values_.constFind(key);
        if (held == values_.cend())
            changed = plain.isValid();
        else
            changed = !plain.isValid() || !PropertyList::same(held.value(), plain);
        if (changed) {
            if (plain.isValid())
                values_.insert(key, plain);
            else
                values_.remove(key);
            dirty_ = true;
        }
    }
    // The writer keeps the copy now, before any file without the value is written.
    if (copyQueued)
        wakeForCopies();
    // Storing what is already there writes nothing.
    if (changed)
        scheduleSave();
    emit valueChanged(key);
}

void Defaults::remove(const QString &key)
{
    bool copyQueued = false;
    {
        std::lock_guard lock(mutex_);
        handOverAcquire(&values_);
        if (!values_.contains(key))
            return;
        copyQueued = queueCopyBefore(key, QVariant());
        values_.remove(key);
        dirty_ = true;
    }
    if (copyQueued)
        wakeForCopies();
    scheduleSave();
    emit valueChanged(key);
}

QVariantMap Defaults::dictionaryRepresentation() const
{
    unreadable_.waitForCopy();
    std::lock_guard lock(mutex_);
    return values_;
}

void Defaults::writeThroughFromNowOn()
{
    {
        std::lock_guard lock(mutex_);
        writeThrough_ = true;
    }
    flush();
}

Defaults::Batch::Batch(Defaults &defaults)
    : defaults_(defaults)
{
    std::lock_guard lock(defaults_.mutex_);
    ++defaults_.batches_;
}

Defaults::Batch::~Batch()
{
    bool write = false;
    {
        std::lock_guard lock(defaults_.mutex_);
        write = --defaults_.batches_ == 0 && defaults_.writeThrough_;
    }
    if (write)
        defaults_.flush();
}

void Defaults::scheduleSave()
{
    bool now = false;
    {
        std::lock_guard lock(mutex_);
        // Shutting down: no timer runs any more, so the change is written at once, or when the
        // last batch ends.
        if (writeThrough_ && batches_ > 0)
            return;
        now = writeThrough_;
        if (!now) {
            if (saveScheduled_)
                return;
            saveScheduled_ = true;
        }
    }
    if (now) {
        flush();
        return;
    }
    // The timer lives on the store's thread, whichever thread made the change.
    QMetaObject::invokeMethod(
        this, [this] { QTimer::singleShot(saveDelayMs_, this, [this] { startSave(); }); }, Qt::QueuedConnection);
}

void Defaults::startSave()
{
    std::lock_guard writing(writerMutex_);
    {
        std::lock_guard lock(mutex_);
        saveScheduled_ = false;
        if (!dirty_)
            return;
        // A copy that shares the values until they change: cheap on this thread.
        pending_ = values_;
        dirty_ = false;
    }
    writerWake_.notify_all();
}

bool Defaults::flush()
{
    startSave();
    std::unique_lock writing(writerMutex_);
    writerWake_.wait(writing, [this] { return !pending_ && !copiesQueued_ && !writing_; });
    return lastWriteSucceeded_;
}

void Defaults::keepQueuedCopies(std::optional<QVariantMap> &values)
{
    if (!unreadable_.hasQueued())
        return;
    ++copyRounds_;
    // The keys held back in one round are told in one signal, after every copy of the round was
    // tried, so that they share one pop-up.
    QStringList told;
    for (const UnreadableKeys::Copy &copy : unreadable_.queued()) {
        const bool kept = UnreadableKeys::write(copy);
        {
            // A write over the key waits here, so none slips between the undoing and the mark; a
            // save started meanwhile waits too, so none takes the values before they are undone.
            std::lock_guard writing(writerMutex_);
            std::lock_guard lock(mutex_);
            if (!kept) {
                // No copy: the writes since the copy was queued are undone, in memory and in the
                // files about to be written (this round's, and one a save queued meanwhile).
                const auto restore = [&](QVariantMap &map) {
                    if (copy.stored.isValid())
                        map.insert(copy.key, copy.stored);
                    else
                        map.remove(copy.key);
                };
                restore(values_);
                if (values)
                    restore(*values);
                if (pending_)
                    restore(*pending_);
            }
            if (unreadable_.settle(copy.key, kept))
                told.append(copy.key);
        }
    }
    if (!told.isEmpty())
        emit keysHeldBack(told);
    --copyRounds_;
}

void Defaults::writerLoop()
{
    std::unique_lock writing(writerMutex_);
    for (;;) {
        writerWake_.wait(writing, [this] { return pending_ || copiesQueued_ || stopping_; });
        if (!pending_ && !copiesQueued_)
            return;
        std::optional<QVariantMap> values = std::move(pending_);
        pending_.reset();
        copiesQueued_ = false;
        writing_ = true;
        writing.unlock();

        // Copies of unreadable values first: every copy queued before the values were taken is
        // among them, so no file without a value is written before its copy.
        keepQueuedCopies(values);
        if (!values) {
            writing.lock();
            writing_ = false;
            writerWake_.notify_all();
            continue;
        }

        std::optional<SafeFile::Error> error;
        const QByteArray bytes = PropertyList::encodeBinary(*values);
        if (bytes.isEmpty())
            error = SafeFile::Error{EINVAL, QStringLiteral("Cannot encode the values for %1").arg(filePath_)};
        else if (!AppPaths::ensureDir(QFileInfo(filePath_).absolutePath()))
            error = SafeFile::Error{errno ? errno : EIO, QStringLiteral("Cannot create the folder of %1").arg(filePath_)};
        else
            error = SafeFile::write(filePath_, bytes);
        if (error) {
            qCWarning(lcPlatform).noquote() << QStringLiteral("Error saving defaults: %1").arg(error->message);
            {
                // Kept in memory: the next change or flush writes them again.
                std::lock_guard lock(mutex_);
                dirty_ = true;
            }
            const SaveFailure failure = error->diskFull() ? SaveFailure::DiskFull
                : error->readOnly()                      ? SaveFailure::ReadOnly
                                                         : SaveFailure::Other;
            if (QCoreApplication::instance()) {
                QMetaObject::invokeMethod(
                    this, [this, failure, message = error->message] { emit saveFailed(failure, message); },
                    Qt::QueuedConnection);
            }
        }

        // The copy shared the store's values: once it is gone a write to them may find them no
        // longer shared (a relaxed look at the count) and change them in place. The hand-over is
        // marked before the copy goes, so that a write that finds it gone comes after the mark.
        handOverRelease(&values_);
        handOverRelease(sharedValuesLetGo());
        values.reset();
        writing.lock();
        writing_ = false;
        lastWriteSucceeded_ = !error;
        writerWake_.notify_all();
    }
}
