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
#include "platform/UnreadableData.h"
#include "settings/SyncSettings.h"
#include "settings/UserSettings.h"
#include "ui/Palette.h"
#include "ui/PopUpPresenter.h"
#include "upkeep/HiddenFileManager.h"
#include "upkeep/MissingFileTracker.h"
#include "workspaces/AppBackup.h"
#include "workspaces/SameStoredValue.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <memory>

#include <sys/stat.h>

namespace {

const QString &kRegistry = WorkspaceManager::registryKey;
const QString &kActiveID = WorkspaceManager::activeIDKey;
const QString kStopAudio = QStringLiteral("stopAudioNotification");

QString canonical(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The first workspace is listed on disk before its file is written: its state is the live one,
// so the file is only a copy, and one left unlisted would be taken for a lost workspace.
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
    , editKeeper_(worker_, [this] { return defaults_.dictionaryRepresentation(); },
                  [directory = directory_](const QString &path, const QVariantMap &values) {
                      return saveValues(directory, path, values);
                  })
{
    actionDelay_.setSingleShot(true);
    actionDelay_.setTimerType(Qt::PreciseTimer);
    actionDelay_.setInterval(actionDelayMs);
    connect(&actionDelay_, &QTimer::timeout, this, &WorkspaceManager::runDelayedAction);
    loadRegistry();
    checkFiles();
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &WorkspaceManager::finishBeforeQuit);
}

WorkspaceManager::~WorkspaceManager() = default;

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
        // Listed on disk before its file is written (see flushRegistryBeforeWriting): a registry
        // held back lists nothing new, and the file waits for the next save.
        saveRegistry();
        if (defaults_.isHeldBack(kRegistry))
            return;
        worker_.start([&defaults = defaults_, directory = directory_, path = filePath(activeID_),
                       values = defaults_.dictionaryRepresentation()] {
            flushRegistryBeforeWriting(defaults, path);
            if (!saveValues(directory, path, values))
                qCWarning(lcWorkspaces).noquote() << QStringLiteral("Error saving the first workspace: ") + path;
        });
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

// Moves a workspace file that cannot be read aside, for the user to look at; where it went, or
// nothing when it could not be moved.
std::optional<QString> setAside(const QString &path)
{
    const QString aside = path + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    if (!QFile::rename(path, aside))
        return std::nullopt;
    return aside;
}

} // namespace

void WorkspaceManager::writeDefaultsSoon()
{
    worker_.start([&defaults = defaults_] {
        if (!defaults.flush())
            qCWarning(lcWorkspaces).noquote() << QStringLiteral("Error writing the settings after a workspace action");
    });
}

