#include "workspaces/WorkspaceManager.h"

#include "audition/HotkeyManager.h"
#include "library/annotations/MetadataOverrideStore.h"
#include "library/annotations/TagStore.h"
#include "platform/AppPaths.h"
#include "platform/Logging.h"
#include "platform/Defaults.h"
#include "platform/PropertyList.h"
#include "platform/SafeFile.h"
#include "platform/StoredRead.h"
#include "platform/ThreadHandOver.h"
#include "platform/UnreadableData.h"
#include "settings/SyncSettings.h"
#include "settings/UserSettings.h"
#include "ui/Palette.h"
#include "ui/PopUpPresenter.h"
#include "upkeep/HiddenFileManager.h"
#include "upkeep/MissingFileTracker.h"
#include "workspaces/AppBackup.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>

#include <sys/stat.h>

namespace {

const QString kRegistry = QStringLiteral("WorkspaceRegistry");
const QString kActiveID = QStringLiteral("ActiveWorkspaceID");
const QString kStopAudio = QStringLiteral("stopAudioNotification");

QString canonical(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

template <typename T>
const T &held(const QVariant &value)
{
    return *static_cast<const T *>(value.constData());
}

// Whether both hold the very same stored value: one shared copy of a list, a table, a text or
// bytes, or equal small values. Answers without walking a big value.
bool isSameCopy(const QVariant &a, const QVariant &b)
{
    if (a.typeId() != b.typeId())
        return false;
    switch (a.typeId()) {
    case QMetaType::UnknownType:
        return true;
    case QMetaType::QVariantList:
        return held<QVariantList>(a).isSharedWith(held<QVariantList>(b));
    case QMetaType::QVariantMap:
        return held<QVariantMap>(a).isSharedWith(held<QVariantMap>(b));
    case QMetaType::QString:
        return held<QString>(a).isSharedWith(held<QString>(b));
    case QMetaType::QByteArray:
        return held<QByteArray>(a).isSharedWith(held<QByteArray>(b));
    default:
        return PropertyList::same(a, b);
    }
}

// The registry that lists a new workspace reaches the disk before the workspace's file is
// written (on the worker), so that no file is ever left unlisted.
void flushRegistryBeforeWriting(Defaults &defaults, const QString &path)
{
    if (!defaults.flush())
        qCWarning(lcWorkspaces).noquote() << QStringLiteral("Error saving the workspace registry before writing ") + path;
}

} // namespace

WorkspaceManager::WorkspaceManager(Defaults &defaults, Stores stores, PopUpPresenter &popUps, QString directory,
                                   QObject *parent)
    : QObject(parent)
    , defaults_(defaults)
    , stores_(stores)
    , popUps_(popUps)
    , directory_(std::move(directory))
    , activeID_(QUuid::createUuid())
{
    worker_.setMaxThreadCount(1);
    worker_.setExpiryTimeout(-1);
    loadRegistry();
}

WorkspaceManager::~WorkspaceManager()
{
    // The pool would wait in its own destructor; the mark after the wait takes the jobs' ends over.
    worker_.waitForDone();
    handOverAcquire(&worker_);
}

WorkspaceManager &WorkspaceManager::shared()
{
    static auto *instance = new WorkspaceManager(
        Defaults::standard(),
        Stores{UserSettings::shared(), SyncSettings::shared(), HiddenFileManager::shared(),
               MetadataOverrideStore::shared(), TagStore::shared(), HotkeyManager::shared(),
               MissingFileTracker::shared()},
        PopUpPresenter::shared(), defaultDirectory());
    return *instance;
}

QString WorkspaceManager::defaultDirectory()
{
    return AppPaths::dataDir() + QStringLiteral("/Workspaces");
}

QString WorkspaceManager::activeName() const
{
    const qsizetype index = indexOf(activeID_);
    return index < 0 ? QString() : workspaces_[index].name;
}

QString WorkspaceManager::filePath(const QUuid &id) const
{
    return directory_ + QLatin1Char('/') + canonical(id) + QStringLiteral(".plim");
}

qsizetype WorkspaceManager::indexOf(const QUuid &id) const
{
    for (qsizetype i = 0; i < workspaces_.size(); ++i) {
        if (workspaces_[i].id == id)
            return i;
    }
    return -1;
}

QString WorkspaceManager::uniqueName(const QString &base) const
{
    const auto taken = [this](const QString &name) {
        return std::any_of(workspaces_.cbegin(), workspaces_.cend(),
                           [&](const Workspace &workspace) { return workspace.name == name; });
    };
    if (!taken(base))
        return base;
    for (qint64 n = 2;; ++n) {
        const QString candidate = base + QLatin1Char(' ') + QString::number(n);
        if (!taken(candidate))
            return candidate;
    }
}

// ---- Registry ------------------------------------------------------------------------------

void WorkspaceManager::loadRegistry()
{
    const QVariant stored = defaults_.object(kRegistry);
    QByteArray json;
    if (stored.typeId() == QMetaType::QByteArray)
        json = stored.toByteArray();
    else if (stored.typeId() == QMetaType::QString)
        json = stored.toString().toUtf8();
    const QJsonDocument document = QJsonDocument::fromJson(json);
    // One bad entry costs that entry only: every workspace that can be read stays listed.
    QList<Workspace> decoded;
    qsizetype skipped = 0;
    for (const QJsonValue &value : document.array()) {
        const QJsonObject object = value.toObject();
        const QUuid id = QUuid::fromString(object.value(QStringLiteral("id")).toString());
        const QJsonValue name = object.value(QStringLiteral("name"));
        const bool listed = std::any_of(decoded.cbegin(), decoded.cend(), [&](const Workspace &w) { return w.id == id; });
        if (id.isNull() || !name.isString() || listed) {
            ++skipped;
            continue;
        }
        decoded.append({id, name.toString()});
    }
    // The registry is written over at once: what it held is kept for the user to look at first.
    // The files of the workspaces it no longer lists stay where they are.
    const bool unreadable = stored.isValid() && (json.isNull() || !document.isArray());
    const auto keepText = [](const QString &key, const QVariant &value) {
        if (value.typeId() == QMetaType::QString)
            return UnreadableData::keep(key, value.toString().toUtf8(), QStringLiteral("json"));
        if (value.typeId() == QMetaType::QByteArray)
            return UnreadableData::keep(key, value.toByteArray(), QStringLiteral("json"));
        return UnreadableData::keepValue(key, value);
    };
    if (unreadable)
        defaults_.markUnreadable(kRegistry, QStringLiteral("is unreadable"), keepText);
    else
        StoredRead::skipped(defaults_, kRegistry, skipped, keepText);

    if (decoded.isEmpty()) {
        workspaces_ = {{QUuid::createUuid(), QStringLiteral("Workspace 1")}};
        activeID_ = workspaces_.first().id;
        // Listed on disk before its file is written, so that no file is ever left unlisted: a
        // registry held back lists nothing new, and the file waits for the next save.
        saveRegistry();
        if (defaults_.isHeldBack(kRegistry))
            return;
        worker_.start(handOver([&defaults = defaults_, directory = directory_, path = filePath(activeID_),
                                values = defaults_.dictionaryRepresentation()] {
            flushRegistryBeforeWriting(defaults, path);
            if (!saveValues(directory, path, values))
                qCWarning(lcWorkspaces).noquote() << QStringLiteral("Error saving the first workspace: ") + path;
        }, &worker_));
        return;
    }
    workspaces_ = decoded;
    const std::optional<QString> storedActive = StoredRead::string(defaults_, kActiveID);
    const QUuid wanted = storedActive ? QUuid::fromString(*storedActive) : QUuid();
    activeID_ = indexOf(wanted) >= 0 ? wanted : workspaces_.first().id;
    if (!storedActive || wanted != activeID_ || skipped > 0)
        saveRegistry();
}

void WorkspaceManager::saveRegistry()
{
    QJsonArray array;
    for (const Workspace &workspace : workspaces_)
        array.append(QJsonObject{{QStringLiteral("id"), canonical(workspace.id)}, {QStringLiteral("name"), workspace.name}});
    defaults_.set(kRegistry, QJsonDocument(array).toJson(QJsonDocument::Compact));
    defaults_.set(kActiveID, canonical(activeID_));
    emit workspacesChanged();
}

// ---- Files ---------------------------------------------------------------------------------

namespace {

bool ensureDirectoryAt(const QString &directory)
{
    if (!AppPaths::ensureDir(directory)) {
        qCWarning(lcWorkspaces).noquote() << QStringLiteral("Error creating the workspaces folder: ") + directory;
        return false;
    }
    ::chmod(QFile::encodeName(directory).constData(), 0700);
    return true;
}

bool writeFileIn(const QString &directory, const QString &path, const QByteArray &bytes)
{
    if (!ensureDirectoryAt(directory))
        return false;
    if (const std::optional<SafeFile::Error> error = SafeFile::write(path, bytes)) {
        qCWarning(lcWorkspaces).noquote() << QStringLiteral("Error writing workspace file %1: %2").arg(path, error->message);
        return false;
    }
    return true;
}

} // namespace

template <typename Work, typename Done>
void WorkspaceManager::onWorker(Work work, Done done)
{
    worker_.start(handOver(
        [this, work = std::move(work), done = std::move(done)]() mutable {
            auto result = work();
            // Dropped with the manager: the pool is waited for before the object goes.
            QMetaObject::invokeMethod(
                this,
                handOver([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); }),
                Qt::QueuedConnection);
        },
        &worker_));
}

