/*
 * Puts the browser screen together and keeps it in step with its models. Input goes from the child
 * views to the tree, the state or the index; their change signals lead to scheduleRows, and a
 * single refreshRows then rebuilds the lists and the search controls from the state. Keys are
 * captured only while keyConditions allows it, so updateKeyCapture has to run when one of those
 * conditions changes. The bottom strip, the backdrops, the filter button and the loading cover lie
 * outside the layout and are placed and stacked by hand.
 */
#include "browser/screen/views/BrowserView.h"

#include "audition/HotkeyManager.h"
#include "audition/views/AssignToHotkeyMenu.h"
#include "audition/views/ChordBankBar.h"
#include "audition/views/ChordKeyPickerLayer.h"
#include "audition/views/HotkeyBarView.h"
#include "browser/screen/ScrollTargetFollower.h"
#include "ui/desktop/AddRootFolders.h"
#include "ui/AppFont.h"
#include "browser/screen/views/BrowserBottomStrip.h"
#include "browser/screen/views/BrowserEditorHost.h"
#include "browser/screen/views/BrowserHeader.h"
#include "browser/screen/overlays/BrowserLoadingOverlay.h"
#include "browser/screen/views/FilterChipsView.h"
#include "browser/screen/views/IconStackButton.h"
#include "browser/screen/views/OverlayBackdrop.h"
#include "browser/screen/views/SearchPlaceholderView.h"
#include "browser/screen/views/SearchStripView.h"
#include "browser/screen/FilterChips.h"
#include "browser/screen/SearchPlaceholder.h"
#include "ui/SpinnerView.h"
#include "browser/screen/SearchResultList.h"
#include "browser/screen/views/SearchResultListView.h"
#include "browser/screen/views/SearchResultMenuView.h"
#include "editors/EditorControls.h"
#include "browser/tree/CollectionRootRemoval.h"
#include "browser/tree/views/CollectionSections.h"
#include "ui/desktop/FileManagerReveal.h"
#include "ui/KeyCapture.h"
#include "ui/OverlayKeyGuard.h"
#include "upkeep/HiddenFileManager.h"
#include "browser/screen/IndexProgressText.h"
#include "indexing/LibraryIndexManager.h"
#include "library/annotations/MetadataOverrideStore.h"
#include "upkeep/MissingFileTracker.h"
#include "upkeep/views/CollectionBar.h"
#include "platform/NotificationCenter.h"
#include "ui/OverlayStatus.h"
#include "ui/Palette.h"
#include "ui/PopUpPresenter.h"
#include "settings/SyncSettings.h"
#include "library/annotations/TagStore.h"
#include "browser/tree/views/TreeListView.h"
#include "browser/tree/MetadataMenuInfo.h"
#include "browser/tree/RowActions.h"
#include "browser/tree/TreeRowMenu.h"
#include "browser/tree/views/TreeRowMenuView.h"
#include "browser/tree/TreeRowsBuilder.h"
#include "settings/UserSettings.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScreen>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Gathers what the browser state works with, mostly the shared managers. The library control and
// the player go in by address and belong to the view, so the state must not use them once the
// view's members are gone.
BrowserServices servicesFor(UserSettings &settings, OverlayStatus &overlayStatus, LibraryIndexManager &index,
                            BrowserLibraryControl &library, AudioPlayerManager &player)
{
    return BrowserServices{settings,
                           SyncSettings::shared(),
                           overlayStatus,
                           HiddenFileManager::shared(),
                           MissingFileTracker::shared(),
                           MetadataOverrideStore::shared(),
                           TagStore::shared(),
                           NotificationCenter::defaultCenter(),
                           std::make_shared<LibraryIndexQueries>(index),
                           &library,
                           &player};
}

} // namespace

// Uses the shared hotkey manager; the other constructor takes the manager to use from its caller.
BrowserView::BrowserView(UserSettings &settings, OverlayStatus &overlayStatus, LibraryIndexManager &index,
                         QWidget *parent)
    : BrowserView(settings, overlayStatus, index, HotkeyManager::shared(), parent)
{
}

