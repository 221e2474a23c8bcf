#include "workspaces/WorkspaceManager.h"

#include "audition/HotkeyManager.h"
#include "library/annotations/MetadataOverrideStore.h"
#include "library/annotations/TagStore.h"
#include "platform/AppPaths.h"
#include "platform/Logging.h"
#include "platform/Defaults.h"
#include "platform/PropertyList.h"
#include "platform/QuitDeadline.h"
#include "platform/SafeFile.h"
#include "settings/SyncSettings.h"
#include "settings/UserSettings.h"
#include "ui/AppPopUpView.h"
#include "ui/Palette.h"
#include "ui/PopUpPresenter.h"
#include "upkeep/HiddenFileManager.h"
#include "upkeep/MissingFileTracker.h"
#include "workspaces/AppBackup.h"
#include "workspaces/SameStoredValue.h"
#include "workspaces/WorkspaceFile.h"
#include "workspaces/WorkspaceFileCheck.h"
#include "workspaces/WorkspaceName.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <memory>

#include <sys/stat.h>

namespace {

const QString kStopAudio = QStringLiteral("stopAudioNotification");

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
    , directory_(std::move(directory), WorkspaceFile::settingsFolderOf(defaults.filePath()))
    , activeID_(QUuid::createUuid())
    , editKeeper_(worker_, [this] { return defaults_.dictionaryRepresentation(); }, writeInto(directory_, {}))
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

QString WorkspaceManager::exportRecordsBeside(const QString &directory)
{
    return QFileInfo(directory).absolutePath() + QStringLiteral("/Exports under way");
}

QString WorkspaceManager::activeName() const
{
    const qsizetype index = indexOf(activeID_);
    return index < 0 ? QString() : workspaces_[index].name;
}

QString WorkspaceManager::filePath(const QUuid &id) const
{
    return directory_.filePath(id);
}

qsizetype WorkspaceManager::indexOf(const QUuid &id) const
{
    return WorkspaceRegistry::indexOf(workspaces_, id);
}

QString WorkspaceManager::uniqueName(const QString &base) const
{
    return WorkspaceRegistry::uniqueName(workspaces_, base);
}

// ---- Registry ------------------------------------------------------------------------------

void WorkspaceManager::loadRegistry()
{
    WorkspaceRegistry::Stored stored = WorkspaceRegistry::read(defaults_);
    if (stored.workspaces.isEmpty()) {
        workspaces_ = {{QUuid::createUuid(), QStringLiteral("Workspace 1")}};
        activeID_ = workspaces_.first().id;
        // Listed on disk before its file is written (see flushRegistryBeforeWriting): a registry
        // held back lists nothing new, and the file waits for the next save.
        saveRegistry();
        if (defaults_.isHeldBack(registryKey))
            return;
        worker_.start([&defaults = defaults_, directory = directory_, path = filePath(activeID_),
                       values = defaults_.dictionaryRepresentation(), held = heldNow()] {
            flushRegistryBeforeWriting(defaults, path);
            if (!saveValues(directory, path, values, held))
                qCWarning(lcWorkspaces).noquote() << QStringLiteral("Error saving the first workspace: ") + path;
        });
        return;
    }
    workspaces_ = std::move(stored.workspaces);
    activeID_ = stored.active;
    useNames();
    if (stored.differs)
        saveRegistry();
}

void WorkspaceManager::saveRegistry()
{
    const Defaults::Batch oneWrite(defaults_);
    WorkspaceRegistry::write(defaults_, workspaces_, activeID_);
    useNames();
    emit workspacesChanged();
}

void WorkspaceManager::useNames()
{
    directory_.setNames(workspaces_);
    editKeeper_.setWrite(writeInto(directory_, heldNow()));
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

bool writeFileIn(const WorkspaceFolder &directory, const QString &path, const QByteArray &bytes)
{
    if (!ensureDirectoryAt(directory.path()))
        return false;
    if (const std::optional<SafeFile::Error> error = SafeFile::write(path, bytes)) {
        qCWarning(lcWorkspaces).noquote() << QStringLiteral("Error writing workspace file %1: %2").arg(path, error->message);
        return false;
    }
    return true;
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
    // A job whose file does not answer is left running, and the process ends without it.
    if (!worker_.finishAll(std::chrono::milliseconds(quitWritePatienceMs)))
        QuitDeadline::leftRunning();
}

EditKeeper::Write WorkspaceManager::writeInto(const WorkspaceFolder &directory, const GoneFiles::Held &held)
{
    return [directory, held](const QString &path, const QVariantMap &values) {
        return saveValues(directory, path, values, held).has_value();
    };
}

void WorkspaceManager::keepEditsThen(const QString &path, QVariantMap saved, std::function<void(bool)> then)
{
    editKeeper_.setWrite(writeInto(directory_, heldNow()));
    editKeeper_.keepEditsThen(path, std::move(saved), std::move(then));
}

GoneFiles::Held WorkspaceManager::heldNow() const
{
    return {heldIndex_ ? heldIndex_() : nullptr, stores_.missingFiles.missingPaths()};
}

std::optional<QString> WorkspaceManager::saveValues(const WorkspaceFolder &directory, const QString &path, const QVariantMap &values,
                                                    const GoneFiles::Held &held)
{
    const std::optional<QByteArray> backup =
        WorkspaceFile::encode(AppBackup::backupValues(values, GoneFiles::find(values, held)), directory.markFor(path));
    if (!backup) {
        qCWarning(lcWorkspaces).noquote() << QStringLiteral("Error saving the workspace: the settings cannot be written as a backup");
        return std::nullopt;
    }
    const QString written = directory.writablePath(path);
    if (!writeFileIn(directory, written, *backup))
        return std::nullopt;
    return written;
}

void WorkspaceManager::keepWrittenFile(const QString &listed, const QString &written)
{
    const QUuid from = WorkspaceFolder::idOf(QFileInfo(listed).fileName());
    const qsizetype index = indexOf(from);
    // Taken already, by an earlier job for the same workspace.
    if (written == listed || index < 0)
        return;
    qCWarning(lcWorkspaces).noquote()
        << QStringLiteral("Workspace file %1 belongs to another settings folder: \"%2\" is kept in %3 from now on")
               .arg(listed, workspaces_[index].name, written);
    workspaces_[index].id = WorkspaceFolder::idOf(QFileInfo(written).fileName());
    if (activeID_ == from)
        activeID_ = workspaces_[index].id;
    // The action's own change of the registry stores it, in the one write that follows: at
    // quit, where each change is written at once, a write here would be a second one.
    useNames();
}

void WorkspaceManager::exportLiveState(const QString &path, std::function<void(bool)> done)
{
    if (isExporting_)
        return;
    isExporting_ = true;
    worker_.run(
        [path, records = exportRecordsBeside(directory_.path()), values = defaults_.dictionaryRepresentation(), held = heldNow()] {
            const std::optional<QByteArray> backup = AppBackup::makeBackupData(values, GoneFiles::find(values, held));
            if (!backup) {
                qCWarning(lcWorkspaces).noquote() << QStringLiteral("Error exporting the workspace: the settings cannot be written as a backup");
                return false;
            }
            // The user's folder: should the process be killed meanwhile, the next start removes
            // the new file left there.
            if (const std::optional<SafeFile::Error> error = SafeFile::write(path, *backup, records)) {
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
    const std::optional<QString> aside = WorkspaceFile::setAside(path);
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
    showMessage(popUps_,
                QStringLiteral("\u201C%1\u201D starts blank: %2.").arg(AppPopUpView::messageName(workspaces_[index].name), problem));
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
    // Once the stores have written back what they re-read: one write takes it all.
    if (state.change != LoadedState::Change::unchanged)
        writeDefaultsSoon();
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

void WorkspaceManager::checkFiles()
{
    QList<QUuid> listed;
    for (const Workspace &workspace : std::as_const(workspaces_))
        listed.append(workspace.id);
    worker_.run([directory = directory_, listed, active = activeID_] { return WorkspaceFileCheck::find(directory, listed, active); },
             [this](const WorkspaceFileCheck::Found &found) {
                 const QList<Workspace> before = workspaces_;
                 const QStringList said = WorkspaceFileCheck::apply(found, workspaces_, activeID_, directory_);
                 if (workspaces_ != before)
                     saveRegistry();
                 if (!said.isEmpty())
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
    // An earlier load's wait, its fallback among it, never ends this action's loading.
    loadToken_.reset();
    ++loadGeneration_;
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
            // The file the live state went to.
            std::optional<QString> saved;
            LoadedState state;
            QString problem;
        };
        worker_.run(
            [directory = directory_, live = filePath(activeID_), target = filePath(id),
             values = defaults_.dictionaryRepresentation(), held = heldNow()] {
                Switched switched;
                switched.saved = saveValues(directory, live, values, held);
                if (switched.saved)
                    switched.state = LoadedState::read(values, readFile(target, switched.problem));
                return switched;
            },
            [this, id, live = filePath(activeID_), finish](Switched switched) {
                if (!switched.saved) {
                    showMessage(popUps_, saveFailedMessage);
                    return finish(false);
                }
                keepWrittenFile(live, *switched.saved);
                auto loaded = std::make_shared<LoadedState>(std::move(switched.state));
                keepEditsThen(*switched.saved, loaded->live, [this, id, loaded, problem = switched.problem, finish](bool saved) {
                    if (!saved)
                        showMessage(popUps_, saveFailedMessage);
                    if (!saved || indexOf(id) < 0) {
                        worker_.free(std::move(*loaded));
                        return finish(false);
                    }
                    const Defaults::Batch oneWrite(defaults_);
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
            std::optional<QString> saved;
            LoadedState state;
        };
        worker_.run(
            [directory = directory_, live = filePath(activeID_), values = defaults_.dictionaryRepresentation(), held = heldNow()] {
                Created created;
                created.saved = saveValues(directory, live, values, held);
                if (created.saved)
                    created.state = LoadedState::read(values, std::nullopt);
                return created;
            },
            [this, name, live = filePath(activeID_), finish](Created created) {
                if (!created.saved) {
                    showMessage(popUps_, saveFailedMessage);
                    return finish(false);
                }
                keepWrittenFile(live, *created.saved);
                auto loaded = std::make_shared<LoadedState>(std::move(created.state));
                keepEditsThen(*created.saved, loaded->live, [this, name, loaded, finish](bool saved) {
                    if (!saved) {
                        showMessage(popUps_, saveFailedMessage);
                        worker_.free(std::move(*loaded));
                        return finish(false);
                    }
                    const Defaults::Batch oneWrite(defaults_);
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
// a file that the next start lists under the name asked for (checkFiles), never a listed copy
// without its state. The copy
// becomes active only when no other state was loaded meanwhile: a switch asked after the
// duplicate wins.
void WorkspaceManager::duplicateWorkspace(const std::optional<QString> &name, std::function<void(bool)> done)
{
    const QString base = name.value_or(activeName() + QStringLiteral(" copy"));
    const quint64 generation = stateGeneration_;
    const QUuid id = QUuid::createUuid();
    // The copy must hold the live state, so a failed save fails the duplicate.
    worker_.run(
        [directory = directory_, live = filePath(activeID_), copy = filePath(id), copyName = uniqueName(base),
         values = defaults_.dictionaryRepresentation(), held = heldNow()] {
            // Each file carries its own name: the copy's is the one asked for, should it be found
            // unlisted at the next start.
            const std::optional<QList<QByteArray>> files = WorkspaceFile::encodeNamed(
                AppBackup::backupValues(values, GoneFiles::find(values, held)), directory.settings(), {directory.markFor(live).name, copyName});
            if (!files) {
                qCWarning(lcWorkspaces).noquote() << QStringLiteral("Error saving the workspace: the settings cannot be written as a backup");
                return std::optional<QString>();
            }
            const QString saved = directory.writablePath(live);
            if (!writeFileIn(directory, saved, files->first()) || !writeFileIn(directory, copy, files->last()))
                return std::optional<QString>();
            return std::optional(saved);
        },
        [this, id, base, generation, live = filePath(activeID_), done = std::move(done)](const std::optional<QString> &saved) {
            const bool written = saved.has_value();
            if (written) {
                keepWrittenFile(live, *saved);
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
    const QString cleaned = WorkspaceName::cleaned(name);
    const qsizetype index = indexOf(id);
    if (cleaned.isEmpty() || index < 0)
        return;
    workspaces_[index].name = cleaned;
    saveRegistry();
}

void WorkspaceManager::deleteWorkspace(const QUuid &id)
{
    const qsizetype index = indexOf(id);
    if (workspaces_.size() < 2 || index < 0)
        return;
    if (id != activeID_) {
        workspaces_.removeAt(index);
        saveRegistry();
        worker_.start([path = filePath(id), settings = directory_.settings()] { WorkspaceFile::removeOwn(path, settings); });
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
            [removed = filePath(id), settings = directory_.settings(), target = filePath(next),
             values = defaults_.dictionaryRepresentation()] {
                WorkspaceFile::removeOwn(removed, settings);
                Loaded loaded;
                loaded.state = LoadedState::read(values, readFile(target, loaded.problem));
                return loaded;
            },
            [this, id, next, finish](Loaded loaded) {
                const Defaults::Batch oneWrite(defaults_);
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
            std::optional<QString> saved;
            LoadedState state;
        };
        worker_.run(
            [directory = directory_, live = filePath(activeID_), path = filePath(id), backup,
             mark = directory_.markNamed(uniqueName(name)), values = defaults_.dictionaryRepresentation(), held = heldNow()] {
                Imported imported;
                imported.saved = saveValues(directory, live, values, held);
                if (!imported.saved)
                    return imported;
                // Marked as these settings' under the name given: whatever mark the bytes carried
                // was another's or none.
                writeFileIn(directory, path, WorkspaceFile::remark(backup, mark).value_or(backup));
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
                keepWrittenFile(live, *imported.saved);
                auto loaded = std::make_shared<LoadedState>(std::move(imported.state));
                keepEditsThen(*imported.saved, loaded->live, [this, id, name, loaded, finish](bool saved) {
                    if (!saved) {
                        showMessage(popUps_, saveFailedMessage);
                        worker_.free(std::move(*loaded));
                        // Left behind, the file would be listed at the next start as recovered.
                        worker_.start([path = filePath(id)] { QFile::remove(path); });
                        return finish(false);
                    }
                    const Defaults::Batch oneWrite(defaults_);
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
                        return importWorkspace(name, *bytes);
                    qCWarning(lcWorkspaces).noquote()
                        << QStringLiteral("The file to import as \"%1\" could not be read again: nothing was imported").arg(name);
                    showMessage(popUps_, readAgainFailedMessage);
                });
}