template <typename... Values>
void WorkspaceManager::freeOnWorker(Values... values)
{
    worker_.start(handOver([... held = std::move(values)]() mutable { (static_cast<void>(held), ...); }, &worker_));
}

void WorkspaceManager::writeDefaultsSoon()
{
    worker_.start(handOver(
        [&defaults = defaults_] {
            if (!defaults.flush())
                qCWarning(lcWorkspaces).noquote() << QStringLiteral("Error writing the settings after a workspace action");
        },
        &worker_));
}

bool WorkspaceManager::saveValues(const QString &directory, const QString &path, const QVariantMap &values)
{
    const std::optional<QByteArray> backup = AppBackup::makeBackupData(values);
    if (!backup) {
        qCWarning(lcWorkspaces).noquote() << QStringLiteral("Error saving the workspace: the settings cannot be written as a backup");
        return false;
    }
    return writeFileIn(directory, path, *backup);
}

std::optional<QByteArray> WorkspaceManager::liveBackup() const
{
    return AppBackup::makeBackupData(defaults_);
}

void WorkspaceManager::exportLiveState(const QString &path, std::function<void(bool)> done)
{
    if (isExporting_)
        return;
    isExporting_ = true;
    onWorker(
        [path, values = defaults_.dictionaryRepresentation()] {
            const std::optional<QByteArray> backup = AppBackup::makeBackupData(values);
            if (!backup) {
                qCWarning(lcWorkspaces).noquote() << QStringLiteral("Error exporting the workspace: the settings cannot be written as a backup");
                return false;
            }
            if (const std::optional<SafeFile::Error> error = SafeFile::write(path, *backup)) {
                qCWarning(lcWorkspaces).noquote() << QStringLiteral("Error exporting the workspace to %1: %2").arg(path, error->message);
                return false;
            }
            return true;
        },
        [this, done = std::move(done)](bool written) {
            isExporting_ = false;
            if (done)
                done(written);
        });
}