BrowserView::BrowserView(UserSettings &settings, OverlayStatus &overlayStatus, LibraryIndexManager &index,
                         HotkeyManager &hotkeys, QWidget *parent)
    : QWidget(parent)
    , settings_(settings)
    , overlayStatus_(overlayStatus)
    , index_(index)
    , hotkeys_(hotkeys)
    , player_(this)
    , libraryControl_(index)
    , state_(std::make_unique<BrowserState>(servicesFor(settings, overlayStatus, index, libraryControl_, player_)))
    , tree_(std::make_unique<BrowserTree>(*state_))
    , reveal_(std::make_unique<TreeReveal>(*tree_))
    , header_(new BrowserHeader(this))
    , collectionBar_(new CollectionBar(settings, HiddenFileManager::shared(), PopUpPresenter::shared(),
                                       [this] { refreshIndexAfterRootsChanged(false); }, this))
    , sections_(new CollectionSections(settings, this))
    , results_(std::make_unique<SearchResultList>(*state_))
    , resultsView_(new SearchResultListView(*results_, *state_, settings, this))
    , scrollTarget_(new ScrollTargetFollower(*state_, [this](const QUuid &id) {
        // Scrolls whichever list stands in the column now. isVisibleTo ignores whether the screen
        // itself is on view, so the choice is also right while the window is hidden.
        return resultsView_->isVisibleTo(this) ? resultsView_->scrollToRow(id) : sections_->scrollToRow(id);
    }, this))
    , bottomStrip_(new BrowserBottomStrip(player_, settings, hotkeys, this))
    , filterButton_(new IconStackButton({{QStringLiteral("PhFilter"), QSize(18, 18)}}, QSize(24, 24), Palette::grey66, this))
    , searchSpinner_(new SpinnerView(24, 10, this))
    , searchPlaceholder_(new SearchPlaceholderView(resultsView_))
    , revealOverlay_(new BrowserLoadingOverlay(this))
    , filterBackdrop_(new OverlayBackdrop(this))
    , editorBackdrop_(new OverlayBackdrop(this))
    , editors_(new BrowserEditorHost(*this, *state_, *tree_,
                                     {settings, overlayStatus, PopUpPresenter::shared(), TagStore::shared(),
                                      MetadataOverrideStore::shared()},
                                     overlayTop - 4))
    , popUps_(&PopUpPresenter::shared())
    , keyCapture_(nullptr)
{
    // popUps_ is read when the notice is due, so a presenter set later through setRowMenuHooks is
    // the one that shows it.
    tree_->setNotAnsweringTeller([this](const QString &path) { BrowserTree::presentNotAnswering(*popUps_, path); });
    // Created in the body, after the state, the tree and popUps_, because its callback reads all
    // three.
    keyCapture_ = new KeyCapture(this, [this](QKeyEvent *event) {
        // The conditions are read again: a field of the state may change without a signal.
        if (keyConditions().browserOwnsKeyboard())
            tree_->handleKeyDown(*event);
    }, this);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Palette::grey1A);
    setPalette(background);

    MissingFileTracker &missing = MissingFileTracker::shared();
    // The player reports plain paths while the tracker works with URLs, hence the conversion in
    // both handlers.
    player_.setMissingFileHandlers(
        [&missing](const QString &path) { missing.reportMissingFile(QUrl::fromLocalFile(path)); },
        [&missing](const QString &path) { missing.markPresent(QUrl::fromLocalFile(path)); });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header_);
    column->addWidget(collectionBar_);
    column->addSpacing(2);
    column->addWidget(sections_, 1);
    // Both lists have the same stretch, and refreshRows shows only one at a time, so the visible
    // one takes all the room that is left.
    column->addWidget(resultsView_, 1);
    resultsView_->hide();
    // The strip is no part of the column: it lies over the lists' lower part, which keep room
    // below their last row to scroll clear of it.
    bottomStrip_->installEventFilter(this);

    // A zero interval fires once the event loop is reached again, so changes made in the same turn
    // end in one rebuild.
    rowsTimer_.setSingleShot(true);
    rowsTimer_.setInterval(0);
    connect(&rowsTimer_, &QTimer::timeout, this, &BrowserView::refreshRows);

    sections_->setDragUrlsProvider([this](const QUuid &id) { return tree_->selectedURLs(id); });
    sections_->setScrollIndicators(&state_->scrollIndicators());
    connectSections();
    connectResults();
    connectModels();
    connectHotkeys();
    connectSearchChrome();
    // Fills the lists at once, without waiting for the timer, so the screen has its rows before it
    // is first shown.
    refreshRows();
}

BrowserView::~BrowserView()
{
    // Switched off first, since its callback would otherwise hand keys to a tree that is about to
    // go.
    keyCapture_->setEnabled(false);
    // The screen leaves (and stores the collection's state) while the tree still listens.
    if (state_->isShown())
        state_->handleDisappear();
    // The tree was built on the state, so it is destroyed while the state still exists.
    tree_.reset();
}

// Ties the tree list's signals to the tree, the state and the index. The view decides little
// itself: it reads the modifier keys, takes the focus back and guards against repeated loads.
void BrowserView::connectSections()
{
    connect(sections_, &CollectionSections::nodeTapped, this,
            [this](const LightweightNode &node, bool ctrl, bool shift, bool alt) {
                tree_->handleNodeTap(node, ctrl, shift, alt);
                // A click moves the focus from the search field or the preview to the screen, so
                // that the keys work on the tree again.
                setFocus(Qt::MouseFocusReason);
            });
    connect(sections_, &CollectionSections::loadChildrenRequested, this,
            [this](const QUuid &id) {
                // A folder whose listing is under way is not asked for again.
                if (!tree_->isLoadPending(id) && !state_->tree().loadingNodes().contains(id))
                    tree_->loadChildren(id, false);
            });
    connect(sections_, &CollectionSections::hideToggleClicked, this, [this](const LightweightNode &node) {
        // Alt held with the click turns the hide mark of a folder into its skip mark.
        tree_->toggleHidden(node, QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier));
    });
    connect(sections_, &CollectionSections::locateClicked, this, [this](const LightweightNode &node) { tree_->locateNode(node); });
    connect(tree_.get(), &BrowserTree::searchFieldUnfocused, state_.get(), &BrowserState::handleUnfocusSearchField);
    // The index tells the state directly that the library changed; the rows follow through the
    // state's own signals.
    connect(&index_, &LibraryIndexManager::libraryChanged, state_.get(), &BrowserState::handleLibraryChanged);
    connect(sections_, &CollectionSections::rootDragMoved, tree_.get(), &BrowserTree::handleRootDrag);
    connect(sections_, &CollectionSections::rootMidYsChanged, this, [this](const QHash<QUuid, double> &midYs) {
        // The mid-points stay as they were while a root is dragged.
        if (!state_->tree().draggingRootId())
            state_->tree().setRootNodeMidYs(midYs);
    });
    // The rows are asked for here as well, so the cleared selection shows without depending on a
    // signal from the state.
    connect(sections_, &CollectionSections::backgroundClicked, this, [this] {
        tree_->clearSelectionOnBackgroundTap();
        scheduleRows();
    });
    connect(sections_, &CollectionSections::scrollOffsetChanged, this,
            [this](double offset) { state_->setCurrentScrollPosition(offset); });
    // The frame is judged against the height of the primary screen. With no screen an empty
    // optional is passed, and referenceHeight has to settle on a value.
    connect(sections_, &CollectionSections::scrollTargetFrameChanged, this, [this](const std::optional<QRectF> &frame) {
        const QScreen *screen = QGuiApplication::primaryScreen();
        scrollTarget_->reportTargetFrame(frame, ScrollTargetFollower::referenceHeight(
                                                    screen ? std::optional<double>(screen->geometry().height()) : std::nullopt));
    });
    connect(sections_, &CollectionSections::cancelIndexRequested, this, [this] { index_.cancelSync(); });
    connect(sections_, &CollectionSections::foldersDropped, this,
            [](const QList<QUrl> &folders) { AddRootFolders::loadDroppedFolders(folders); });
    connect(sections_, &CollectionSections::addFolderRequested, this, [this] { AddRootFolders::presentAddFolderPanel(this); });
    connect(sections_, &CollectionSections::contextMenuRequested, this,
            [this](const LightweightNode &node, const QPoint &pos) { showRowMenu(node, pos); });
}

