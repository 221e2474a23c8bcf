/*
 * Stacks the browser and five overlay layers in one widget and decides which of them are up.
 * Signals from the settings, the pop-up presenter and the missing-items tracker lead to the update
 * functions, which compare the wanted state with the layer's own and present or dismiss it. Work
 * on roots goes through two helpers, RootRelocationFlow and RootRemoval, which reach the index
 * manager through hooks filled in by the constructor. New folders take a detour over a file thread
 * and come back to the main thread before the settings change. Notifications and focus changes are
 * followed only while the view is shown.
 */
#include "app/ContentView.h"

#include "ui/desktop/AddRootFolders.h"
#include "ui/AppPopUpView.h"
#include "browser/screen/views/BrowserView.h"
#include "library/store/CacheIndexStore.h"
#include "app/SettingsView.h"
#include "app/ToolbarModel.h"
#include "app/WorkspaceLoadingOverlay.h"
#include "ui/desktop/FileManagerReveal.h"
#include "upkeep/HiddenFileManager.h"
#include "indexing/LibraryIndexManager.h"
#include "app/MainWindow.h"
#include "upkeep/MissingFileTracker.h"
#include "app/OverlayLayer.h"
#include "ui/OverlayKeyGuard.h"
#include "ui/OverlayStatus.h"
#include "ui/PopUpPresenter.h"
#include "upkeep/views/RelocateFolderDialog.h"
#include "platform/FileThreads.h"
#include "upkeep/RootRelocationFlow.h"
#include "upkeep/RootRemoval.h"
#include "upkeep/views/SyncIssueCard.h"
#include "app/SyncCancelledPopUp.h"
#include "browser/screen/overlays/SyncPopUp.h"
#include "settings/UserSettings.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <algorithm>

// The shorter constructors fill in the shared objects and delegate, so that all the setup stays in
// the last one.
ContentView::ContentView(UserSettings &settings, PopUpPresenter &popUps, QWidget *parent)
    : ContentView(settings, MissingFileTracker::shared(), popUps, HiddenFileManager::shared(), parent)
{
}

ContentView::ContentView(UserSettings &settings, MissingFileTracker &missingFiles, PopUpPresenter &popUps,
                         HiddenFileManager &hiddenFiles, QWidget *parent)
    : ContentView(settings, missingFiles, popUps, hiddenFiles, LibraryIndexManager::shared(), parent)
{
}

