#include "browser/screen/views/BrowserView.h"

#include "audition/HotkeyManager.h"
#include "audition/views/AssignToHotkeyMenu.h"
#include "audition/views/ChordBankBar.h"
#include "audition/views/ChordKeyPickerLayer.h"
#include "audition/views/HotkeyBarView.h"
#include "browser/screen/ScrollTargetFollower.h"
#include "ui/AddRootFolders.h"
#include "ui/AppFont.h"
#include "browser/screen/views/BrowserBottomStrip.h"
#include "browser/screen/views/BrowserEditorHost.h"
#include "editors/EditorControls.h"
#include "browser/tree/CollectionRootRemoval.h"
#include "browser/tree/views/CollectionSections.h"
#include "ui/FileManagerReveal.h"
#include "ui/KeyCapture.h"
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
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>

namespace {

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
    , header_(new QLabel(this))
    , collectionBar_(new CollectionBar(settings, HiddenFileManager::shared(), PopUpPresenter::shared(),
                                       [this] { refreshIndexAfterRootsChanged(false); }, this))
    , sections_(new CollectionSections(settings, this))
    , scrollTarget_(new ScrollTargetFollower(*state_, [this](const QUuid &id) { return sections_->scrollToRow(id); }, this))
    , bottomStrip_(new BrowserBottomStrip(player_, settings, hotkeys, this))
    , filterButton_(new IconTextButton(QStringLiteral("PhFilter"), QString(), header_))
    , editors_(new BrowserEditorHost(*this, *state_, *tree_,
                                     {settings, overlayStatus, PopUpPresenter::shared(), TagStore::shared(),
                                      MetadataOverrideStore::shared()},
                                     headerHeight))
    , popUps_(&PopUpPresenter::shared())
    , keyCapture_(nullptr)
{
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
    player_.setMissingFileHandlers(
        [&missing](const QString &path) { missing.reportMissingFile(QUrl::fromLocalFile(path)); },
        [&missing](const QString &path) { missing.markPresent(QUrl::fromLocalFile(path)); });

    // The collection's name stands where the header's controls will be.
    header_->setFixedHeight(headerHeight);
    header_->setContentsMargins(12, 0, 12, 0);
    header_->setFont(AppFont::regular14());
    header_->setTextFormat(Qt::PlainText);
    QPalette headerPalette = header_->palette();
    headerPalette.setColor(QPalette::WindowText, Palette::greyB9);
    header_->setPalette(headerPalette);

    // The filter button at the header's right end opens and closes the search filter panel.
    auto *headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addStretch(1);
    headerRow->addWidget(filterButton_);
    filterButton_->setFixedWidth(24);
    filterButton_->setToolTip(QStringLiteral("Filters"));
    connect(filterButton_, &QAbstractButton::clicked, editors_, &BrowserEditorHost::toggleFilterPanel);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header_);
    column->addWidget(collectionBar_);
    column->addSpacing(2);
    column->addWidget(sections_, 1);
    column->addWidget(bottomStrip_);

    rowsTimer_.setSingleShot(true);
    rowsTimer_.setInterval(0);
    connect(&rowsTimer_, &QTimer::timeout, this, &BrowserView::refreshRows);

    sections_->setDragUrlsProvider([this](const QUuid &id) { return tree_->selectedURLs(id); });
    sections_->setScrollIndicators(&state_->scrollIndicators());
    connectSections();
    connectModels();
    connectHotkeys();
    updateHeader();
    updateFilterButton();
    refreshRows();
}

BrowserView::~BrowserView()
{
    keyCapture_->setEnabled(false);
    // The tree's hooks point into the tree: the state goes after it has stopped calling them.
    if (state_->isShown())
        state_->handleDisappear();
    tree_.reset();
}