// Sends taps, menus and reveals from the result list to the same tree methods as the tree list,
// except that a found file is selected through searchResultTap.
void BrowserView::connectResults()
{
    resultsView_->setDragUrlsProvider([this](const QUuid &id) { return tree_->selectedURLs(id); });
    connect(resultsView_, &SearchResultListView::fileTapped, this, [this](const LightweightNode &node, bool ctrl, bool shift) {
        tree_->searchResultTap(node, ctrl, shift);
        setFocus(Qt::MouseFocusReason);
    });
    connect(resultsView_, &SearchResultListView::folderTapped, this,
            [this](const LightweightNode &node, bool ctrl, bool shift, bool alt) {
                tree_->handleNodeTap(node, ctrl, shift, alt);
                setFocus(Qt::MouseFocusReason);
            });
    // A row without a URL cannot be revealed and is passed over.
    connect(resultsView_, &SearchResultListView::revealRequested, this, [this](const LightweightNode &node) {
        if (const std::optional<QUrl> url = node.url())
            results_->revealInBrowser(*url);
    });
    connect(resultsView_, &SearchResultListView::folderLocateClicked, this,
            [this](const LightweightNode &node) { tree_->locateNode(node); });
    connect(resultsView_, &SearchResultListView::hideToggleClicked, this, [this](const LightweightNode &node) {
        tree_->toggleHidden(node, QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier));
    });
    // Forwarded as the tree list's own signal, so the handler in connectSections, with its check
    // for a load under way, serves both lists.
    connect(resultsView_, &SearchResultListView::loadChildrenRequested, sections_, &CollectionSections::loadChildrenRequested);
    connect(resultsView_, &SearchResultListView::contextMenuRequested, this, [this](const LightweightNode &node, const QPoint &pos) {
        // A missing file found by the search offers its removal from the results; every other
        // row has the tree's menu, with "Locate" for the rows the search found.
        const bool found = results_->indexOf(node.id) >= 0;
        // A row that is not among the results themselves, such as one inside an opened folder, has
        // no index there. It gets the tree's menu without the entry for revealing it.
        if (found && !node.isDirectory && results_->flags(node).isMissing)
            showResultMenu(node, pos);
        else
            showRowMenu(node, pos, found);
    });
    connect(state_.get(), &BrowserState::searchResultsChanged, this, &BrowserView::scheduleRows);
    connect(&state_->pipeline(), &SearchPipeline::changed, this, &BrowserView::scheduleRows);
    // The end of a reveal that left the search: the full walk down the tree is still to come.
    connect(state_.get(), &BrowserState::revealInTreeRequested, this, &BrowserView::revealInTree);
}

void BrowserView::revealInTree(const QUrl &url)
{
    // The rows are scheduled after the walk has begun, so the list shows what the reveal has
    // already opened or selected.
    reveal_->reveal(url);
    scheduleRows();
}

// Builds the menu for a missing file from the row's flags and the paths that a removal would
// cover, which depend on the clicked row and the selection. With no entries no menu opens.
void BrowserView::showResultMenu(const LightweightNode &node, const QPoint &globalPos)
{
    SearchResultMenuInput input;
    input.node = node;
    input.flags = results_->flags(node);
    input.removalPaths = results_->missingRemovalPaths(node.id, tree_->orderedSelectedNodes());
    const QList<SearchResultMenuEntry> entries = SearchResultList::menuEntries(input);
    if (entries.isEmpty())
        return;
    QMenu menu(this);
    SearchResultMenuView::populate(
        menu, entries, [this](const SearchResultMenuEntry &entry) { runResultMenuEntry(entry); });
    // exec blocks until the menu closes, so the menu can live on the stack and its callback may
    // capture this view.
    menu.exec(globalPos);
}