// The order matters: the overlay status exists before the screens that hold a reference to it, the
// layers before the signals that lead to them, and the current state is read last.
ContentView::ContentView(UserSettings &settings, MissingFileTracker &missingFiles, PopUpPresenter &popUps,
                         HiddenFileManager &hiddenFiles, LibraryIndexManager &indexManager, QWidget *parent)
    : QWidget(parent)
    , settings_(settings)
    , overlayStatus_(new OverlayStatus(this))
    , missingFiles_(missingFiles)
    , popUps_(popUps)
    , hiddenFiles_(hiddenFiles)
    , indexManager_(indexManager)
{
    setMinimumSize(MainWindow::windowMinWidth, MainWindow::windowMinHeight);
    setMaximumWidth(MainWindow::windowMaxWidth);

    // Created bottom to top, so that the siblings' stacking order is the depth order.
    auto *browser = new BrowserView(settings_, *overlayStatus_, indexManager_, this);
    // The lambda is handed over before relocation_ exists; it reads the member only when called,
    // which must not happen until the constructor has set it.
    browser->setRowMenuHooks(popUps_, [this](const QString &path) { relocateMissingFolder(path); });
    browser_ = browser;

    using T = OverlayLayer::Transition;
    settingsLayer_ = addLayer(Layer::Settings, false, int(T::SlideFromTrailing), settingsAnimationMs);
    // Built once and kept for the life of the view, unlike the cards; setShowSettings therefore
    // calls appear() on the screen at each opening.
    settingsLayer_->setContent(new SettingsView(settings_, indexManager_.syncSettings(), popUps_, indexManager_),
                               OverlayLayer::Placement::Fill);

    // The next three layers start empty. Their content is made when it is needed and dropped again
    // in the dismissed handlers below.
    syncProgressLayer_ = addLayer(Layer::SyncProgress, true, int(T::ScaleFade), syncProgressAnimationMs);
    syncIssueLayer_ = addLayer(Layer::SyncIssue, true, int(T::ScaleFade), syncIssueAnimationMs);
    popUpLayer_ = addLayer(Layer::PopUp, true, int(T::ScaleFade), popUpAnimationMs);
    workspaceLoadingLayer_ = addLayer(Layer::WorkspaceLoading, false, int(T::Fade), workspaceLoadingAnimationMs);
    workspaceLoadingLayer_->setContent(new WorkspaceLoadingOverlay(indexManager_, settings_),
                                       OverlayLayer::Placement::Fill);
    // The settings screen, the sync-issue card and the pop-ups take the keys from what they cover.
    for (QWidget *layer : {static_cast<QWidget *>(settingsLayer_), static_cast<QWidget *>(syncIssueLayer_),
                           static_cast<QWidget *>(popUpLayer_)})
        OverlayKeyGuard::shared().addOverlay(layer);

    // Two signals, because the progress card depends on two things: a running sync and at least
    // one root path.
    connect(&settings_, &UserSettings::isSyncingChanged, this, &ContentView::updateSyncProgress);
    connect(&settings_, &UserSettings::bookmarksChanged, this, &ContentView::updateSyncProgress);
    connect(&popUps_, &PopUpPresenter::configChanged, this, &ContentView::updatePopUp);
    connect(&missingFiles_, &MissingFileTracker::promptQueueChanged, this, &ContentView::updateSyncIssue);
    connect(&indexManager_, &LibraryIndexManager::syncCancelled, this, [this](const QStringList &names) {
        syncCancelledPopUp(names, popUps_, [this] { indexManager_.requestSync(settings_); });
    });
    // A pop-up that arrived while the last one was leaving was put off by updatePopUp, and this is
    // where it gets its turn. Without the second call it would stay queued and unseen.
    connect(popUpLayer_, &OverlayLayer::dismissed, this, [this] {
        if (popUps_.isShowing())
            updatePopUp();
        else
            popUpLayer_->setContent(nullptr, OverlayLayer::Placement::Centre);
    });
    // The next sync then gets a new SyncPopUp, as updateSyncProgress builds one only for an empty
    // layer.
    connect(syncProgressLayer_, &OverlayLayer::dismissed, this, [this] {
        syncProgressLayer_->setContent(nullptr, OverlayLayer::Placement::Centre);
    });
    connect(syncIssueLayer_, &OverlayLayer::dismissed, this, [this] {
        syncIssueLayer_->setContent(nullptr, OverlayLayer::Placement::Centre);
    });

    RootRelocationFlow::Hooks relocation;
    relocation.runPanel = [this](const RootRelocationFlow::PanelRequest &request) {
        return RelocateFolderDialog::run(request, window());
    };
    relocation.rootsSharingParent = [this](const QString &path) {
        return indexManager_.rootsSharingParent(path, settings_);
    };
    relocation.containsAudioFiles = [this](const QUrl &folder, std::function<void(bool)> answer) {
        indexManager_.probeAudioContent(folder, this, std::move(answer));
    };
    // The answer can come in two ways. Started means that it follows through the callback; any
    // other result is the answer already and is passed on at once. Either way it reaches the flow
    // as one of its own outcomes.
    relocation.relocateRoot = [this](const QString &path, const QUrl &folder, const RootRelocationFlow::Scope &scope,
                                     std::function<void(RootRelocationFlow::Outcome)> done) {
        using Result = LibraryIndexManager::RelocationResult;
        // Whatever is neither a success nor an empty search counts as Unchanged, and so would a
        // result added to the enum later.
        const auto outcome = [](Result result) {
            switch (result) {
            case Result::Relocated: return RootRelocationFlow::Outcome::Relocated;
            case Result::FoundNothing: return RootRelocationFlow::Outcome::FoundNothing;
            default: return RootRelocationFlow::Outcome::Unchanged;
            }
        };
        // The relocation may end after the view has gone, and the flow that waits for the answer
        // with it; the guarded pointer then drops the answer.
        QPointer<ContentView> self(this);
        const Result started = indexManager_.relocateRoot(
            path, folder, settings_, LibraryIndexManager::RelocationScope{scope.oldPath, scope.newURL},
            [self, done, outcome](Result result) {
                if (self)
                    done(outcome(result));
            });
        if (started != Result::Started)
            done(outcome(started));
    };
    relocation_ = std::make_unique<RootRelocationFlow>(std::move(relocation), popUps_, missingFiles_);

    RootRemoval::Hooks removal;
    // Joins the groups in their order and keeps duplicates: the groups {A, B} and {A} give A, B,
    // A.
    removal.indexedRoots = [this] {
        QStringList roots;
        for (const QStringList &group : indexManager_.cachedRootsByGroup())
            roots.append(group);
        return roots;
    };
    removal.removeRootEverywhere = [this](const QString &path) { indexManager_.removeRootEverywhere(path); };
    // With fresh data a sync is enough; otherwise the index is rebuilt. addLookedFolders makes the
    // same choice.
    removal.resyncAfterRootChange = [this] {
        if (indexManager_.hasFreshData())
            indexManager_.syncLibrary(settings_, true, true);
        else
            indexManager_.rebuildIndex(settings_, true);
    };
    removal.reindexFiles = [this](const QString &path) { indexManager_.reindexFiles(path); };
    removal.reindexFolders = [this](const QString &path) { indexManager_.reindexFolders(path); };
    removal_ = std::make_unique<RootRemoval>(std::move(removal), settings_, missingFiles_, popUps_);

    // The signals report only later changes, so a sync, pop-up or issue that is already there has
    // to be picked up once by hand.
    updateSyncProgress();
    updatePopUp();
    if (!missingFiles_.promptQueue().isEmpty())
        updateSyncIssue();
}