std::optional<QVariantMap> WorkspaceManager::readFile(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    if (std::optional<QVariantMap> decoded = AppBackup::decodeBackup(bytes))
        return decoded;
    // Kept for the user to look at; the blank workspace writes a new file when it is left.
    file.close();
    const QString aside = path + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const bool moved = QFile::rename(path, aside);
    qCWarning(lcWorkspaces).noquote() << (moved ? QStringLiteral("Error loading workspace file %1: unreadable, moved to %2").arg(path, aside)
                         : QStringLiteral("Error loading workspace file %1: unreadable, and it could not be moved aside").arg(path));
    return std::nullopt;
}

// One turn, so that no store writes its old values over the state the defaults just took. The
// owners of the big values take what the worker read of it; what they held, and the values the
// defaults let go, are freed on the worker.
void WorkspaceManager::applyLoaded(LoadedState &state)
{
    QVariantMap replaced = defaults_.dictionaryRepresentation();
    if (state.change != LoadedState::Change::unchanged) {
        QSet<QString> leftAlone;
        for (const QString &key : std::as_const(state.unchanged)) {
            if (isSameCopy(replaced.value(key), state.live.value(key)))
                leftAlone.insert(key);
        }
        AppBackup::setWorkspaceKeys(defaults_, state.change == LoadedState::Change::backup ? std::optional(state.backup) : std::nullopt,
                                    leftAlone);
        writeDefaultsSoon();
    }
    ++stateGeneration_;
    stores_.settings.reloadFromDefaults();
    stores_.syncSettings.reload();
    if (state.change != LoadedState::Change::unchanged && holdsWhatWasRead(state)) {
        // The marks go first: a set the hidden items write back keeps the stored value aside.
        StoredValues::markOn(defaults_, state.marks);
        stores_.hiddenFiles.take(state.hidden);
        stores_.overrides.take(state.overrides);
        stores_.tags.take(state.tags);
    } else {
        // Rare: a key held back, or bytes to import that did not decode. Read here, as stored.
        stores_.hiddenFiles.reloadFromDefaults();
        stores_.overrides.reload();
        stores_.tags.reload();
    }
    stores_.hotkeys.reloadFromDefaults();
    freeOnWorker(std::move(state), std::move(replaced));
}

