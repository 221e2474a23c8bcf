#pragma once

#include "platform/NotificationCenter.h"
#include "workspaces/EditKeeper.h"
#include "workspaces/GoneFiles.h"
#include "workspaces/LoadedState.h"
#include "workspaces/WorkspaceWorker.h"
#include "workspaces/WorkspaceFolder.h"
#include "workspaces/WorkspaceRegistry.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

class CacheIndexStore;
class Defaults;
class HiddenFileManager;
class HotkeyManager;
class MetadataOverrideStore;
class MissingFileTracker;
class PopUpPresenter;
class SyncSettings;
class TagStore;
class UserSettings;

// The user's workspaces: named, complete sets of stored state. The active one lives in the
// per-user defaults; each has a backup file "<UUID>.plim" in the "Workspaces" folder of the
// data directory, marked with the settings folder it belongs to and its name (WorkspaceFile);
// the list is kept in the defaults (WorkspaceRegistry). Switching saves the live state into the
// active file, loads the other file into the defaults, has every owner re-read its keys and asks
// for a rebuilt index. What a workspace file or an export holds is the state as the defaults
// hold it, less the per-file values of files gone from a folder that is still there: which those
// are is judged on the worker from what the index and the missing-items tracker hold, with a
// look on file threads at the mounts that answer (GoneFiles), so a share that stopped answering
// keeps its files' values and never holds the window; the worker waits for that look only as
// long as the mounts answer. A workspace file another settings folder owns (these settings
// copied with their list) is read but never written or deleted here: its entry gets a file of
// its own at its next write.
// Operations that replace the live state are guarded: none starts while one loads or while the
// index is being built.
// Thread rules: main thread only. Encoding the live state, writing and reading workspace files
// and export files, writing the defaults after an action, and reading the big stores' values
// out of a loaded workspace run on the manager's one worker (WorkspaceWorker), one job at a time
// in the order they were started; the window's thread takes a copy of the values (shared, not
// copied) and applies what the worker hands back, the defaults and the stores in one turn
// (LoadedState). A job that writes a workspace file ends before the defaults that follow it are
// changed (see switchTo): a new workspace's file is written before the registry lists it, and at
// start a listed file that is gone or unreadable, and a file of these settings that nothing
// lists, are dealt with and told (WorkspaceFileCheck). What the window's thread lets go of a
// replaced state is freed on the worker. When the application quits, an action the user
// confirmed that still waits for its delay runs at once, and every job handed to the worker
// ends, and what the window's thread does with its result is done, before the process may end
// (finishBeforeQuit), unless a job's write waits on a file that does not answer: the quit waits
// a few seconds only. An export's new file, in a folder of the user's, is remembered until it is in
// place, so that the next start removes it should the process end before (exportRecordsBeside).
class WorkspaceManager : public QObject {
    Q_OBJECT
public:
    // The keys of the defaults this store keeps its values under.
    static inline const QString &registryKey = WorkspaceRegistry::key;
    static inline const QString &activeIDKey = WorkspaceRegistry::activeIDKey;

    static inline const QString didLoadNotification = QStringLiteral("WorkspaceDidLoad");
    static inline const QString saveFailedMessage = QStringLiteral("Couldn\u2019t save the workspace file.");
    static inline const QString readAgainFailedMessage =
        QStringLiteral("Couldn\u2019t read the file again. Nothing was imported.");
    static constexpr int actionDelayMs = 250;
    static constexpr int loadFallbackMs = 12000;
    // How long the quit waits for a worker's file write that takes no step: one to a share that
    // stopped answering may never end (the file it replaces stays whole).
    static constexpr int quitWritePatienceMs = 5000;

    using Workspace = ::Workspace;

    // The owners that re-read their keys after a workspace action, in the order they do.
    struct Stores {
        UserSettings &settings;
        SyncSettings &syncSettings;
        HiddenFileManager &hiddenFiles;
        MetadataOverrideStore &overrides;
        TagStore &tags;
        HotkeyManager &hotkeys;
        MissingFileTracker &missingFiles;
    };

    // Reads the registry; on a first run (or a registry with no readable entry) the live state
    // becomes "Workspace 1". A registry that cannot be read in full is kept aside first (see
    // UnreadableData) and its readable entries stay listed. directory is where the workspace
    // files live (created 0700 when missing); the files written there are marked as the
    // defaults' settings folder's. The files are then checked on the worker (see checkFiles).
    // Once the application's event loop has ended, finishBeforeQuit runs.
    WorkspaceManager(Defaults &defaults, Stores stores, PopUpPresenter &popUps, QString directory,
                     QObject *parent = nullptr);
    ~WorkspaceManager() override;

