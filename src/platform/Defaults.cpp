#include "platform/Defaults.h"

#include "platform/AppPaths.h"
#include "platform/Logging.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <cmath>

Defaults::Defaults(QString filePath, QObject *parent)
    : QObject(parent)
    , filePath_(std::move(filePath))
{
    load();
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &Defaults::writeThroughFromNowOn);
}

Defaults::~Defaults()
{
    flush();
    // The workers' copies are older than what flush wrote: they end without writing.
    std::unique_lock lock(backgroundMutex_);
    backgroundDone_.wait(lock, [this] { return backgroundWrites_ == 0; });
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
    qCWarning(lcPlatform).noquote() << (moved ? QStringLiteral("Error reading defaults: %1 is unreadable, moved aside to %2")
                               .arg(filePath_, aside)
                         : QStringLiteral("Error reading defaults: %1 is unreadable and could not be moved aside")
                               .arg(filePath_));
}

bool Defaults::contains(const QString &key) const
{
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

QVariant Defaults::object(const QString &key) const
{
    std::lock_guard lock(mutex_);
    return values_.value(key);
}

namespace {

template <typename T>
std::optional<T> typed(const QVariant &value, QMetaType::Type type)
{
    if (value.typeId() != type)
        return std::nullopt;
    return value.value<T>();
}

} // namespace

std::optional<bool> Defaults::boolValue(const QString &key) const
{
    return typed<bool>(object(key), QMetaType::Bool);
}

// A number is a number: a real read as an integer when it is whole and in range, an integer
// read as a real.
std::optional<qint64> Defaults::integer(const QString &key) const
{
    const QVariant value = object(key);
    if (value.typeId() == QMetaType::Double) {
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9.2e18 && d <= 9.2e18)
            return qint64(d);
        return std::nullopt;
    }
    return typed<qint64>(value, QMetaType::LongLong);
}

std::optional<double> Defaults::real(const QString &key) const
{
    const QVariant value = object(key);
    if (value.typeId() == QMetaType::LongLong)
        return double(value.toLongLong());
    return typed<double>(value, QMetaType::Double);
}

std::optional<QString> Defaults::string(const QString &key) const
{
    return typed<QString>(object(key), QMetaType::QString);
}

std::optional<QByteArray> Defaults::data(const QString &key) const
{
    return typed<QByteArray>(object(key), QMetaType::QByteArray);
}

std::optional<QDateTime> Defaults::date(const QString &key) const
{
    return typed<QDateTime>(object(key), QMetaType::QDateTime);
}

std::optional<QVariantList> Defaults::array(const QString &key) const
{
    return typed<QVariantList>(object(key), QMetaType::QVariantList);
}

std::optional<QVariantMap> Defaults::dictionary(const QString &key) const
{
    return typed<QVariantMap>(object(key), QMetaType::QVariantMap);
}

std::optional<QStringList> Defaults::stringList(const QString &key) const
{
    const std::optional<QVariantList> list = array(key);
    if (!list)
        return std::nullopt;
    QStringList strings;
    strings.reserve(list->size());
    for (const QVariant &item : *list) {
        if (item.typeId() != QMetaType::QString)
            return std::nullopt;
        strings.append(item.toString());
    }
    return strings;
}

void Defaults::set(const QString &key, const QVariant &value)
{
    const QVariant plain = PropertyList::normalized(value);
    {
        std::lock_guard lock(mutex_);
        if (plain.isValid())
            values_.insert(key, plain);
        else
            values_.remove(key);
        dirty_ = true;
    }
    scheduleSave();
    emit valueChanged(key);
}

void Defaults::remove(const QString &key)
{
    {
        std::lock_guard lock(mutex_);
        if (!values_.contains(key))
            return;
        values_.remove(key);
        dirty_ = true;
    }
    scheduleSave();
    emit valueChanged(key);
}

QVariantMap Defaults::dictionaryRepresentation() const
{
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

void Defaults::scheduleSave()
{
    bool now = false;
    {
        std::lock_guard lock(mutex_);
        // Shutting down: no timer runs any more, so the change is written at once.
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
        this, [this] { QTimer::singleShot(saveDelayMs_, this, [this] { saveInBackground(); }); }, Qt::QueuedConnection);
}

std::optional<Defaults::Snapshot> Defaults::takeSnapshot(bool evenWhenClean)
{
    std::lock_guard lock(mutex_);
    saveScheduled_ = false;
    if (!dirty_ && !evenWhenClean)
        return std::nullopt;
    dirty_ = false;
    return Snapshot{values_, ++snapshotGeneration_};
}

// Encoding and writing a big store takes a while (seconds with tens of thousands of tagged
// paths): the delayed save hands a copy of the values to a worker. Writes stay one at a time
// and in order of their copies, so an older copy never replaces a newer one.
void Defaults::saveInBackground()
{
    std::optional<Snapshot> snapshot = takeSnapshot(false);
    if (!snapshot)
        return;
    {
        std::lock_guard lock(backgroundMutex_);
        ++backgroundWrites_;
    }
    QThreadPool::globalInstance()->start([this, snapshot = std::move(*snapshot)] {
        {
            std::lock_guard writing(writeMutex_);
            if (!write(snapshot)) {
                // Tried again with the next change, or by flush at the latest.
                std::lock_guard lock(mutex_);
                dirty_ = true;
            }
        }
        std::lock_guard lock(backgroundMutex_);
        --backgroundWrites_;
        backgroundDone_.notify_all();
    });
}

bool Defaults::write(const Snapshot &snapshot)
{
    if (snapshot.generation <= writtenGeneration_)
        return true;
    const QByteArray bytes = PropertyList::encodeBinary(snapshot.values);
    AppPaths::ensureDir(QFileInfo(filePath_).absolutePath());
    QSaveFile file(filePath_);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qCWarning(lcPlatform).noquote() << QStringLiteral("Error saving defaults: %1").arg(file.errorString());
        return false;
    }
    writtenGeneration_ = snapshot.generation;
    return true;
}

bool Defaults::flush()
{
    std::lock_guard writing(writeMutex_);
    // A copy handed to a worker that has not been written yet is overtaken by this one.
    bool pending = false;
    {
        std::lock_guard lock(mutex_);
        pending = writtenGeneration_ < snapshotGeneration_;
    }
    const std::optional<Snapshot> snapshot = takeSnapshot(pending);
    if (!snapshot)
        return true;
    if (write(*snapshot))
        return true;
    std::lock_guard lock(mutex_);
    dirty_ = true;
    return false;
}