void BrowserView::runResultMenuEntry(const SearchResultMenuEntry &entry)
{
    using Action = SearchResultMenuEntry::Action;
    switch (entry.action) {
    case Action::attemptResync:
        // The same call as for the row menu's resync entry; the two should change together.
        index_.checkLibrary(settings_, true, true, true);
        break;
    case Action::removeMissing: {
        // The index drops each vanished file and reports it, which takes its row out of the list.
        QList<LightweightNode> files;
        for (const QString &path : entry.paths) {
            // These nodes carry nothing but a path, so the removal below cannot count on a name,
            // an id or a folder flag.
            LightweightNode file;
            file.path = path;
            files.append(file);
        }
        removeMissingItems(files);
        break;
    }
    }
}

// Shared by both menus. Files and folders are indexed again through different calls, so RowActions
// is given one callback for each.
void BrowserView::removeMissingItems(const QList<LightweightNode> &nodes)
{
    RowActions::removeMissingItems(nodes, state_->services().missingFiles,
                                   {[this](const QString &path) { index_.reindexFiles(path); },
                                    [this](const QString &path) { index_.reindexFolders(path); }});
}

// Replaces the presenter in each place where this view uses it: its own pointer, the collection
// bar's model and the signal behind the key capture. An empty relocate function is allowed and
// leaves the relocate entry out of the row menu.
void BrowserView::setRowMenuHooks(PopUpPresenter &popUps, std::function<void(const QString &)> relocateMissingFolder)
{
    popUps_ = &popUps;
    collectionBar_->model().setPopUps(popUps);
    relocateMissingFolder_ = std::move(relocateMissingFolder);
    // Cut before the new connection is made, otherwise the former presenter would go on triggering
    // updateKeyCapture. The final call takes in whether the new one is already showing something.
    disconnect(popUpsConnection_);
    popUpsConnection_ = connect(popUps_, &PopUpPresenter::configChanged, this, &BrowserView::updateKeyCapture);
    updateKeyCapture();
}

// Collects the row's tempo, key and tag details, asks TreeRowMenu for the entries that apply and
// shows them. The list may be empty, and then nothing opens.
void BrowserView::showRowMenu(const LightweightNode &node, const QPoint &globalPos, bool foundBySearch)
{
    const BrowserServices &services = state_->services();
    const MetadataMenuInfo metadata = MetadataMenuInfo::forRow(
        *tree_, node, {services.overrides, services.tags, settings_.keySpelling()});
    const QList<TreeRowMenuEntry> entries =
        TreeRowMenu::entries(*tree_, node, {.canRelocate = bool(relocateMissingFolder_), .metadata = metadata,
                                            .canRevealInBrowser = foundBySearch});
    if (entries.isEmpty())
        return;
    QMenu menu(this);
    // The node is copied into the callback, since the menu runs an event loop of its own in which
    // refreshRows may replace the rows.
    TreeRowMenuView::populate(
        menu, entries, [this, node](const TreeRowMenuEntry &entry) { runRowMenuEntry(node, entry); }, &hotkeys_);
    menu.exec(globalPos);
}

// Carries out the chosen entry. Some actions work on the clicked node, others on the nodes, path
// or URLs that the entry brought along from the time the menu was built.
void BrowserView::runRowMenuEntry(const LightweightNode &node, const TreeRowMenuEntry &entry)
{
    using Action = TreeRowMenuEntry::Action;
    switch (entry.action) {
    case Action::removeMissingItems:
        removeMissingItems(entry.nodes);
        break;
    case Action::toggleHidden:
        // Alt held while the entry is chosen skips a folder, as with the hide mark.
        tree_->toggleHidden(node, QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier));
        break;
    case Action::toggleSkipped:
        tree_->toggleSkipped(node);
        break;
    case Action::editMetadata:
        // Only the clicked row is passed; the editor host works out from the tree which other rows
        // the edit covers.
        editors_->openMetadataEditor(node, entry.field);
        break;
    case Action::revealInBrowser: // rows the search found
        if (const std::optional<QUrl> url = node.url())
            results_->revealInBrowser(*url);
        break;
    case Action::attemptResync:
        index_.checkLibrary(settings_, true, true, true);
        break;
    case Action::locateInFileManager:
        // Guards the call, because calling an empty std::function throws.
        if (relocateMissingFolder_)
            relocateMissingFolder_(entry.path);
        break;
    case Action::showInFileManager:
        state_->setTargetScrollOffset(std::nullopt); // a reveal's stored offset no longer applies
        FileManagerReveal::reveal(entry.urls, *popUps_);
        break;
    case Action::removeRootFolders: {
        // The index is brought up to date in the callback and not here, so it depends on how the
        // confirmation ends. Passing true asks for the moved notices, which the collection bar's
        // callback leaves out.
        CollectionRootRemoval(settings_, *popUps_, [this] { refreshIndexAfterRootsChanged(true); }).confirm(entry.urls);
        break;
    }
    case Action::separator:
    case Action::assignHotkey: // a submenu of its own
        break;
    }
}