bool WorkspaceManager::holdsWhatWasRead(const LoadedState &state) const
{
    const QStringList heldBack = defaults_.heldBackKeys();
    return std::all_of(heldBack.cbegin(), heldBack.cend(), [&](const QString &key) {
        const QVariant held = defaults_.object(key);
        const QVariant read = state.values.value(key);
        return held.isValid() == read.isValid() && (!held.isValid() || PropertyList::same(held, read));
    });
}

// ---- Guard, reload and load wait ------------------------------------------------------------

void WorkspaceManager::setLoading(bool loading)
{
    if (isLoading_ == loading)
        return;
    isLoading_ = loading;
    emit isLoadingChanged(loading);
}

void WorkspaceManager::performGuarded(std::function<void(Finish)> action)
{
    if (isBusy()) {
        showMessage(popUps_, QStringLiteral("A sync is still running. Let it finish before switching workspaces."));
        return;
    }
    setLoading(true);
    NotificationCenter::defaultCenter().post(kStopAudio);
    QTimer::singleShot(actionDelayMs, this, [this, action = std::move(action)] {
        action([this](bool done) {
            if (done)
                reloadAllStores();
            else
                setLoading(false);
        });
    });
}

void WorkspaceManager::reloadAllStores()
{
    stores_.missingFiles.resetForWorkspaceSwitch();
    beginLoadWait();
    emit rebuildRequested();
}

void WorkspaceManager::beginLoadWait()
{
    loadToken_.reset();
    const quint64 generation = ++loadGeneration_;
    QPointer<WorkspaceManager> self(this);
    loadToken_ = NotificationCenter::defaultCenter().observe(UserSettings::pathsSyncedNotification, [self](const Notification &) {
        if (self)
            self->finishLoading();
    });
    QTimer::singleShot(loadFallbackMs, this, [this, generation] {
        if (loadGeneration_ == generation)
            finishLoading();
    });
}