void BrowserView::connectSections()
{
    connect(sections_, &CollectionSections::nodeTapped, this,
            [this](const LightweightNode &node, bool ctrl, bool shift, bool alt) {
                tree_->handleNodeTap(node, ctrl, shift, alt);
                setFocus(Qt::MouseFocusReason);
            });
    connect(sections_, &CollectionSections::loadChildrenRequested, this,
            [this](const QUuid &id) {
                // A folder whose listing is under way is not asked for again.
                if (!tree_->isLoadPending(id) && !state_->loadingNodes.contains(id))
                    tree_->loadChildren(id, false);
            });
    connect(sections_, &CollectionSections::hideToggleClicked, this, [this](const LightweightNode &node) {
        // Alt held with the click turns the hide mark of a folder into its skip mark.
        tree_->toggleHidden(node, QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier));
    });
    connect(sections_, &CollectionSections::locateClicked, this, [this](const LightweightNode &node) { tree_->locateNode(node); });
    connect(tree_.get(), &BrowserTree::searchFieldUnfocused, state_.get(), &BrowserState::handleUnfocusSearchField);
    connect(sections_, &CollectionSections::rootDragMoved, tree_.get(), &BrowserTree::handleRootDrag);
    connect(sections_, &CollectionSections::rootMidYsChanged, this, [this](const QHash<QUuid, double> &midYs) {
        // The mid-points stay as they were while a root is dragged.
        if (!state_->draggingRootId)
            state_->rootNodeMidYs = midYs;
    });
    connect(sections_, &CollectionSections::backgroundClicked, this, [this] {
        tree_->clearSelectionOnBackgroundTap();
        scheduleRows();
    });
    connect(sections_, &CollectionSections::scrollOffsetChanged, this,
            [this](double offset) { state_->currentScrollPosition = offset; });
    connect(sections_, &CollectionSections::cancelIndexRequested, this, [this] { index_.cancelSync(); });
    connect(sections_, &CollectionSections::foldersDropped, this,
            [](const QList<QUrl> &folders) { AddRootFolders::loadDroppedFolders(folders); });
    connect(sections_, &CollectionSections::addFolderRequested, this, [this] { AddRootFolders::presentAddFolderPanel(this); });
    connect(sections_, &CollectionSections::contextMenuRequested, this, &BrowserView::showRowMenu);
}

void BrowserView::setRowMenuHooks(PopUpPresenter &popUps, std::function<void(const QString &)> relocateMissingFolder)
{
    popUps_ = &popUps;
    collectionBar_->model().setPopUps(popUps);
    relocateMissingFolder_ = std::move(relocateMissingFolder);
    disconnect(popUpsConnection_);
    popUpsConnection_ = connect(popUps_, &PopUpPresenter::configChanged, this, &BrowserView::updateKeyCapture);
    updateKeyCapture();
}

void BrowserView::showRowMenu(const LightweightNode &node, const QPoint &globalPos)
{
    const BrowserServices &services = state_->services();
    const MetadataMenuInfo metadata = MetadataMenuInfo::forRow(
        *tree_, node, {services.overrides, services.tags, settings_.keySpelling()});
    const QList<TreeRowMenuEntry> entries =
        TreeRowMenu::entries(*tree_, node, {.canRelocate = bool(relocateMissingFolder_), .metadata = metadata});
    if (entries.isEmpty())
        return;
    QMenu menu(this);
    TreeRowMenuView::populate(
        menu, entries, [this, node](const TreeRowMenuEntry &entry) { runRowMenuEntry(node, entry); }, &hotkeys_);
    menu.exec(globalPos);
}

void BrowserView::runRowMenuEntry(const LightweightNode &node, const TreeRowMenuEntry &entry)
{
    using Action = TreeRowMenuEntry::Action;
    switch (entry.action) {
    case Action::removeMissingItems:
        RowActions::removeMissingItems(entry.nodes, state_->services().missingFiles,
                                       {[this](const QString &path) { index_.reindexFiles(path); },
                                        [this](const QString &path) { index_.reindexFolders(path); }});
        break;
    case Action::toggleHidden:
        tree_->toggleHidden(node, false);
        break;
    case Action::toggleSkipped:
        tree_->toggleSkipped(node);
        break;
    case Action::editMetadata:
        editors_->openMetadataEditor(node, entry.field);
        break;
    case Action::revealInBrowser: // result rows only
        break;
    case Action::attemptResync:
        index_.checkLibrary(settings_, true, true, true);
        break;
    case Action::locateInFileManager:
        if (relocateMissingFolder_)
            relocateMissingFolder_(entry.path);
        break;
    case Action::showInFileManager:
        state_->targetScrollOffset.reset(); // a reveal's stored offset no longer applies
        FileManagerReveal::reveal(entry.urls, *popUps_);
        break;
    case Action::removeRootFolders: {
        CollectionRootRemoval(settings_, *popUps_, [this] { refreshIndexAfterRootsChanged(true); }).confirm(entry.urls);
        break;
    }
    case Action::separator:
    case Action::assignHotkey: // a submenu of its own
        break;
    }
}