// Links the slots to the tree's key handling and to the bar, so a digit key and a click on the bar
// both end in playHotkey.
void BrowserView::connectHotkeys()
{
    // The digit keys reach the hotkeys through the tree's key handling.
    tree_->setHotkeyHandlers([this](int slot) { playHotkey(slot); },
                             [this](const QString &path, int slot) { hotkeys_.assign(path, slot); });
    HotkeyBarView *bar = bottomStrip_->hotkeyBar();
    connect(bar, &HotkeyBarView::triggered, this, &BrowserView::playHotkey);
    // "Locate" of a slot shows its file in the tree, leaving a search.
    connect(bar, &HotkeyBarView::locateRequested, this,
            [this](const QString &path) { results_->revealInBrowser(QUrl::fromLocalFile(path)); });
    // Only flips the flag. The flag's signal then reaches showChordKeyPicker, the same way as when
    // the flag is changed elsewhere.
    connect(bar, &HotkeyBarView::editChordKeyRequested, this,
            [this] { overlayStatus_.setIsChordKeyPickerOpen(!overlayStatus_.isChordKeyPickerOpen()); });
    // The bar reports the frame in window coordinates. If this view starts at y = 30 in the
    // window, a button at (200, 630) is stored as (200, 600). It is stored before the call below,
    // which reads it back.
    connect(bar, &HotkeyBarView::chordKeyFrameChanged, this, [this](const QRect &frameInWindow) {
        // Kept in the screen's coordinates; the floating key label sits on it.
        state_->storeChordKeyFrame(QRect(mapFrom(window(), frameInWindow.topLeft()), frameInWindow.size()));
        showChordKeyPicker();
    });
    connect(&overlayStatus_, &OverlayStatus::isChordKeyPickerOpenChanged, this, &BrowserView::showChordKeyPicker);
}

// Brings the picker in line with the flag. It runs when the flag changes and when the key button
// moves, so it has to cope with a picker that is already open.
void BrowserView::showChordKeyPicker()
{
    const bool open = overlayStatus_.isChordKeyPickerOpen();
    bottomStrip_->hotkeyBar()->setChordKeyPickerOpen(open);
    if (!open) {
        // The picker fades out and goes; opened again meanwhile, it fades back in.
        if (chordKeyPicker_)
            chordKeyPicker_->setOpen(false);
        return;
    }
    if (!chordKeyPicker_) {
        chordKeyPicker_ = new ChordKeyPickerLayer(hotkeys_, settings_, this);
        connect(chordKeyPicker_, &ChordKeyPickerLayer::closeRequested, this,
                [this] { overlayStatus_.setIsChordKeyPickerOpen(false); });
        // deleteLater lets the layer finish emitting the signal before it goes. The pointer is
        // cleared only if it still names this layer.
        connect(chordKeyPicker_, &ChordKeyPickerLayer::dismissed, this, [this, layer = chordKeyPicker_] {
            layer->deleteLater();
            if (chordKeyPicker_ == layer)
                chordKeyPicker_ = nullptr;
        });
        OverlayKeyGuard::shared().addOverlay(chordKeyPicker_);
        chordKeyPicker_->show();
        chordKeyPicker_->raise();
    }
    // Called for a new picker and for one that is still fading out, which is thereby opened again
    // and not replaced.
    chordKeyPicker_->setOpen(true);
    // The floating label covers the key button's label, once the button has been laid out.
    chordKeyPicker_->setKeyButtonFrame(bottomStrip_->hotkeyBar()->chordBank() ? state_->chordKeyFrame() : std::nullopt);
}

// Plays the file in a slot and does nothing for an empty one. The file becomes the selected one
// only when none is selected, so playing slots does not take the user's selection away.
void BrowserView::playHotkey(int slot)
{
    const std::optional<FileNode> node = hotkeys_.fileNode(slot);
    if (!node)
        return;
    if (!state_->tree().selectedFile()) {
        state_->tree().setSelectedFile(node);
        scheduleRows();
    }
    player_.play(*node);
}

// Called after collections change. The notice flag matters only to a sync; the full rebuild does
// not receive it.
void BrowserView::refreshIndexAfterRootsChanged(bool showMovedNotices)
{
    // The index follows the collections: a sync while it is fresh, else a full rebuild.
    if (index_.hasFreshData())
        index_.syncLibrary(settings_, true, showMovedNotices);
    else
        index_.rebuildIndex(settings_, true);
}

// Connects what the lists show to scheduleRows and what keyConditions reads to updateKeyCapture. A
// new source for either needs its signal added here.
void BrowserView::connectModels()
{
    connect(state_.get(), &BrowserState::changed, this, &BrowserView::scheduleRows);
    connect(state_.get(), &BrowserState::changed, this, &BrowserView::updateKeyCapture);
    for (auto signal : {&OverlayStatus::isBrowserHiddenChanged, &OverlayStatus::isFilterPanelOpenChanged,
                        &OverlayStatus::isMetadataEditorOpenChanged, &OverlayStatus::isChordKeyPickerOpenChanged})
        connect(&overlayStatus_, signal, this, &BrowserView::updateKeyCapture);
    connect(&state_->services().missingFiles, &MissingFileTracker::promptQueueChanged, this,
            &BrowserView::updateKeyCapture);
    // The connection is kept so that setRowMenuHooks can cut it when the presenter changes.
    popUpsConnection_ = connect(popUps_, &PopUpPresenter::configChanged, this, &BrowserView::updateKeyCapture);
    connect(tree_.get(), &BrowserTree::childrenApplied, this, &BrowserView::scheduleRows);
    connect(tree_.get(), &BrowserTree::expansionAnimated, sections_, &CollectionSections::animateExpansion);
    HiddenFileManager &hidden = HiddenFileManager::shared();
    for (auto signal : {&HiddenFileManager::hiddenPathsChanged, &HiddenFileManager::skippedPathsChanged,
                        &HiddenFileManager::nestedSkipExemptPathsChanged, &HiddenFileManager::modesChanged})
        connect(&hidden, signal, this, &BrowserView::scheduleRows);
    connect(&MissingFileTracker::shared(), &MissingFileTracker::missingPathsChanged, this, &BrowserView::scheduleRows);
    for (auto signal : {&UserSettings::bookmarksChanged, &UserSettings::selectedGroupChanged,
                        &UserSettings::skipNestedSubfoldersChanged, &UserSettings::hideFileExtensionsChanged,
                        &UserSettings::selectedThemeChanged, &UserSettings::sortByBPMChanged,
                        &UserSettings::sortRomanNumeralsChanged, &UserSettings::separateMIDIFilesChanged})
        connect(&settings_, signal, this, &BrowserView::scheduleRows);
    connect(&index_, &LibraryIndexManager::isInitializingChanged, this, &BrowserView::scheduleRows);
    connect(&index_, &LibraryIndexManager::indexProgressChanged, this, &BrowserView::scheduleRows);
    connect(&index_, &LibraryIndexManager::canCancelSyncChanged, this, &BrowserView::scheduleRows);
    // A finished index brings the roots' rows up to date.
    connect(&index_, &LibraryIndexManager::cachedRootsByGroupChanged, this, [this] {
        // The state's root nodes are replaced first, as the scheduled rebuild reads them from
        // there.
        state_->tree().setRootNodes(state_->rebuildRootNodes());
        scheduleRows();
    });
}