void WorkspaceManager::finishLoading()
{
    if (!isLoading_)
        return;
    NotificationCenter::defaultCenter().post(didLoadNotification);
    setLoading(false);
    loadToken_.reset();
}

void WorkspaceManager::showMessage(PopUpPresenter &popUps, const QString &message)
{
    AppPopUpConfig config;
    config.title = QStringLiteral("Workspaces");
    config.message = message;
    config.bottomButtons = {popUps.button(QStringLiteral("OK"), Palette::white)};
    popUps.setConfig(config);
}

// ---- Operations ----------------------------------------------------------------------------

// The live state reaches the active workspace's file, on the worker, before the defaults take
// the target's state: a run that ends at any point leaves the defaults file holding either the
// old live state under the old active id, or the target under its own, and the file of the
// workspace left holds what it had. The worker reads the target's state for the stores too.
void WorkspaceManager::switchTo(const QUuid &id)
{
    performGuarded([this, id](const Finish &finish) {
        if (indexOf(id) < 0)
            return finish(false);
        struct Switched {
            bool saved = false;
            LoadedState state;
        };
        onWorker(
            [directory = directory_, live = filePath(activeID_), target = filePath(id),
             values = defaults_.dictionaryRepresentation()] {
                Switched switched;
                switched.saved = saveValues(directory, live, values);
                if (switched.saved)
                    switched.state = LoadedState::read(values, readFile(target));
                return switched;
            },
            [this, id, finish](Switched switched) {
                if (!switched.saved) {
                    showMessage(popUps_, saveFailedMessage);
                    return finish(false);
                }
                if (indexOf(id) < 0) {
                    freeOnWorker(std::move(switched));
                    return finish(false);
                }
                activeID_ = id;
                saveRegistry();
                applyLoaded(switched.state);
                finish(true);
            });
    });
}

void WorkspaceManager::createWorkspace(const QString &name)
{
    performGuarded([this, name](const Finish &finish) {
        struct Created {
            bool saved = false;
            LoadedState state;
        };
        onWorker(
            [directory = directory_, live = filePath(activeID_), values = defaults_.dictionaryRepresentation()] {
                Created created;
                created.saved = saveValues(directory, live, values);
                if (created.saved)
                    created.state = LoadedState::read(values, std::nullopt);
                return created;
            },
            [this, name, finish](Created created) {
                if (!created.saved) {
                    showMessage(popUps_, saveFailedMessage);
                    return finish(false);
                }
                const Workspace workspace{QUuid::createUuid(), uniqueName(name)};
                workspaces_.append(workspace);
                activeID_ = workspace.id;
                saveRegistry();
                applyLoaded(created.state);
                finish(true);
            });
    });
}

