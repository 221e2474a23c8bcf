#pragma once

#include "platform/NotificationCenter.h"
#include "ui/desktop/AddRootFolders.h"

#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <vector>

class HiddenFileManager;
class LibraryIndexManager;
class MissingFileTracker;
class OverlayLayer;
class OverlayStatus;
class PopUpPresenter;
class RootRelocationFlow;
class RootRemoval;
class UserSettings;
struct SyncIssue;

// The content of the main window: the browser at the bottom and the screens, cards and
// dimmers stacked above it in a fixed depth order. Each card lies on a black dimmer that
// swallows clicks; a pop-up is always drawn above the sync-issue card, the workspace loading
// overlay above everything. It limits the window to 320–600 px wide and 600 px high.
class ContentView : public QWidget {
    Q_OBJECT
public:
    // The layers, by depth (higher is drawn above).
    enum class Layer {
        Browser = 0,
        Settings = 2,
        SyncProgress = 6,
        SyncIssue = 23,
        PopUp = 31,
        WorkspaceLoading = 50,
    };

    static constexpr int popUpAnimationMs = 150;
    static constexpr int syncIssueAnimationMs = 150;
    static constexpr int syncProgressAnimationMs = 150;
    static constexpr int workspaceLoadingAnimationMs = 200;
    static constexpr int settingsAnimationMs = 350;

    // With the shared missing-items tracker and hidden-items manager.
    ContentView(UserSettings &settings, PopUpPresenter &popUps, QWidget *parent = nullptr);
    ContentView(UserSettings &settings, MissingFileTracker &missingFiles, PopUpPresenter &popUps,
                HiddenFileManager &hiddenFiles, QWidget *parent = nullptr);
    // With the index manager given (tests); the others use the shared one.
    ContentView(UserSettings &settings, MissingFileTracker &missingFiles, PopUpPresenter &popUps,
                HiddenFileManager &hiddenFiles, LibraryIndexManager &indexManager, QWidget *parent = nullptr);
    ~ContentView() override;

    UserSettings &userSettings() const { return settings_; }
    // One per window; handed down to the browser and the toolbar.
    OverlayStatus &overlayStatus() const { return *overlayStatus_; }
    // Its queue of issues decides the sync-issue layer.
    MissingFileTracker &missingFiles() const { return missingFiles_; }
    // Used by the toolbar.
    HiddenFileManager &hiddenFiles() const { return hiddenFiles_; }

    // The layers whose content is shown or coming, bottom to top as drawn.
    QList<Layer> visibleLayers() const;
    QWidget *layerWidget(Layer layer) const;
    // The content of a layer (the pop-up card, the settings screen, ...), or null.
    QWidget *layerContent(Layer layer) const;

    // The settings screen in place of the browser; changed by the toolbar's settings button.
    bool showSettings() const { return showSettings_; }
    void setShowSettings(bool shown, bool animated = true);
    // The toolbar's settings button: opens the settings screen, or closes it and, when the
    // collections' roots changed meanwhile, brings the index up to date.
    void toggleSettings();
    // The card of the first queued sync issue; null while the queue is empty.
    void setSyncIssueCard(QWidget *card);
    // The workspace loading overlay shows while a workspace loads.
    void setWorkspaceLoading(bool loading);

    // Folders handed over by the browser ("AddPathsFromBrowser"); ignored while a collection is
    // being named.
    void handleAddPathsNotification(const Notification &notification);
    // Refuses the folders that must not become roots with one pop-up, adds the others to the
    // selected collection and starts indexing them, once a file thread looked at them: a folder
    // on a share that does not answer is added when it answers, or never.
    void addRootFolders(const QList<QUrl> &folders);
    // The sync-issue card's actions. None of them closes the card: only the tracker's queue does.
    // Checks the library again with every check on, whatever the sync settings say.
    void attemptResync();
    // Opens the folder that now holds a moved folder in the file manager.
    void revealInFileManager(const SyncIssue &issue);
    // The relocation dialog for the first queued issue when it is a missing folder.
    void locateMissingFolder();
    // "Remove from browser?" for the first queued issue.
    void confirmRemoveFromBrowser();
    // The relocation dialog for a missing root (also the tree row's menu).
    void relocateMissingFolder(const QString &path);
    // Takes the root out of every collection that holds it and has the index follow.
    void removeRootFromCollections(const QString &path);

    // A window became active: its toolbars can no longer be moved, floated or hidden.
    static void disableToolbarCustomization(QObject *window);

    QSize sizeHint() const override;

signals:
    void showSettingsChanged(bool shown);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    OverlayLayer *addLayer(Layer layer, bool dims, int transition, int durationMs);
    void updateSyncProgress();
    void updateSyncIssue();
    void updatePopUp();
    void addLookedFolders(const QList<AddRootFolders::LookedFolder> &folders, const std::optional<QUuid> &group);
    void startObserving();
    void stopObserving();

    UserSettings &settings_;
    OverlayStatus *overlayStatus_;
    MissingFileTracker &missingFiles_;
    PopUpPresenter &popUps_;
    HiddenFileManager &hiddenFiles_;
    LibraryIndexManager &indexManager_;
    QWidget *browser_;
    OverlayLayer *settingsLayer_;
    OverlayLayer *syncProgressLayer_;
    OverlayLayer *syncIssueLayer_;
    OverlayLayer *popUpLayer_;
    OverlayLayer *workspaceLoadingLayer_;
    bool showSettings_ = false;
    quint64 shownPopUpGeneration_ = 0;
    std::unique_ptr<RootRelocationFlow> relocation_;
    std::unique_ptr<RootRemoval> removal_;
    std::vector<ObserverToken> observers_;
    QList<QMetaObject::Connection> connections_;
};