    // The application's manager over the shared stores; created on first use.
    static WorkspaceManager &shared();
    // $XDG_DATA_HOME/PLIM Browser/Workspaces.
    static QString defaultDirectory();
    // Where the exports under way are remembered (SafeFile::Writer::rememberIn): beside the
    // folder of the workspace files, so that an export never makes that folder where it is gone.
    static QString exportRecordsBeside(const QString &directory);

    bool isLoading() const { return isLoading_; }
    bool indexBusy() const { return indexBusy_; }
    // Mirrored from the index manager: a full index or a sync runs.
    void setIndexBusy(bool busy) { indexBusy_ = busy; }
    bool isBusy() const { return isLoading_ || indexBusy_; }

    const QList<Workspace> &workspaces() const { return workspaces_; }
    QUuid activeID() const { return activeID_; }
    // The active workspace's name; empty when no entry has the active id.
    QString activeName() const;
    QString filePath(const QUuid &id) const;

    // The name as the name rule makes it (WorkspaceName), itself when no workspace has it, else
    // with " 2", " 3", ... appended (WorkspaceRegistry::uniqueName).
    QString uniqueName(const QString &base) const;

    // Hands a guarded action its outcome, at once or once its worker job is back.
    using Finish = std::function<void(bool)>;
    // Runs the action 0.25 s later, unless a workspace loads or the index is busy (then the busy
    // pop-up). An action that finishes with true has had the stores re-read (applyLoaded); the
    // load wait and the rebuild follow. One that finishes with false stops there. The manager
    // stays loading until the action has finished. Once the quit has begun the action runs at
    // once, and a refusal is said on standard error too.
    void performGuarded(std::function<void(Finish)> action);

    // The menu's operations. switchTo, createWorkspace and importWorkspace are guarded here.
    // Every name given goes by the name rule (WorkspaceName): a rename to a name of which
    // nothing is left changes nothing.
    void switchTo(const QUuid &id);
    void createWorkspace(const QString &name);
    // Saves the live state, copies it to a new workspace and makes that one active, on the
    // worker; done(success) runs on this thread afterwards. The copy is listed only once its file
    // is written. A workspace loaded in the meantime (a switch asked after the duplicate) stays
    // active: the copy is listed beside it.
    void duplicateWorkspace(const std::optional<QString> &name, std::function<void(bool)> done = {});
    void renameWorkspace(const QUuid &id, const QString &name);
    void deleteWorkspace(const QUuid &id);
    void importWorkspace(const QString &name, const QByteArray &backup);
    // An import of a file read again: readAgain runs on the worker, after the jobs started
    // before, and the bytes it hands back are imported (importWorkspace); when it hands back
    // nothing (the file is gone or no longer a workspace), nothing is imported and that is said
    // (readAgainFailedMessage, and on standard error). A quit that comes meanwhile still imports
    // them.
    void importWorkspaceFrom(const QString &name, std::function<std::optional<QByteArray>()> readAgain);

    // The workspaces' message pop-up: titled "Workspaces", with one "OK".
    static void showMessage(PopUpPresenter &popUps, const QString &message);

    // The index once loaded, or null while it loads; asked on this thread at each save, its
    // queries then run on the worker (GoneFiles::Held). Without it, no folder is known to the
    // index.
    void setHeldIndex(std::function<const CacheIndexStore *()> index) { heldIndex_ = std::move(index); }

    // Writes a backup of the live state to path on the worker; done(success) runs on this
    // thread afterwards. One export at a time: while one runs, another is refused (no done).
    void exportLiveState(const QString &path, std::function<void(bool)> done);
    bool isExporting() const { return isExporting_; }