// A run that ends between the writes leaves a listed workspace without a file (it loads blank),
// never a file that no workspace lists: the registry names the copy, and reaches the disk,
// before its file is written. The copy becomes active only when it is written, and only when
// no other state was loaded meanwhile: a switch asked after the duplicate wins.
void WorkspaceManager::duplicateWorkspace(const std::optional<QString> &name, std::function<void(bool)> done)
{
    const auto report = [done](bool success) {
        if (done)
            done(success);
    };
    const QString base = name.value_or(activeName() + QStringLiteral(" copy"));
    const quint64 generation = stateGeneration_;
    // The copy must hold the live state, so a failed save fails the duplicate.
    onWorker(
        [directory = directory_, live = filePath(activeID_), values = defaults_.dictionaryRepresentation()]() -> std::optional<QByteArray> {
            const std::optional<QByteArray> backup = AppBackup::makeBackupData(values);
            if (!backup) {
                qCWarning(lcWorkspaces).noquote() << QStringLiteral("Error saving the workspace: the settings cannot be written as a backup");
                return std::nullopt;
            }
            if (!writeFileIn(directory, live, *backup))
                return std::nullopt;
            return backup;
        },
        [this, base, generation, report](std::optional<QByteArray> backup) {
            if (!backup)
                return report(false);
            const Workspace workspace{QUuid::createUuid(), uniqueName(base)};
            workspaces_.append(workspace);
            saveRegistry();
            onWorker(
                [&defaults = defaults_, directory = directory_, path = filePath(workspace.id), backup = std::move(*backup)] {
                    flushRegistryBeforeWriting(defaults, path);
                    return writeFileIn(directory, path, backup);
                },
                [this, id = workspace.id, generation, report](bool written) {
                    const qsizetype index = indexOf(id);
                    if (!written) {
                        if (index >= 0) {
                            workspaces_.removeAt(index);
                            saveRegistry();
                        }
                        return report(false);
                    }
                    if (index >= 0 && generation == stateGeneration_) {
                        activeID_ = id;
                        saveRegistry();
                    }
                    report(true);
                });
        });
}

void WorkspaceManager::renameWorkspace(const QUuid &id, const QString &name)
{
    const QString trimmed = name.trimmed();
    const qsizetype index = indexOf(id);
    if (trimmed.isEmpty() || index < 0)
        return;
    workspaces_[index].name = trimmed;
    saveRegistry();
}

void WorkspaceManager::deleteWorkspace(const QUuid &id)
{
    const qsizetype index = indexOf(id);
    if (workspaces_.size() < 2 || index < 0)
        return;
    if (id != activeID_) {
        workspaces_.removeAt(index);
        QFile::remove(filePath(id));
        saveRegistry();
        return;
    }
    performGuarded([this, id](const Finish &finish) {
        const qsizetype at = indexOf(id);
        if (at < 0 || workspaces_.size() < 2)
            return finish(false);
        // The one after it, or the one before when it is the last.
        const QUuid next = workspaces_[at + 1 < workspaces_.size() ? at + 1 : at - 1].id;
        onWorker(
            [removed = filePath(id), target = filePath(next), values = defaults_.dictionaryRepresentation()] {
                QFile::remove(removed);
                return LoadedState::read(values, readFile(target));
            },
            [this, id, next, finish](LoadedState state) {
                workspaces_.removeAt(indexOf(id));
                activeID_ = next;
                saveRegistry();
                applyLoaded(state);
                finish(true);
            });
    });
}

// As in duplicate, the registry names the imported workspace on disk before its file is written.
void WorkspaceManager::importWorkspace(const QString &name, const QByteArray &backup)
{
    performGuarded([this, name, backup](const Finish &finish) {
        onWorker([directory = directory_, live = filePath(activeID_),
                  values = defaults_.dictionaryRepresentation()] { return saveValues(directory, live, values); },
                 [this, name, backup, finish](bool saved) {
                     if (!saved) {
                         showMessage(popUps_, saveFailedMessage);
                         return finish(false);
                     }
                     const Workspace workspace{QUuid::createUuid(), uniqueName(name)};
                     workspaces_.append(workspace);
                     saveRegistry();
                     onWorker(
                         [&defaults = defaults_, directory = directory_, path = filePath(workspace.id), backup,
                          values = defaults_.dictionaryRepresentation()] {
                             flushRegistryBeforeWriting(defaults, path);
                             writeFileIn(directory, path, backup);
                             // Bytes that do not decode change nothing; the menu only hands valid ones.
                             std::optional<QVariantMap> decoded = AppBackup::decodeBackup(backup);
                             return decoded ? LoadedState::read(values, std::move(decoded)) : LoadedState();
                         },
                         [this, id = workspace.id, finish](LoadedState state) {
                             activeID_ = id;
                             saveRegistry();
                             applyLoaded(state);
                             finish(true);
                         });
                 });
    });
}