// Once the loop has run, browser_ and the layer pointers dangle, while relocation_ and removal_
// are released only after this body. Nothing that runs from then on may touch a layer.
ContentView::~ContentView()
{
    stopObserving();
    // The screens and layers read the overlay status until they are gone: they go before it,
    // which as the first child would otherwise be deleted first.
    while (QWidget *child = findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        delete child;
}

// A new child goes on top of its siblings, so the order of the calls sets the depth. The
// transition travels as an int because the header only forward-declares OverlayLayer and cannot
// name its nested enum.
OverlayLayer *ContentView::addLayer(Layer layer, bool dims, int transition, int durationMs)
{
    return new OverlayLayer(int(layer), dims, OverlayLayer::Transition(transition), durationMs, this);
}

QSize ContentView::sizeHint() const
{
    return {MainWindow::windowIdealWidth, MainWindow::windowMinHeight};
}

// No layout is involved: every layer covers the whole view. A new layer has to join this list, or
// it keeps its initial geometry.
void ContentView::resizeEvent(QResizeEvent *)
{
    browser_->setGeometry(rect());
    for (OverlayLayer *layer : {settingsLayer_, syncProgressLayer_, syncIssueLayer_, popUpLayer_, workspaceLoadingLayer_})
        layer->setGeometry(rect());
}

// The final return is reached only by a value outside the enum.
QWidget *ContentView::layerWidget(Layer layer) const
{
    switch (layer) {
    case Layer::Browser: return browser_;
    case Layer::Settings: return settingsLayer_;
    case Layer::SyncProgress: return syncProgressLayer_;
    case Layer::SyncIssue: return syncIssueLayer_;
    case Layer::PopUp: return popUpLayer_;
    case Layer::WorkspaceLoading: return workspaceLoadingLayer_;
    }
    return nullptr;
}

// The browser is a plain widget and has to be handled first; the cast holds because every other
// layer is an OverlayLayer.
QWidget *ContentView::layerContent(Layer layer) const
{
    if (layer == Layer::Browser)
        return browser_;
    return static_cast<OverlayLayer *>(layerWidget(layer))->content();
}

// Reads the order from the list of children, which Qt keeps in stacking order, and not from the
// enum values. The result is thus what is really drawn: with one pop-up over the browser it is
// Browser, PopUp.
QList<ContentView::Layer> ContentView::visibleLayers() const
{
    static const QList<Layer> all = {Layer::Browser, Layer::Settings,  Layer::SyncProgress,
                                     Layer::SyncIssue, Layer::PopUp, Layer::WorkspaceLoading};
    QList<std::pair<qsizetype, Layer>> stacked;
    const QObjectList stack = children();
    for (Layer layer : all) {
        QWidget *widget = layerWidget(layer);
        const auto *overlay = qobject_cast<OverlayLayer *>(widget);
        // isHidden() is false also for a child whose window is not on screen yet, so the answer
        // does not depend on the window being shown. An overlay must be presented as well, which
        // leaves out one that is on its way out.
        if (widget->isHidden() || (overlay && !overlay->isPresented()))
            continue;
        stacked.append({stack.indexOf(widget), layer});
    }
    std::sort(stacked.begin(), stacked.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<Layer> result;
    for (const auto &entry : stacked)
        result.append(entry.second);
    return result;
}

// Only a real opening calls appear(), but showSettingsChanged is emitted on every call, even when
// nothing changed. Closing leaves the browser marked as hidden; toggleSettings is what clears that
// mark.
void ContentView::setShowSettings(bool shown, bool animated)
{
    if (shown && !showSettings_) {
        if (auto *screen = qobject_cast<SettingsView *>(settingsLayer_->content()))
            screen->appear();
    }
    showSettings_ = shown;
    settingsLayer_->present(shown, animated);
    // The settings screen takes the keyboard from the browser as it comes on screen; the
    // toolbar's settings button hands it back when it closes the screen.
    if (shown)
        overlayStatus_->setIsBrowserHidden(true);
    emit showSettingsChanged(shown);
}

void ContentView::toggleSettings()
{
    if (!showSettings_) {
        overlayStatus_->setIsBrowserHidden(true);
        setShowSettings(true);
        return;
    }
    overlayStatus_->setIsBrowserHidden(false);
    // The choice rests on whether the collections are synced, whether there is index data and how
    // old the cache is, measured in UTC.
    switch (ToolbarModel::closeSettingsAction(settings_.isSynced(), indexManager_.hasData(), indexManager_.lastCacheUpdate(),
                                              QDateTime::currentDateTimeUtc())) {
    case ToolbarModel::CloseAction::none:
        break;
    case ToolbarModel::CloseAction::sync:
        indexManager_.syncLibrary(settings_, true, true);
        break;
    case ToolbarModel::CloseAction::rebuild:
        // Put off to the next turn of the event loop, so that the screen is told to close before
        // the rebuild begins. A sync, in contrast, starts right here.
        QTimer::singleShot(0, this, [this] { indexManager_.rebuildIndex(settings_, true); });
        break;
    }
    setShowSettings(false);
}

void ContentView::setSyncIssueCard(QWidget *card)
{
    if (card) {
        syncIssueLayer_->setContent(card, OverlayLayer::Placement::Centre);
        syncIssueLayer_->present(true);
    } else {
        // The card stays in the layer while it leaves; the dismissed handler takes it out.
        syncIssueLayer_->present(false);
    }
}

void ContentView::setWorkspaceLoading(bool loading)
{
    if (loading) {
        // Comes before the layer is presented, and again on each call with true, even if the
        // overlay is already up.
        if (auto *overlay = qobject_cast<WorkspaceLoadingOverlay *>(workspaceLoadingLayer_->content()))
            overlay->beginLoad();
    }
    workspaceLoadingLayer_->present(loading);
}

void ContentView::updateSyncProgress()
{
    const bool shown = settings_.isSyncing() && settings_.hasAnyRootPaths();
    // Both signals may fire without changing the outcome; the layer is then left alone.
    if (shown == syncProgressLayer_->isPresented())
        return;
    // A sync that starts while the card of the last one is still leaving finds the content in
    // place and reuses it.
    if (shown && !syncProgressLayer_->content())
        syncProgressLayer_->setContent(new SyncPopUp(settings_, indexManager_), OverlayLayer::Placement::Centre);
    syncProgressLayer_->present(shown);
}

// Acts only when the queue turns from empty to filled or back. If it grows from one issue to two,
// the layer is already presented and the function returns early.
void ContentView::updateSyncIssue()
{
    const bool shown = !missingFiles_.promptQueue().isEmpty();
    if (shown == syncIssueLayer_->isPresented())
        return;
    if (!shown) {
        setSyncIssueCard(nullptr);
        return;
    }
    SyncIssueCardModel::Actions actions;
    actions.attemptResync = [this] { attemptResync(); };
    actions.locateMissingFolder = [this] { locateMissingFolder(); };
    actions.confirmRemoveFromBrowser = [this] { confirmRemoveFromBrowser(); };
    actions.revealInFileManager = [this](const SyncIssue &issue) { revealInFileManager(issue); };
    // The card follows the queue by itself from here on.
    setSyncIssueCard(new SyncIssueCard(missingFiles_, settings_, std::move(actions)));
}

void ContentView::attemptResync()
{
    indexManager_.checkLibrary(settings_, true, true, true);
}

void ContentView::revealInFileManager(const SyncIssue &issue)
{
    if (!issue.newPath)
        return;
    FileManagerReveal::reveal({QUrl::fromLocalFile(*issue.newPath)}, popUps_);
}

void ContentView::locateMissingFolder()
{
    if (missingFiles_.promptQueue().isEmpty())
        return;
    // Copied, so that the path passed on by reference stays valid whatever happens to the queue
    // during the relocation.
    const SyncIssue first = missingFiles_.promptQueue().first();
    if (first.kind == SyncIssue::Kind::missingFolder)
        relocateMissingFolder(first.path);
}

void ContentView::confirmRemoveFromBrowser()
{
    removal_->confirmRemoveFromBrowser();
}

void ContentView::relocateMissingFolder(const QString &path)
{
    relocation_->relocateMissingFolder(path);
}

void ContentView::removeRootFromCollections(const QString &path)
{
    removal_->removeRootFromCollections(path);
}

// Runs on each change of the presenter and after each dismissal. Say pop-up 1 is fading out when
// pop-up 2 arrives: the first call returns at the animation check, and the call from the dismissed
// handler then shows pop-up 2. One that arrives while the layer is still presented replaces the
// card at once.
void ContentView::updatePopUp()
{
    const std::optional<AppPopUpConfig> &config = popUps_.config();
    if (!config) {
        popUpLayer_->present(false);
        return;
    }
    // The generation tells a new pop-up from a repeated signal for the one on screen, whose card
    // must not be rebuilt. As the member starts at 0, a pop-up of generation 0 would count as
    // shown.
    if (popUps_.generation() == shownPopUpGeneration_)
        return;
    // The next pop-up of the queue arrives once the one before has left, so that the two are
    // seen as two.
    if (!popUpLayer_->isPresented() && popUpLayer_->isAnimating())
        return;
    // Noted only after the wait above. Noted earlier, a postponed pop-up would look as if it had
    // been shown, and the call after the dismissal would skip it.
    shownPopUpGeneration_ = popUps_.generation();
    popUpLayer_->setContent(new AppPopUpView(*config), OverlayLayer::Placement::Centre);
    popUpLayer_->present(true);
}

void ContentView::handleAddPathsNotification(const Notification &notification)
{
    const QList<QUrl> folders = AddRootFolders::foldersOf(notification);
    if (folders.isEmpty() || settings_.isNamingGroup())
        return;
    addRootFolders(folders);
}

void ContentView::addRootFolders(const QList<QUrl> &folders)
{
    // Judging a folder resolves its links, and its bookmark needs it to be a folder: both ask
    // the disk, on a file thread. The folders go to the collection shown now.
    const std::optional<QUuid> group = settings_.groupID(settings_.selectedGroup());
    // The file thread only carries the guarded pointer along; it is tested on the main thread,
    // where the view lives. The queued call goes to the application object because the view may be
    // gone by then. The collection travels as its id, since its index can change meanwhile.
    FileThreads::start([folders, group, self = QPointer<ContentView>(this)] {
        QList<AddRootFolders::LookedFolder> looked = AddRootFolders::lookAt(folders);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, group, looked = std::move(looked)] {
                if (self)
                    self->addLookedFolders(looked, group);
            },
            Qt::QueuedConnection);
    });
}