// The usual way to ask for a rebuild. If three signals arrive in one turn, the first starts the
// timer and the other two find it running.
void BrowserView::scheduleRows()
{
    if (!rowsTimer_.isActive())
        rowsTimer_.start();
}

void BrowserView::refreshRows()
{
    // Takes in a rebuild that is already waiting, so a direct call is not followed by a second
    // one.
    rowsTimer_.stop();
    const QList<BookmarkGroup> collections = settings_.bookmarks();
    const int count = int(collections.size());
    // The index may be out of date after a collection was removed: with three collections, 5
    // becomes 2. The inner max keeps the upper bound at 0 when there are none, because std::clamp
    // needs a lower bound no greater than the upper.
    const int current = std::clamp(state_->currentGroupIndex(), 0, std::max(0, count - 1));
    sections_->setCollectionCount(count);
    sections_->setCurrentIndex(current);

    const IndexProgress &progress = index_.indexProgress();
    // The fraction is held between 0 and 1 for the bar, while the text is made from the report as
    // it came.
    sections_->setIndexProgress({std::clamp(progress.fraction, 0.0, 1.0), indexProgressText(progress),
                                 index_.canCancelSync()});

    for (int i = 0; i < count; ++i) {
        if (i == current) {
            // The current collection is built from the live tree, with its selection and open
            // folders as they are now.
            sections_->setHasRoots(i, !state_->tree().rootNodes().isEmpty());
            sections_->setRows(i, TreeRowsBuilder::build(TreeRowsInput::live(*state_)));
        } else {
            // The others are built from their stored state. A collection that has none yet gets an
            // empty cache from value(), so whether it has roots is read from its saved paths
            // instead.
            const GroupCacheData cache = state_->groupCache().value(collections.at(i).id);
            sections_->setHasRoots(i, !collections.at(i).paths.isEmpty());
            sections_->setRows(i, TreeRowsBuilder::build(TreeRowsInput::cached(cache, *state_)));
        }
    }
    sections_->setRootDrag(state_->tree().draggingRootId(), state_->tree().rootDragTargetIndex(), state_->tree().rootDragOffsetY());
    // While a search is active its results stand where the tree was.
    const bool searching = state_->isSearchActive();
    // The tree is told that it is off view as well as being hidden, and the result list takes its
    // place in the column.
    sections_->setTreeShown(!searching);
    sections_->setVisible(!searching);
    resultsView_->setVisible(searching);
    if (searching) {
        // The scroll indicator is looked up by collection, so changing the collection during a
        // search changes the model too.
        resultsView_->setScrollIndicatorModel(
            &state_->scrollIndicators().model(ScrollIndicatorStore::resultSectionID(current)));
        // The placeholder over the list says why it is empty.
        resultsView_->setEmptyText(QString());
        resultsView_->refresh();
    }
    // Comes after the rows are set, so a target that has only just appeared can be found.
    scrollTarget_->follow();
    bottomStrip_->setHasSelectedFile(state_->tree().selectedFile().has_value());
    // Last, because it places the overlays over whichever list was made visible above.
    updateSearchChrome();
}

void BrowserView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A show event also arrives when a minimised window comes back. The state still counts as
    // shown then, and handleAppear is not run a second time.
    if (!state_->isShown())
        state_->handleAppear();
    setFocus(Qt::OtherFocusReason);
    scheduleRows();
    updateKeyCapture();
}

void BrowserView::hideEvent(QHideEvent *event)
{
    // isVisibleTo(window()) stays true when only the window was hidden, and turns false when this
    // view or a widget between them was.
    QWidget::hideEvent(event);
    // A window that is only minimised keeps its screen.
    if (!isVisibleTo(window()) && state_->isShown())
        state_->handleDisappear();
    updateKeyCapture();
}

void BrowserView::resizeEvent(QResizeEvent *event)
{
    // The strip is outside the layout, so it has to be moved whenever the view changes size.
    QWidget::resizeEvent(event);
    placeBottomStrip();
}