    // Runs a guarded action that still waits for its delay, then waits for every job handed to
    // the worker and does what this thread does with its results, including the jobs those
    // start, then for what they leave to the worker (the defaults' writes, what is freed). From
    // then on a guarded action runs without its delay and no longer asks for a rebuilt index.
    // Called at quit, once the event loop has ended; holds this thread meanwhile, however long
    // the jobs compute, but not for a file write that takes no step for quitWritePatienceMs: its
    // job is then left to run (QuitDeadline::leftRunning), and what would follow it here is not
    // done.
    void finishBeforeQuit();

signals:
    void isLoadingChanged(bool loading);
    void workspacesChanged();
    // After every guarded action, once the stores re-read their keys: the index is to be
    // built again from scratch.
    void rebuildRequested();

private:
    void loadRegistry();
    void saveRegistry();
    // The workspace folder's names, and the files the edit keeper's writes mark, from the list
    // as it stands.
    void useNames();
    // At start, on the worker: the files against the list (WorkspaceFileCheck); what changed
    // is said in one pop-up.
    void checkFiles();
    // Runs the guarded action waiting for its delay, if any.
    void runDelayedAction();
    // What the application holds of the user's files now, for a save on the worker.
    GoneFiles::Held heldNow() const;
    // Worker side: encodes the values as a backup, less the per-file values of the files that are
    // gone (GoneFiles::find with held), marked with the name the folder lists for the
    // workspace whose file is at path, and writes it there, or in place of another settings
    // folder's file to one of these settings (WorkspaceFolder::writablePath); the path written,
    // nothing when it could not be.
    static std::optional<QString> saveValues(const WorkspaceFolder &directory, const QString &path, const QVariantMap &values,
                                             const GoneFiles::Held &held);
    // The workspace whose file is at listed has had its state written to another (saveValues):
    // its entry, and the active id when it is that one, take the written file's id from now on,
    // stored with the registry's next change (the action's own); a run that ends first leaves
    // the file for the next start to give back to its workspace (WorkspaceFileCheck).
    void keepWrittenFile(const QString &listed, const QString &written);
    // The edit keeper's write: into the folder as it stands now, its files marked with the names
    // listed now, judged with what is held now.
    static EditKeeper::Write writeInto(const WorkspaceFolder &directory, const GoneFiles::Held &held);
    // The edit keeper keeps the edits made while the file at path was saved, then `then`; its
    // writes judge with what is held when it begins.
    void keepEditsThen(const QString &path, QVariantMap saved, std::function<void(bool)> then);
    // Worker side: a workspace file's decoded backup, or nothing when it is missing or invalid
    // (an unreadable file is moved aside first), with what was wrong in problem.
    static std::optional<QVariantMap> readFile(const QString &path, QString &problem);
    // The pop-up saying that the workspace loaded blank, and why; nothing without a problem.
    void tellLoadedBlank(const QUuid &id, const QString &problem);
    // The defaults take the state, every store re-reads its keys (settings, sync settings,
    // hidden items, overrides, tags, hotkeys), then the defaults are written on the worker. The
    // caller holds a Defaults::Batch over it and the registry's change, so that even at quit,
    // where each change is written at once, the file takes them in one write.
    void applyLoaded(LoadedState &state);
    // Whether the defaults hold what the worker read for the stores: a write the defaults held
    // back (Defaults::markUnreadable) leaves them an older value.
    bool holdsWhatWasRead(const LoadedState &state) const;
    // The defaults file written on the worker, after the jobs started before.
    void writeDefaultsSoon();
    // After a guarded action that loaded a state: the missing items are forgotten, the load
    // wait begins and the index is rebuilt.
    void reloadAllStores();
    void beginLoadWait();
    void finishLoading();
    void setLoading(bool loading);
    qsizetype indexOf(const QUuid &id) const;

    Defaults &defaults_;
    Stores stores_;
    PopUpPresenter &popUps_;
    WorkspaceFolder directory_;
    bool isLoading_ = false;
    bool indexBusy_ = false;
    QList<Workspace> workspaces_;
    QUuid activeID_;
    ObserverToken loadToken_;
    quint64 loadGeneration_ = 0;
    // Counts the states the defaults took (applyLoaded).
    quint64 stateGeneration_ = 0;
    std::function<const CacheIndexStore *()> heldIndex_;
    bool isExporting_ = false;
    bool quitting_ = false;
    // The guarded action accepted and waiting for its delay.
    std::function<void(Finish)> delayedAction_;
    QTimer actionDelay_;
    // What was edited while the workspace being left was saved, written into its file; its
    // writes run on worker_.
    EditKeeper editKeeper_;
    // Last: destroyed first, it waits for the jobs started, whose results then go nowhere.
    WorkspaceWorker worker_;
};