// Back on the main thread. Refused folders do not hold up the others: the pop-up names them and
// the accepted ones go on.
void ContentView::addLookedFolders(const QList<AddRootFolders::LookedFolder> &folders, const std::optional<QUuid> &groupID)
{
    // Points into the caller's list, so these pointers must not outlive this call.
    QList<const AddRootFolders::LookedFolder *> accepted;
    QList<AddRootFolders::RefusedFolder> refused;
    for (const AddRootFolders::LookedFolder &folder : folders) {
        if (folder.rejection)
            refused.append({folder.url, *folder.rejection});
        else
            accepted.append(&folder);
    }
    if (!refused.isEmpty())
        AddRootFolders::presentIneligibleFoldersPopUp(refused, popUps_);
    if (accepted.isEmpty())
        return;

    // Looks the collection up again by its id: one that was at index 2 is found at 1 if an earlier
    // one was removed meanwhile. Without a match the index stays -1 and is passed on as that.
    int group = -1;
    for (int index = 0; index < settings_.bookmarks().size(); ++index) {
        if (settings_.groupID(index) == groupID)
            group = index;
    }
    // Only folders this request really added belong to the import: a cancel takes them out
    // again, while a folder that was a root already stays with its index entries.
    QList<QUrl> added;
    for (const AddRootFolders::LookedFolder *folder : std::as_const(accepted)) {
        if (settings_.addRoot(folder->bookmark, group))
            added.append(folder->url);
    }
    // Precedes the indexing below, so that the import is on record before a cancel can come. A
    // collection without an id is passed as a null one.
    if (!added.isEmpty())
        indexManager_.beginImport(added, settings_.groupID(group).value_or(QUuid()));
    // Reached even if no root was added, so choosing folders that are roots already still brings
    // the index up to date.
    if (indexManager_.hasFreshData())
        indexManager_.syncLibrary(settings_, true, true);
    else
        indexManager_.rebuildIndex(settings_, true);
}