// Reads each condition from its source at the time of the call, so no copy can fall behind. Both
// updateKeyCapture and the capture's callback decide by it.
BrowserKeyConditions BrowserView::keyConditions() const
{
    BrowserKeyConditions c;
    c.browserShown = isVisible();
    c.browserHidden = overlayStatus_.isBrowserHidden();
    c.searchFieldFocused = state_->isSearchFieldFocused();
    c.revealRunning = state_->isRevealingInBrowser();
    c.filterPanelOpen = overlayStatus_.isFilterPanelOpen();
    c.metadataEditOpen = overlayStatus_.isMetadataEditorOpen();
    c.chordKeyPickerOpen = overlayStatus_.isChordKeyPickerOpen();
    c.popUpShown = popUps_->isShowing();
    c.promptWaiting = !state_->services().missingFiles.promptQueue().isEmpty();
    return c;
}

void BrowserView::keyPressEvent(QKeyEvent *event)
{
    // Escape is accepted only when a card was closed; otherwise it goes on to the base class like
    // other keys, and may reach the parent.
    if (event->key() == Qt::Key_Escape && editors_->handleEscape()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool BrowserView::isCapturingKeys() const
{
    return keyCapture_->isMonitoring();
}

// Switches the capture to match the present conditions. Calling it too often does no harm, but a
// missed call leaves the capture as it was.
void BrowserView::updateKeyCapture()
{
    keyCapture_->setEnabled(keyConditions().browserOwnsKeyboard());
}

// ---- Header, search strip, chips and overlays ----------------------------------------------

void BrowserView::connectSearchChrome()
{
    SearchStripView *strip = header_->strip();
    connect(header_, &BrowserHeader::toggleRequested, state_.get(), &BrowserState::toggleSearch);
    connect(strip, &SearchStripView::textEdited, this, [this](const QString &text) { state_->setSearchText(text); });
    // The view is the timer's context object, so a pending report is dropped if the view is
    // destroyed first.
    connect(strip, &SearchStripView::focusChanged, this, [this](bool focused) {
        // Written after the change that reported it has run its course.
        QTimer::singleShot(0, this, [this, focused] {
            // Noted before the state is told, so the refresh that follows finds both values equal
            // and does not set the focus again.
            appliedSearchFocus_ = focused;
            if (state_->isSearchFieldFocused() == focused)
                return;
            state_->setSearchFieldFocused(focused);
            updateKeyCapture();
        });
    });
    connect(header_->chips(), &FilterChipsView::removeRequested, this, &BrowserView::removeFilterChip);
    connect(filterButton_, &QAbstractButton::clicked, editors_, &BrowserEditorHost::toggleFilterPanel);
    filterButton_->setToolTip(QStringLiteral("Search filters"));
    // The controls start hidden, and updateSearchChrome decides which of them to show on the first
    // refresh.
    filterButton_->hide();
    searchSpinner_->hide();
    searchPlaceholder_->hide();
    revealOverlay_->hide();

    connect(&state_->pipeline(), &SearchPipeline::resultsPublished, this, &BrowserView::scheduleRows);
    connect(state_.get(), &BrowserState::searchResultsChanged, this, &BrowserView::scheduleRows);
    connect(&TagStore::shared(), &TagStore::tagsChanged, this, &BrowserView::scheduleRows);
    connect(&settings_, &UserSettings::keySpellingChanged, this, &BrowserView::scheduleRows);

    // A tap on a backdrop closes its card by the usual route: the filter panel through the state,
    // the editor through its host.
    connect(filterBackdrop_, &OverlayBackdrop::tapped, state_.get(), &BrowserState::closeFilterPanel);
    connect(editorBackdrop_, &OverlayBackdrop::tapped, editors_, &BrowserEditorHost::closeMetadataEditor);
    for (auto signal : {&OverlayStatus::isFilterPanelOpenChanged, &OverlayStatus::isMetadataEditorOpenChanged,
                        &OverlayStatus::isChordKeyPickerOpenChanged}) {
        // Each of the three flags sets both backdrops, so it does not matter which one changed.
        // The editor host connected to the filter flag earlier, in its constructor, so a new panel
        // already exists when the stack is put in order here.
        connect(&overlayStatus_, signal, this, [this] {
            filterBackdrop_->setOpen(overlayStatus_.isFilterPanelOpen());
            editorBackdrop_->setOpen(overlayStatus_.isMetadataEditorOpen());
            updateSearchChrome();
            restackOverlays();
        });
    }
    // The header and the tree list are watched because the hand-placed widgets take their
    // positions from them.
    header_->installEventFilter(this);
    sections_->installEventFilter(this);
}

// Writes the state of the search to the header, the chips, the filter button, the spinner, the
// placeholder and the loading cover. It runs at the end of each refresh and when an overlay flag
// changes, so it must be harmless to repeat.
void BrowserView::updateSearchChrome()
{
    const bool show = state_->showSearch();
    const SearchFilters &filters = state_->searchFilters();
    // The icons fade only on a visible screen; otherwise the header jumps to its final look.
    header_->setShowSearch(show, isVisible());
    header_->strip()->setText(state_->searchText());
    header_->chips()->setChips(FilterChips::chips(filters, TagStore::shared().tags(), settings_.keySpelling()),
                               Palette::themeColor(settings_));
    // Focus is handed over only when the state asks for a change, so a report on its way back
    // is never undone.
    if (state_->isSearchFieldFocused() != appliedSearchFocus_) {
        // Recorded before the focus is moved, since moving it makes the strip report back through
        // focusChanged.
        appliedSearchFocus_ = state_->isSearchFieldFocused();
        header_->strip()->applyFocus(appliedSearchFocus_);
    }

    // The button takes the theme colour while the panel is open, and also when it is closed but a
    // filter still narrows the search.
    const bool active = overlayStatus_.isFilterPanelOpen() || FilterChips::isFilterActive(filters);
    filterButton_->setColor(active ? Palette::themeColor(settings_) : Palette::grey66);
    // The spinner and the filter button share one place, so while the search is shown exactly one
    // of them is set visible.
    const bool searching = state_->isSearching();
    filterButton_->setVisible(show && !searching);
    searchSpinner_->setVisible(show && searching);

    // Shown only over an empty result list. The kind is chosen even when it stays hidden, so it is
    // right as soon as it appears.
    const bool placeholderShown = state_->isSearchActive() && state_->tree().searchResults().isEmpty();
    searchPlaceholder_->setKind(SearchPlaceholder::choose(state_->searchText(), filters,
                                                          state_->pipeline().isSearchPending()));
    searchPlaceholder_->setVisible(placeholderShown);
    // While a reveal runs, "Locating..." covers the list and takes its clicks; the tree goes on
    // opening and scrolling underneath.
    revealOverlay_->setVisible(state_->isRevealingInBrowser());
    placeOverlays();
}

void BrowserView::removeFilterChip(const FilterChip &chip)
{
    // Removing the tempo chip may take several steps. They are worked out once from the present
    // filters, and each is then written in turn, so the state passes through every step.
    if (chip.kind == FilterChip::Kind::BPM) {
        for (const SearchFilters &step : FilterChips::bpmRemoval(state_->searchFilters()))
            state_->setSearchFilters(step);
        return;
    }
    state_->setSearchFilters(FilterChips::withoutChip(state_->searchFilters(), chip));
}

// Positions what the layout does not handle, ending with the bottom strip and the stacking order.
// Called after each refresh and when the header or the tree list moves or changes size.
void BrowserView::placeOverlays()
{
    // The filter button and the spinner sit over the clear area at the end of the search bar.
    QRect area = header_->filterButtonArea();
    // The header gives the area in its own coordinates, while the button and the spinner are
    // children of this view. A button of 24 by 24 then lies centred in the area of 24 by 28, two
    // pixels clear above and below.
    area.translate(header_->pos());
    QRect button(QPoint(0, 0), filterButton_->size());
    button.moveCenter(area.center());
    filterButton_->setGeometry(button);
    QRect spinner(QPoint(0, 0), searchSpinner_->size());
    spinner.moveCenter(area.center());
    searchSpinner_->setGeometry(spinner);
    // The placeholder is a child of the result list, so its geometry starts at (0, 0) and not at
    // the list's place in this view.
    searchPlaceholder_->setGeometry(resultsView_->rect());
    placeBottomStrip();
    restackOverlays();
}

// Sets the strip across the lower edge at its preferred height, then tells both lists how much of
// them it covers and fits the loading cover above it.
void BrowserView::placeBottomStrip()
{
    const int height = bottomStrip_->sizeHint().height();
    // In a view 800 high with a strip of 120, the top is 680 plus bottomStripDrop.
    const QRect strip(0, this->height() - height + bottomStripDrop, width(), height);
    // This runs on each refresh and resize, so a strip that is already in place is left alone.
    if (bottomStrip_->geometry() != strip)
        bottomStrip_->setGeometry(strip);
    resultsView_->setBottomSpace(height);
    // QRect::bottom() is the last row inside the rectangle, hence the 1. A list whose bottom() is
    // 799 and a strip starting at 680 give 120 covered pixels; a list that ends above the strip
    // gives 0.
    sections_->setCoveredBottom(std::max(0, sections_->geometry().bottom() + 1 - strip.top()));
    // "Locating..." covers the list down to the strip, which stays in view and usable.
    QRect list = resultsView_->isVisibleTo(this) ? resultsView_->geometry() : sections_->geometry();
    // One less than the strip's top, again because bottom() counts as inside: with the strip at
    // 680 the cover ends at row 679.
    list.setBottom(std::min(list.bottom(), strip.top() - 1));
    revealOverlay_->setGeometry(list);
}

void BrowserView::restackOverlays()
{
    // Bottom to top: "Locating..." over the lists, the bottom strip over both, the filter panel
    // over its backdrop, the filter button over both, then the editor over its backdrop, then the
    // chord key picker with its own.
    revealOverlay_->raise();
    bottomStrip_->raise();
    // This child of the result list is raised only among the widgets there, which has no effect on
    // the order of the view's own children.
    searchPlaceholder_->raise();
    filterBackdrop_->raise();
    // Null while the panel is closed, as is the editor further down.
    if (SearchFilterPanel *panel = editors_->filterPanel())
        panel->raise();
    filterButton_->raise();
    searchSpinner_->raise();
    editorBackdrop_->raise();
    if (EditorCard *editor = editors_->metadataEditor())
        editor->raise();
    if (chordKeyPicker_)
        chordKeyPicker_->raise();
}

// Only observes: each event goes on to its widget. The filter sees a layout request before the
// strip has dealt with it, so the strip is measured one turn of the event loop later.
bool BrowserView::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == header_ || watched == sections_) && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeOverlays();
    // The strip's height follows what it shows (the preview comes and goes).
    if (watched == bottomStrip_ && event->type() == QEvent::LayoutRequest)
        QTimer::singleShot(0, this, &BrowserView::placeBottomStrip);
    return QWidget::eventFilter(watched, event);
}
