#pragma once

#include "platform/NotificationCenter.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <functional>
#include <optional>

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
// data directory. Switching saves the live state into the active file, loads the other file
// into the defaults, has every owner re-read its keys and asks for a rebuilt index.
// Operations that replace the live state are guarded: none starts while one loads or while the
// index is being built. Main thread only.
class WorkspaceManager : public QObject {
    Q_OBJECT
public:
    static inline const QString didLoadNotification = QStringLiteral("WorkspaceDidLoad");
    static inline const QString saveFailedMessage = QStringLiteral("Couldn\u2019t save the workspace file.");
    static constexpr int actionDelayMs = 250;
    static constexpr int loadFallbackMs = 12000;

    struct Workspace {
        QUuid id;
        QString name;
        friend bool operator==(const Workspace &, const Workspace &) = default;
    };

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
    // UnreadableData) and its readable entries stay listed. directory is where the workspace files live (created 0700 when missing).
    WorkspaceManager(Defaults &defaults, Stores stores, PopUpPresenter &popUps, QString directory,
                     QObject *parent = nullptr);
    ~WorkspaceManager() override;

    // The application's manager over the shared stores; created on first use.
    static WorkspaceManager &shared();
    // $XDG_DATA_HOME/PLIM Browser/Workspaces.
    static QString defaultDirectory();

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

    // The name itself when no workspace has it, else the name with " 2", " 3", ... appended.
    QString uniqueName(const QString &base) const;

    // Runs the action 0.25 s later, then has every store re-read, unless a workspace loads or
    // the index is busy (then the busy pop-up). An action that returns false stops there.
    void performGuarded(std::function<bool()> action);

    // The menu's operations. switchTo, createWorkspace and importWorkspace are guarded here.
    void switchTo(const QUuid &id);
    void createWorkspace(const QString &name);
    bool duplicateWorkspace(const std::optional<QString> &name);
    void renameWorkspace(const QUuid &id, const QString &name);
    void deleteWorkspace(const QUuid &id);
    void importWorkspace(const QString &name, const QByteArray &backup);

    // The workspaces' message pop-up: titled "Workspaces", with one "OK".
    static void showMessage(PopUpPresenter &popUps, const QString &message);

    // Writes the live state into the active workspace's file; false when it could not.
    bool saveLiveState();
    // A backup of the live state (what an export writes); nothing when it cannot be built.
    std::optional<QByteArray> liveBackup() const;
    // Writes a backup of the live state to path; done(success) runs afterwards.
    void exportLiveState(const QString &path, std::function<void(bool)> done);
    bool isExporting() const { return false; }

signals:
    void isLoadingChanged(bool loading);
    void workspacesChanged();
    // After every guarded action, once the stores re-read their keys: the index is to be
    // built again from scratch.
    void rebuildRequested();

private:
    void loadRegistry();
    void keepUnreadableRegistry(const QVariant &stored, const QString &problem);
    void saveRegistry();
    // Appends the workspace to the registry and writes the defaults now, ahead of its file.
    void listBeforeWriting(const Workspace &workspace);
    bool ensureDirectory() const;
    bool writeFile(const QString &path, const QByteArray &bytes) const;
    // Loads a workspace's file into the defaults, or starts blank when it is missing or invalid
    // (an unreadable file is moved aside first).
    void loadFile(const QUuid &id);
    void reloadAllStores();
    void beginLoadWait();
    void finishLoading();
    void setLoading(bool loading);
    qsizetype indexOf(const QUuid &id) const;

    Defaults &defaults_;
    Stores stores_;
    PopUpPresenter &popUps_;
    QString directory_;
    bool isLoading_ = false;
    bool indexBusy_ = false;
    QList<Workspace> workspaces_;
    QUuid activeID_;
    ObserverToken loadToken_;
    quint64 loadGeneration_ = 0;
};