// Takes any object and ignores what is not a main window. The calls only set fixed values, so
// repeating them at each change of focus is fine and catches toolbars added since the last one.
void ContentView::disableToolbarCustomization(QObject *window)
{
    auto *mainWindow = qobject_cast<QMainWindow *>(window);
    if (!mainWindow)
        return;
    const QList<QToolBar *> toolBars = mainWindow->findChildren<QToolBar *>(Qt::FindDirectChildrenOnly);
    // A window without toolbars keeps its context menu.
    if (toolBars.isEmpty())
        return;
    for (QToolBar *toolBar : toolBars) {
        toolBar->setMovable(false);
        toolBar->setFloatable(false);
        toolBar->toggleViewAction()->setEnabled(false);
    }
    // The menu that shows and hides toolbars opens from a right-click on them.
    mainWindow->setContextMenuPolicy(Qt::PreventContextMenu);
}

// Ties the observers to visibility: while the view is hidden, folders handed over by notification
// are not taken.
void ContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    startObserving();
}

void ContentView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    stopObserving();
}

void ContentView::startObserving()
{
    // The list doubles as the mark that observing has begun. A second show without a hide between
    // would otherwise register twice and handle each notification twice.
    if (!observers_.empty())
        return;
    NotificationCenter &center = NotificationCenter::defaultCenter();
    observers_.push_back(center.observe(AddRootFolders::notificationName,
                                     [this](const Notification &notification) { handleAddPathsNotification(notification); }));
    // The signal delivers a QWindow, while the toolbars hang on the widget, so the widget is found
    // by its window handle. The focused window is null when the application loses the focus.
    connections_.append(connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [](QWindow *focused) {
        if (!focused)
            return;
        for (QWidget *topLevel : QApplication::topLevelWidgets()) {
            if (topLevel->windowHandle() == focused)
                disableToolbarCustomization(topLevel);
        }
    }));
}

// Called from hideEvent and again from the destructor; the second call finds both lists empty and
// does nothing.
void ContentView::stopObserving()
{
    observers_.clear();
    for (const QMetaObject::Connection &connection : std::as_const(connections_))
        disconnect(connection);
    connections_.clear();
}