void BrowserView::connectHotkeys()
{
    // The digit keys reach the hotkeys through the tree's key handling.
    tree_->setHotkeyHandlers([this](int slot) { playHotkey(slot); },
                             [this](const QString &path, int slot) { hotkeys_.assign(path, slot); });
    HotkeyBarView *bar = bottomStrip_->hotkeyBar();
    connect(bar, &HotkeyBarView::triggered, this, &BrowserView::playHotkey);
    connect(bar, &HotkeyBarView::locateRequested, this,
            [this](const QString &path) { FileManagerReveal::reveal({QUrl::fromLocalFile(path)}, *popUps_); });
    connect(bar, &HotkeyBarView::editChordKeyRequested, this,
            [this] { overlayStatus_.setIsChordKeyPickerOpen(!overlayStatus_.isChordKeyPickerOpen()); });
    connect(bar, &HotkeyBarView::chordKeyFrameChanged, this, [this] {
        chordKeyLaidOut_ = true;
        showChordKeyPicker();
    });
    connect(&overlayStatus_, &OverlayStatus::isChordKeyPickerOpenChanged, this, &BrowserView::showChordKeyPicker);
}

void BrowserView::showChordKeyPicker()
{
    const bool open = overlayStatus_.isChordKeyPickerOpen();
    bottomStrip_->hotkeyBar()->setChordKeyPickerOpen(open);
    if (!open) {
        delete chordKeyPicker_;
        chordKeyPicker_ = nullptr;
        return;
    }
    if (!chordKeyPicker_) {
        chordKeyPicker_ = new ChordKeyPickerLayer(hotkeys_, settings_, this);
        connect(chordKeyPicker_, &ChordKeyPickerLayer::closeRequested, this,
                [this] { overlayStatus_.setIsChordKeyPickerOpen(false); });
        chordKeyPicker_->show();
        chordKeyPicker_->raise();
    }
    // The floating label covers the key button's label, once the button has been laid out.
    std::optional<QRect> frame;
    const ChordBankBar *bank = bottomStrip_->hotkeyBar()->chordBank();
    if (chordKeyLaidOut_ && bank)
        frame = QRect(bank->keyButton()->mapTo(this, QPoint(0, 0)), bank->keyButton()->size());
    chordKeyPicker_->setKeyButtonFrame(frame);
}

void BrowserView::playHotkey(int slot)
{
    const std::optional<FileNode> node = hotkeys_.fileNode(slot);
    if (!node)
        return;
    if (!state_->selectedFile) {
        state_->selectedFile = node;
        scheduleRows();
    }
    player_.play(*node);
}

void BrowserView::refreshIndexAfterRootsChanged(bool showMovedNotices)
{
    // The index follows the collections: a sync while it is fresh, else a full rebuild.
    if (index_.hasFreshData())
        index_.syncLibrary(settings_, true, showMovedNotices);
    else
        index_.rebuildIndex(settings_, true);
}

void BrowserView::connectModels()
{
    connect(state_.get(), &BrowserState::changed, this, &BrowserView::scheduleRows);
    connect(state_.get(), &BrowserState::changed, this, &BrowserView::updateKeyCapture);
    for (auto signal : {&OverlayStatus::isBrowserHiddenChanged, &OverlayStatus::isFilterPanelOpenChanged,
                        &OverlayStatus::isMetadataEditorOpenChanged, &OverlayStatus::isChordKeyPickerOpenChanged})
        connect(&overlayStatus_, signal, this, &BrowserView::updateKeyCapture);
    connect(&state_->services().missingFiles, &MissingFileTracker::promptQueueChanged, this,
            &BrowserView::updateKeyCapture);
    popUpsConnection_ = connect(popUps_, &PopUpPresenter::configChanged, this, &BrowserView::updateKeyCapture);
    connect(tree_.get(), &BrowserTree::childrenApplied, this, &BrowserView::scheduleRows);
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
    connect(&settings_, &UserSettings::bookmarksChanged, this, &BrowserView::updateHeader);
    connect(state_.get(), &BrowserState::changed, this, &BrowserView::updateFilterButton);
    connect(&overlayStatus_, &OverlayStatus::isFilterPanelOpenChanged, this, &BrowserView::updateFilterButton);
    connect(&settings_, &UserSettings::selectedThemeChanged, this, &BrowserView::updateFilterButton);
    connect(&settings_, &UserSettings::selectedGroupChanged, this, &BrowserView::updateHeader);
    connect(&index_, &LibraryIndexManager::isInitializingChanged, this, &BrowserView::scheduleRows);
    connect(&index_, &LibraryIndexManager::indexProgressChanged, this, &BrowserView::scheduleRows);
    connect(&index_, &LibraryIndexManager::canCancelSyncChanged, this, &BrowserView::scheduleRows);
    // A finished index brings the roots' rows up to date.
    connect(&index_, &LibraryIndexManager::cachedRootsByGroupChanged, this, [this] {
        state_->rootNodes = state_->rebuildRootNodes();
        scheduleRows();
    });
}