void WorkspaceManager::finishBeforeQuit()
{
    quitting_ = true;
    // Confirmed by the user, it is done like the jobs already handed over.
    runDelayedAction();
    worker_.finishAll();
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
    worker_.run(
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

std::optional<QVariantMap> WorkspaceManager::readFile(const QString &path, QString &problem)
{
    QFile file(path);
    if (!file.exists()) {
        problem = QStringLiteral("its file is missing");
        qCWarning(lcWorkspaces).noquote() << QStringLiteral("Error loading workspace file %1: missing").arg(path);
        return std::nullopt;
    }
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    if (std::optional<QVariantMap> decoded = AppBackup::decodeBackup(bytes))
        return decoded;
    // Kept for the user to look at; the blank workspace writes a new file when it is left.
    file.close();
    const std::optional<QString> aside = setAside(path);
    problem = aside ? QStringLiteral("its file cannot be read and was moved to %1").arg(*aside)
                    : QStringLiteral("its file cannot be read and could not be moved aside");
    qCWarning(lcWorkspaces).noquote() << QStringLiteral("Error loading workspace file %1: %2").arg(path, problem);
    return std::nullopt;
}

void WorkspaceManager::tellLoadedBlank(const QUuid &id, const QString &problem)
{
    const qsizetype index = indexOf(id);
    if (problem.isEmpty() || index < 0)
        return;
    showMessage(popUps_, QStringLiteral("\u201C%1\u201D starts blank: %2.").arg(workspaces_[index].name, problem));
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
            if (sameStoredValue(replaced.value(key), state.live.value(key)))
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
    worker_.free(std::move(state), std::move(replaced));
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

// ---- Files on disk at start ----------------------------------------------------------------

namespace {

const QString kRecoveredName = QStringLiteral("Recovered workspace");

// What the start's check found on disk.
struct FileCheck {
    QList<QUuid> missing;
    // With where the file was moved, empty when it could not be.
    QList<std::pair<QUuid, QString>> unreadable;
    QList<QUuid> unlisted;
};

quint64 bigEndian(const QByteArray &bytes, qsizetype at, int size)
{
    quint64 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | quint8(bytes[at + i]);
    return value;
}

// Whether the file can be read and holds a whole property list, told from its ends without
// decoding it (a workspace of 800,000 hidden paths takes a second): a binary list's trailer
// points inside the file, an XML list closes its root element. A file that passes and still
// does not decode is set aside, and the user told, when it is loaded (readFile).
bool looksWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    const QByteArray head = file.read(8);
    if (head == "bplist00") {
        constexpr qint64 trailerSize = 32;
        if (size < head.size() + trailerSize || !file.seek(size - trailerSize))
            return false;
        const QByteArray trailer = file.read(trailerSize);
        if (trailer.size() != trailerSize)
            return false;
        const int offsetSize = quint8(trailer[6]);
        const int referenceSize = quint8(trailer[7]);
        const quint64 objects = bigEndian(trailer, 8, 8);
        const quint64 top = bigEndian(trailer, 16, 8);
        const quint64 table = bigEndian(trailer, 24, 8);
        const quint64 end = quint64(size - trailerSize);
        return offsetSize >= 1 && offsetSize <= 8 && referenceSize >= 1 && referenceSize <= 8 && objects > 0 && top < objects
            && table >= 8 && table <= end && objects <= (end - table) / quint64(offsetSize);
    }
    if (!head.trimmed().startsWith('<'))
        return false;
    constexpr qint64 tailSize = 64;
    if (!file.seek(std::max<qint64>(0, size - tailSize)))
        return false;
    return file.read(tailSize).trimmed().endsWith("</plist>");
}

FileCheck checkFilesIn(const QString &directory, const QList<QUuid> &listed, const QUuid &active)
{
    FileCheck check;
    const auto pathOf = [&](const QUuid &id) { return directory + QLatin1Char('/') + canonical(id) + QStringLiteral(".plim"); };
    for (const QUuid &id : listed) {
        if (id == active)
            continue;
        const QString path = pathOf(id);
        if (!QFileInfo::exists(path))
            check.missing.append(id);
        else if (!looksWhole(path))
            check.unreadable.append({id, setAside(path).value_or(QString())});
    }
    const QStringList files = QDir(directory).entryList({QStringLiteral("*.plim")}, QDir::Files | QDir::Hidden);
    for (const QString &file : files) {
        const QUuid id = QUuid::fromString(QStringView(file).chopped(5));
        // Only the names this manager gives its files: an export the user saved here is theirs.
        if (id.isNull() || file != canonical(id) + QStringLiteral(".plim") || listed.contains(id))
            continue;
        if (looksWhole(pathOf(id)))
            check.unlisted.append(id);
        else
            check.unreadable.append({id, setAside(pathOf(id)).value_or(QString())});
    }
    return check;
}

} // namespace

// A run ended between writing a workspace's file and listing it, or between deleting a file and
// the registry that drops it; or the files were changed by hand. Nothing the user had is lost
// silently: a listed workspace whose file is gone can only load blank, so it is dropped and
// said; an unreadable file is set aside first; a file no entry lists is listed.
void WorkspaceManager::checkFiles()
{
    QList<QUuid> listed;
    for (const Workspace &workspace : std::as_const(workspaces_))
        listed.append(workspace.id);
    worker_.run([directory = directory_, listed, active = activeID_] { return checkFilesIn(directory, listed, active); },
             [this](const FileCheck &check) {
                 QStringList said;
                 const auto drop = [&](const QUuid &id, const QString &why) {
                     const qsizetype index = indexOf(id);
                     if (index < 0 || id == activeID_)
                         return;
                     const QString name = workspaces_[index].name;
                     workspaces_.removeAt(index);
                     qCWarning(lcWorkspaces).noquote() << QStringLiteral("Workspace \"%1\" (%2) is no longer listed: %3")
                                                              .arg(name, filePath(id), why);
                     said.append(QStringLiteral("\u201C%1\u201D was removed from the list: %2.").arg(name, why));
                 };
                 for (const QUuid &id : check.missing)
                     drop(id, QStringLiteral("its file is missing"));
                 for (const auto &[id, aside] : check.unreadable) {
                     const QString kept = aside.isEmpty() ? QStringLiteral("could not be moved aside")
                                                          : QStringLiteral("was moved to %1").arg(aside);
                     if (indexOf(id) >= 0) {
                         drop(id, QStringLiteral("its file cannot be read and ") + kept);
                         continue;
                     }
                     qCWarning(lcWorkspaces).noquote() << QStringLiteral("Workspace file %1, listed by no workspace, cannot be read and %2")
                                                              .arg(filePath(id), kept);
                     said.append(QStringLiteral("A workspace file no workspace listed cannot be read and %1.").arg(kept));
                 }
                 for (const QUuid &id : check.unlisted) {
                     if (indexOf(id) >= 0)
                         continue;
                     const Workspace workspace{id, uniqueName(kRecoveredName)};
                     workspaces_.append(workspace);
                     qCWarning(lcWorkspaces).noquote() << QStringLiteral("Workspace file %1 was listed by no workspace: listed as \"%2\"")
                                                              .arg(filePath(id), workspace.name);
                     said.append(QStringLiteral("A workspace file no workspace listed was added as \u201C%1\u201D.").arg(workspace.name));
                 }
                 if (said.isEmpty())
                     return;
                 saveRegistry();
                 showMessage(popUps_, said.join(QLatin1Char('\n')));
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
        const QString refused = QStringLiteral("A sync is still running. Let it finish before switching workspaces.");
        if (quitting_)
            qCWarning(lcWorkspaces).noquote() << QStringLiteral("A workspace action was refused at quit: ") + refused;
        showMessage(popUps_, refused);
        return;
    }
    setLoading(true);
    NotificationCenter::defaultCenter().post(kStopAudio);
    delayedAction_ = std::move(action);
    if (quitting_)
        runDelayedAction();
    else
        actionDelay_.start();
}

void WorkspaceManager::runDelayedAction()
{
    actionDelay_.stop();
    const std::function<void(Finish)> action = std::exchange(delayedAction_, nullptr);
    if (!action)
        return;
    action([this](bool done) {
        if (done)
            reloadAllStores();
        else
            setLoading(false);
    });
}

void WorkspaceManager::reloadAllStores()
{
    stores_.missingFiles.resetForWorkspaceSwitch();
    // At quit the index has stopped: the state is in the defaults, and the next start indexes it.
    if (quitting_)
        return;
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
            QString problem;
        };
        worker_.run(
            [directory = directory_, live = filePath(activeID_), target = filePath(id),
             values = defaults_.dictionaryRepresentation()] {
                Switched switched;
                switched.saved = saveValues(directory, live, values);
                if (switched.saved)
                    switched.state = LoadedState::read(values, readFile(target, switched.problem));
                return switched;
            },
            [this, id, live = filePath(activeID_), finish](Switched switched) {
                if (!switched.saved) {
                    showMessage(popUps_, saveFailedMessage);
                    return finish(false);
                }
                auto loaded = std::make_shared<LoadedState>(std::move(switched.state));
                editKeeper_.keepEditsThen(live, loaded->live, [this, id, loaded, problem = switched.problem, finish](bool saved) {
                    if (!saved)
                        showMessage(popUps_, saveFailedMessage);
                    if (!saved || indexOf(id) < 0) {
                        worker_.free(std::move(*loaded));
                        return finish(false);
                    }
                    activeID_ = id;
                    saveRegistry();
                    applyLoaded(*loaded);
                    tellLoadedBlank(id, problem);
                    finish(true);
                });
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
        worker_.run(
            [directory = directory_, live = filePath(activeID_), values = defaults_.dictionaryRepresentation()] {
                Created created;
                created.saved = saveValues(directory, live, values);
                if (created.saved)
                    created.state = LoadedState::read(values, std::nullopt);
                return created;
            },
            [this, name, live = filePath(activeID_), finish](Created created) {
                if (!created.saved) {
                    showMessage(popUps_, saveFailedMessage);
                    return finish(false);
                }
                auto loaded = std::make_shared<LoadedState>(std::move(created.state));
                editKeeper_.keepEditsThen(live, loaded->live, [this, name, loaded, finish](bool saved) {
                    if (!saved) {
                        showMessage(popUps_, saveFailedMessage);
                        worker_.free(std::move(*loaded));
                        return finish(false);
                    }
                    const Workspace workspace{QUuid::createUuid(), uniqueName(name)};
                    workspaces_.append(workspace);
                    activeID_ = workspace.id;
                    saveRegistry();
                    applyLoaded(*loaded);
                    finish(true);
                });
            });
    });
}

// The copy's file is written before the registry lists it: a run that ends in between leaves
// a file that the next start lists (checkFiles), never a listed copy without its state. The copy
// becomes active only when no other state was loaded meanwhile: a switch asked after the
// duplicate wins.
void WorkspaceManager::duplicateWorkspace(const std::optional<QString> &name, std::function<void(bool)> done)
{
    const QString base = name.value_or(activeName() + QStringLiteral(" copy"));
    const quint64 generation = stateGeneration_;
    const QUuid id = QUuid::createUuid();
    // The copy must hold the live state, so a failed save fails the duplicate.
    worker_.run(
        [directory = directory_, live = filePath(activeID_), copy = filePath(id), values = defaults_.dictionaryRepresentation()] {
            const std::optional<QByteArray> backup = AppBackup::makeBackupData(values);
            if (!backup) {
                qCWarning(lcWorkspaces).noquote() << QStringLiteral("Error saving the workspace: the settings cannot be written as a backup");
                return false;
            }
            return writeFileIn(directory, live, *backup) && writeFileIn(directory, copy, *backup);
        },
        [this, id, base, generation, done = std::move(done)](bool written) {
            if (written) {
                workspaces_.append({id, uniqueName(base)});
                if (generation == stateGeneration_)
                    activeID_ = id;
                saveRegistry();
            }
            if (done)
                done(written);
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
        struct Loaded {
            LoadedState state;
            QString problem;
        };
        worker_.run(
            [removed = filePath(id), target = filePath(next), values = defaults_.dictionaryRepresentation()] {
                QFile::remove(removed);
                Loaded loaded;
                loaded.state = LoadedState::read(values, readFile(target, loaded.problem));
                return loaded;
            },
            [this, id, next, finish](Loaded loaded) {
                workspaces_.removeAt(indexOf(id));
                activeID_ = next;
                saveRegistry();
                applyLoaded(loaded.state);
                tellLoadedBlank(next, loaded.problem);
                finish(true);
            });
    });
}

// As in duplicate, the imported workspace's file is written before the registry lists it.
void WorkspaceManager::importWorkspace(const QString &name, const QByteArray &backup)
{
    performGuarded([this, name, backup](const Finish &finish) {
        const QUuid id = QUuid::createUuid();
        struct Imported {
            bool saved = false;
            LoadedState state;
        };
        worker_.run(
            [directory = directory_, live = filePath(activeID_), path = filePath(id), backup,
             values = defaults_.dictionaryRepresentation()] {
                Imported imported;
                imported.saved = saveValues(directory, live, values);
                if (!imported.saved)
                    return imported;
                writeFileIn(directory, path, backup);
                // Bytes that do not decode change nothing; the menu only hands valid ones.
                std::optional<QVariantMap> decoded = AppBackup::decodeBackup(backup);
                imported.state = decoded ? LoadedState::read(values, std::move(decoded)) : LoadedState();
                imported.state.live = values;
                return imported;
            },
            [this, id, name, live = filePath(activeID_), finish](Imported imported) {
                if (!imported.saved) {
                    showMessage(popUps_, saveFailedMessage);
                    return finish(false);
                }
                auto loaded = std::make_shared<LoadedState>(std::move(imported.state));
                editKeeper_.keepEditsThen(live, loaded->live, [this, id, name, loaded, finish](bool saved) {
                    if (!saved) {
                        showMessage(popUps_, saveFailedMessage);
                        worker_.free(std::move(*loaded));
                        // Left behind, the file would be listed at the next start as recovered.
                        worker_.start([path = filePath(id)] { QFile::remove(path); });
                        return finish(false);
                    }
                    workspaces_.append({id, uniqueName(name)});
                    activeID_ = id;
                    saveRegistry();
                    applyLoaded(*loaded);
                    finish(true);
                });
            });
    });
}

void WorkspaceManager::importWorkspaceFrom(const QString &name, std::function<std::optional<QByteArray>()> readAgain)
{
    worker_.run([read = std::move(readAgain)] { return read(); },
                [this, name](const std::optional<QByteArray> &bytes) {
                    if (bytes)
                        importWorkspace(name, *bytes);
                });
}