void BrowserView::scheduleRows()
{
    if (!rowsTimer_.isActive())
        rowsTimer_.start();
}

void BrowserView::refreshRows()
{
    rowsTimer_.stop();
    const QList<BookmarkGroup> collections = settings_.bookmarks();
    const int count = int(collections.size());
    const int current = std::clamp(state_->currentGroupIndex, 0, std::max(0, count - 1));
    sections_->setCollectionCount(count);
    sections_->setCurrentIndex(current);

    const IndexProgress &progress = index_.indexProgress();
    sections_->setIndexProgress({std::clamp(progress.fraction, 0.0, 1.0), indexProgressText(progress),
                                 index_.canCancelSync()});

    for (int i = 0; i < count; ++i) {
        if (i == current) {
            sections_->setHasRoots(i, !state_->rootNodes.isEmpty());
            sections_->setRows(i, TreeRowsBuilder::build(TreeRowsInput::live(*state_)));
        } else {
            const GroupCacheData cache = state_->groupCache.value(collections.at(i).id);
            sections_->setHasRoots(i, !collections.at(i).paths.isEmpty());
            sections_->setRows(i, TreeRowsBuilder::build(TreeRowsInput::cached(cache, *state_)));
        }
    }
    sections_->setRootDrag(state_->draggingRootId, state_->rootDragTargetIndex, state_->rootDragOffsetY);
    scrollTarget_->follow();
    bottomStrip_->setHasSelectedFile(state_->selectedFile.has_value());
}

void BrowserView::updateHeader()
{
    const QList<BookmarkGroup> collections = settings_.bookmarks();
    const int selected = settings_.selectedGroup();
    header_->setText(selected >= 0 && selected < collections.size() ? collections.at(selected).name : QString());
}

void BrowserView::updateFilterButton()
{
    // In the accent colour while the panel is open or a filter narrows the search.
    const bool active = overlayStatus_.isFilterPanelOpen() || !state_->searchFilters().isEmpty();
    filterButton_->setColor(active ? Palette::themeColor(settings_) : Palette::grey6A);
}

void BrowserView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!state_->isShown())
        state_->handleAppear();
    setFocus(Qt::OtherFocusReason);
    scheduleRows();
    updateKeyCapture();
}

void BrowserView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A window that is only minimised keeps its screen.
    if (!isVisibleTo(window()) && state_->isShown())
        state_->handleDisappear();
    updateKeyCapture();
}

BrowserKeyConditions BrowserView::keyConditions() const
{
    BrowserKeyConditions c;
    c.browserShown = isVisible();
    c.browserHidden = overlayStatus_.isBrowserHidden();
    c.searchFieldFocused = state_->isSearchFieldFocused;
    c.revealRunning = state_->isRevealingInBrowser;
    c.filterPanelOpen = overlayStatus_.isFilterPanelOpen();
    c.metadataEditOpen = overlayStatus_.isMetadataEditorOpen();
    c.chordKeyPickerOpen = overlayStatus_.isChordKeyPickerOpen();
    c.popUpShown = popUps_->isShowing();
    c.promptWaiting = !state_->services().missingFiles.promptQueue().isEmpty();
    return c;
}

void BrowserView::keyPressEvent(QKeyEvent *event)
{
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

void BrowserView::updateKeyCapture()
{
    keyCapture_->setEnabled(keyConditions().browserOwnsKeyboard());
}
