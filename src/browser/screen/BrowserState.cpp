/*
 * Holds what the browser screen shows and keeps it in step with the settings, the library and the
 * search. tree_ carries the live tree, selection and result rows, while groupCache_ keeps a
 * snapshot per collection, written by saveGroupState and read back by loadGroup. A switch of
 * collection must save the old one before the new index is set and loaded. Search rows come from
 * pipeline_, pass the visibility filter and land in the tree. handleAppear connects the sources of
 * change and handleDisappear cuts them; children are not loaded here but asked for with
 * childrenRequested.
 */
#include "browser/screen/BrowserState.h"

#include "browser/screen/BrowserNotifications.h"
#include "audition/AudioPlayerManager.h"
#include "browser/screen/TreeDisplayOrder.h"
#include "upkeep/HiddenFileManager.h"
#include "library/annotations/MetadataOverrideStore.h"
#include "upkeep/MissingFileTracker.h"
#include "ui/OverlayStatus.h"
#include "library/annotations/ResultFiltering.h"
#include "settings/SyncSettings.h"
#include "library/annotations/TagStore.h"
#include "settings/UserSettings.h"

#include <QMetaObject>

#include <algorithm>
#include <utility>

namespace {

QString parentPath(const QString &path)
{
    // "/a/b.wav" gives "/a" and "/a" gives "/", where cutting at the slash would leave an empty
    // path. A path without a slash comes back unchanged.
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return path;
    if (slash == 0)
        return QStringLiteral("/");
    return path.first(slash);
}

} // namespace

// The pipeline is built from the member services_, as the parameter has been moved from by then.
BrowserState::BrowserState(BrowserServices services, QObject *parent)
    : QObject(parent)
    , services_(std::move(services))
    , pipeline_(services_)
{
    connect(&pipeline_, &SearchPipeline::changed, this, &BrowserState::changed);
    connect(&pipeline_, &SearchPipeline::resultsPublished, this, &BrowserState::refreshSearchResults);
    connect(&pipeline_, &SearchPipeline::searchTextCleared, this, [this] { tree_.keepSelectionAfterSearchCleared(); });
}

BrowserState::~BrowserState() = default;

// ---- Life cycle ---------------------------------------------------------------------------------

void BrowserState::handleAppear()
{
    if (services_.player)
        services_.player->volumeControl().setPosition(services_.settings.volume());
    pipeline_.handleAppear();

    // Takes the selection from the settings, which may have changed while the screen was away and
    // nothing was connected.
    setCurrentGroupIndex(services_.settings.selectedGroup());
    // An index that is already starting up is left alone, so no second load or full index is set
    // off.
    if (BrowserLibraryControl *library = services_.library; library && !library->isInitializing()) {
        if (services_.syncSettings.useCacheFirstLaunch())
            library->loadOrSync(services_.settings);
        else
            library->startFullIndex(services_.settings);
    }
    loadGroup(currentGroupIndex_);

    // Dropping the old observers first keeps a second appearance from handling each notification
    // twice.
    observers_.clear();
    NotificationCenter &center = services_.notifications;
    observers_.push_back(center.observe(UserSettings::pathsSyncedNotification, [this](const Notification &) {
        handlePathsSynced();
    }));
    observers_.push_back(center.observe(workspaceDidLoadNotification, [this](const Notification &) {
        handleWorkspaceDidLoad();
    }));
    observers_.push_back(center.observe(UserSettings::sortingChangedNotification, [this](const Notification &) {
        resortForSettings();
    }));
    connectChangeActions();
    // The paths missing while the screen was away: a later change is measured against them.
    captureMissingPaths();
    // From here on handleLibraryChanged applies what it is told.
    shown_ = true;
    emit changed();
}

void BrowserState::captureMissingPaths()
{
    lastMissingPaths_ = services_.missingFiles.missingPaths();
}

void BrowserState::handleDisappear()
{
    // The snapshot taken here is what loadGroup finds when the screen appears again with the same
    // collection.
    saveGroupState(currentGroupIndex_);
    pipeline_.handleDisappear();
    observers_.clear();
    for (const QMetaObject::Connection &connection : std::as_const(changeActions_))
        disconnect(connection);
    changeActions_.clear();
    shown_ = false;
    emit changed();
}

void BrowserState::connectChangeActions()
{
    // Old connections are cut first, so a repeated call does not run the handlers twice.
    for (const QMetaObject::Connection &connection : std::as_const(changeActions_))
        disconnect(connection);
    changeActions_.clear();
    UserSettings &settings = services_.settings;
    HiddenFileManager &hidden = services_.hiddenFiles;
    lastHideMode_ = hidden.isHideModeActive();
    lastShowOnlyHidden_ = hidden.isShowOnlyHiddenActive();

    // The last value seen lives in a shared_ptr, which the lambda can write through although its
    // captures are const. std::exchange stores the new value and returns the old: with 2 stored, a
    // signal at 2 does nothing, and one at 3 runs the handler once.
    auto selectedGroup = std::make_shared<int>(settings.selectedGroup());
    changeActions_.append(connect(&settings, &UserSettings::selectedGroupChanged, this, [this, selectedGroup] {
        const int index = services_.settings.selectedGroup();
        if (std::exchange(*selectedGroup, index) != index)
            handleSelectedGroupChange(index);
    }));
    auto bookmarks = std::make_shared<QList<BookmarkGroup>>(settings.bookmarks());
    changeActions_.append(connect(&settings, &UserSettings::bookmarksChanged, this, [this, bookmarks] {
        if (std::exchange(*bookmarks, services_.settings.bookmarks()) != services_.settings.bookmarks())
            handleCollectionsChange();
    }));
    auto skipNested = std::make_shared<bool>(settings.skipNestedSubfolders());
    changeActions_.append(connect(&settings, &UserSettings::skipNestedSubfoldersChanged, this, [this, skipNested] {
        const bool isOn = services_.settings.skipNestedSubfolders();
        if (std::exchange(*skipNested, isOn) != isOn)
            handleSkipNestedChange(isOn);
    }));
    // One signal serves both modes, so each is compared with its own last value and only the
    // handler of a mode that changed runs.
    changeActions_.append(connect(&hidden, &HiddenFileManager::modesChanged, this, [this] {
        const bool hideMode = services_.hiddenFiles.isHideModeActive();
        const bool showOnlyHidden = services_.hiddenFiles.isShowOnlyHiddenActive();
        if (std::exchange(lastHideMode_, hideMode) != hideMode)
            handleHideModeChange(hideMode);
        if (std::exchange(lastShowOnlyHidden_, showOnlyHidden) != showOnlyHidden)
            handleShowOnlyHiddenChange();
    }));
    changeActions_.append(connect(&services_.missingFiles, &MissingFileTracker::missingPathsChanged, this, [this] {
        handleMissingPathsChange(services_.missingFiles.missingPaths());
    }));
}

void BrowserState::handleUnfocusSearchField()
{
    isSearchFieldFocused_ = false;
    // The field stays open while the pipeline still holds something to search for.
    if (pipeline_.isEmpty())
        showSearch_ = false;
    emit changed();
}

void BrowserState::handlePathsSynced()
{
    // The snapshot of the shown collection holds the old roots, and loadGroup would bring them
    // back.
    if (const std::optional<QUuid> id = services_.settings.groupID(currentGroupIndex_))
        groupCache_.remove(*id);
    tree_.setRootNodes(rebuildRootNodes());
    emit changed();
}

void BrowserState::handleWorkspaceDidLoad()
{
    // The snapshots and remembered roots belong to the workspace before. They must go before
    // loadGroup runs, which then finds no snapshot and builds the roots afresh.
    groupCache_.clear();
    roots_.forget();
    lastMissingPaths_.clear();
    tree_.reset();
    pipeline_.clearResults();
    setSearchResults(SearchResultRows{});
    setCurrentGroupIndex(services_.settings.selectedGroup());
    loadGroup(currentGroupIndex_);
    // The search field keeps its text and filters across the load: they are asked again of
    // the loaded workspace's collections.
    if (isSearchActive())
        pipeline_.performSearch(searchText());
    emit changed();
}

void BrowserState::refreshForSkippedPaths(const QSet<QString> &paths)
{
    if (services_.hiddenFiles.skippedPaths().isEmpty())
        return;
    tree_.dropSkippedChildrenInPaths(services_.hiddenFiles.skippedPaths(), paths);
}

// ---- Collections ----------------------------------------------------------------------------------

void BrowserState::setCurrentGroupIndex(int index)
{
    // The index and the id are set together: the index says where the collection stands, the id
    // tells whether it is still the same one after a reorder.
    currentGroupIndex_ = index;
    currentGroupId_ = services_.settings.groupID(index);
}

void BrowserState::handleSelectedGroupChange(int newIndex)
{
    // The shown collection only moved to another place among the collections: its tree stays.
    if (newIndex == currentGroupIndex_ && currentGroupId_ && services_.settings.groupID(newIndex) == currentGroupId_) {
        // This case arises when handleCollectionsChange has already moved currentGroupIndex_ to
        // the new place.
        emit changed();
        return;
    }
    // Saving reads the live tree, so it has to happen before loadGroup fills the tree with the
    // other collection.
    saveGroupState(currentGroupIndex_);
    setCurrentGroupIndex(newIndex);
    loadGroup(newIndex);
    // A reveal goes before a search: it needs the tree of the collection just loaded.
    if (isRevealingInBrowser_ && revealTargetURL_) {
        revealTargetInTree();
    } else if (isSearchActive()) {
        pipeline_.performSearch(searchText());
    }
    emit changed();
}

void BrowserState::saveGroupState(int index)
{
    // An index without a collection has no key to save under, and nothing is stored.
    const std::optional<QUuid> id = services_.settings.groupID(index);
    if (!id)
        return;
    GroupCacheData snapshot{tree_.rootNodes(), tree_.nodeChildren(), tree_.expandedFolders(),
                            tree_.selectedNodeId(), tree_.selectedNodeIds(), {}};
    // Without search text the tree's rows are not taken; the rows of the earlier snapshot are
    // carried over, so saving does not lose them.
    if (!searchText().isEmpty())
        snapshot.searchResults = tree_.searchResults();
    else if (const auto cached = groupCache_.constFind(*id); cached != groupCache_.cend())
        snapshot.searchResults = cached->searchResults;
    storeGroupState(*id, std::move(snapshot));
}

void BrowserState::storeGroupState(const QUuid &collectionId, GroupCacheData snapshot)
{
    groupCache_.insert(collectionId, std::move(snapshot));
}

void BrowserState::loadGroup(int index)
{
    const std::optional<QUuid> id = services_.settings.groupID(index);
    const auto cached = id ? groupCache_.constFind(*id) : groupCache_.cend();
    // A collection without a snapshot starts with everything closed. Children and expansion are
    // emptied before the new roots go in, so nothing of the collection before stays open. During a
    // search the selection is left alone.
    if (cached == groupCache_.cend()) {
        tree_.setExpandedFolders({});
        tree_.setNodeChildren({});
        if (searchText().isEmpty())
            tree_.deselectAll();
        tree_.setRootNodes(rebuildRootNodes());
        return;
    }
    tree_.setRootNodes(cached->rootNodes);
    tree_.setNodeChildren(cached->nodeChildren);
    tree_.setExpandedFolders(cached->expandedFolders);
    if (searchText().isEmpty()) {
        // The selection of the tree comes back only when there is no search text. With text, the
        // saved rows are shown instead; an empty set leaves the present rows in place.
        tree_.restoreSelection(cached->selectedNodeId, cached->selectedNodeIds);
    } else if (!cached->searchResults.isEmpty()) {
        setSearchResults(cached->searchResults);
    }
}

void BrowserState::revealTargetInTree()
{
    // Without a target the reveal is over, and the flag must not stay set, or a later change of
    // collection would find a reveal under way.
    if (!revealTargetURL_) {
        isRevealingInBrowser_ = false;
        revealTargetURL_.reset();
        return;
    }
    emit revealInTreeRequested(*revealTargetURL_);
}

// Puts the screen in the state a reveal needs: no remembered scroll offset, no search text or
// filters, and the filter panel and search field closed. revealRun_ goes up by one for each
// reveal. revealTargetInTree then passes the target on, and endReveal clears it.
void BrowserState::beginReveal(const QUrl &url)
{
    targetScrollOffset_.reset();
    ++revealRun_;
    isRevealingInBrowser_ = true;
    revealTargetURL_ = url;
    setSearchText(QString());
    setSearchFilters(SearchFilters{});
    services_.overlayStatus.setIsFilterPanelOpen(false);
    showSearch_ = false;
}

void BrowserState::endReveal()
{
    isRevealingInBrowser_ = false;
    revealTargetURL_.reset();
}

bool BrowserState::otherGroupHasSelection(const QUuid &collectionId, const GroupCacheData &snapshot) const
{
    // The shown collection does not count as another one, whatever its snapshot says; its live
    // selection is in tree_.
    if (services_.settings.groupID(currentGroupIndex_) == collectionId)
        return false;
    return snapshot.selectedNodeId || !snapshot.selectedNodeIds.isEmpty();
}

void BrowserState::toggleFilterPanel()
{
    OverlayStatus &overlays = services_.overlayStatus;
    overlays.setIsFilterPanelOpen(!overlays.isFilterPanelOpen());
}

void BrowserState::closeFilterPanel()
{
    services_.overlayStatus.setIsFilterPanelOpen(false);
}

void BrowserState::toggleChordKeyPicker()
{
    OverlayStatus &overlays = services_.overlayStatus;
    overlays.setIsChordKeyPickerOpen(!overlays.isChordKeyPickerOpen());
}

// ---- Library and settings changes ----------------------------------------------------------------

void BrowserState::handleLibraryChanged(const QStringList &removed, const QStringList &added, bool reindexed)
{
    // Changes that come while the screen is away are not applied to the tree or the snapshots.
    if (shown_)
        applyLibraryChange(removed, reindexed, added);
}

// Removed paths are taken out of every place that holds rows: the results on show, the pipeline,
// the tree and the snapshots. One left out would bring the files back at the next filter change or
// switch of collection.
void BrowserState::applyLibraryChange(const QStringList &paths, bool reindexed, const QStringList &addedPaths)
{
    const QSet<QString> removed(paths.cbegin(), paths.cend());
    if (!removed.isEmpty()) {
        setSearchResults(tree_.searchResults().excludingPaths(removed));
        pipeline_.removePaths(removed);
        tree_.removeChildPaths(removed);
        for (GroupCacheData &snapshot : groupCache_) {
            snapshot.searchResults = snapshot.searchResults.excludingPaths(removed);
            TreeState::removeChildPaths(snapshot.nodeChildren, snapshot.expandedFolders, removed);
        }
        // A selected node that can no longer be found is given up, so the selection does not point
        // at a removed row.
        if (tree_.selectedNodeId() && !findNode(*tree_.selectedNodeId()))
            tree_.setSelectedNodeId(std::nullopt);
    }
    if (!addedPaths.isEmpty()) {
        // The set makes one request per folder: "/a/1.wav" and "/a/2.wav" ask for the children of
        // "/a" once.
        QSet<QString> parents;
        for (const QString &path : addedPaths)
            parents.insert(parentPath(path));
        for (const QString &parent : std::as_const(parents)) {
            const std::optional<LightweightNode> node = findNode(parent);
            // Only folders whose children are already in the tree are asked for again; others have
            // no list to bring up to date. The false leaves out expanding.
            if (node && tree_.nodeChildren().contains(node->id))
                emit childrenRequested(node->id, false);
        }
    }
    if (reindexed)
        pipeline_.rerunAfterReindex();
    emit changed();
}

void BrowserState::handleCollectionsChange()
{
    // A reorder of the collections moves the shown one along with the selection: it is still
    // the one shown, at its new place.
    UserSettings &settings = services_.settings;
    // With collections A, B, C and B shown at 1, moving B to the front makes the selected index 0
    // and its id still B, so the shown index becomes 0.
    if (currentGroupId_ && settings.groupID(settings.selectedGroup()) == currentGroupId_)
        currentGroupIndex_ = settings.selectedGroup();
    const QList<LightweightNode> roots = rebuildRootNodes();
    tree_.setRootNodes(roots);
    const std::optional<QUuid> shown = services_.settings.groupID(currentGroupIndex_);
    if (shown) {
        // The shown collection's snapshot keeps its children and selection but takes the new
        // roots.
        if (auto cached = groupCache_.find(*shown); cached != groupCache_.end())
            cached->rootNodes = roots;
    }
    // Snapshots of the other collections may hold outdated roots and are dropped, to be rebuilt by
    // loadGroup at the next visit. With no collection shown, no key matches and all go. erase
    // returns the next entry, so the loop steps forward only when it keeps one.
    for (auto entry = groupCache_.begin(); entry != groupCache_.end();) {
        if (entry.key() == shown)
            ++entry;
        else
            entry = groupCache_.erase(entry);
    }
    currentGroupId_ = shown;
    emit changed();
}

QList<LightweightNode> BrowserState::rebuildRootNodes()
{
    return roots_.rootNodes(services_.settings, services_.library);
}

void BrowserState::resortForSettings()
{
    // The snapshots are sorted along with the live tree, because loadGroup puts them back as they
    // are. The order of the root nodes is not touched.
    tree_.sortChildren([this](QList<LightweightNode> &children) { sortNodesForDisplay(children); });
    setSearchResults(sortedForDisplay(tree_.searchResults()));
    for (GroupCacheData &snapshot : groupCache_) {
        for (QList<LightweightNode> &children : snapshot.nodeChildren)
            sortNodesForDisplay(children);
        snapshot.searchResults = sortedForDisplay(snapshot.searchResults);
    }
    emit changed();
}

void BrowserState::finishMetadataEdit(EditedMetadata edited)
{
    // Tags play no part in the order: sorting every list again (hundreds of thousands of rows
    // in a big library) would only hold the window.
    if (edited == EditedMetadata::tempoOrKey)
        resortForSettings();
    // Search rows are filtered with the user's metadata, so an edit can change which files match.
    // The held rows are dropped and the search is asked again instead of being sorted in place.
    if (isSearchActive()) {
        pipeline_.clearResults();
        pipeline_.performSearch(searchText());
    }
}

// ---- Visibility -----------------------------------------------------------------------------------

void BrowserState::revalidateSelection()
{
    if (tree_.selectedNodeId()) {
        // A selected id whose row cannot be found is kept; only a row known to be out of view
        // loses its selection.
        const std::optional<LightweightNode> row = nodeForID(*tree_.selectedNodeId());
        if (row && visibility_.isNodeOutOfView(*row)) {
            tree_.setSelectedNodeId(std::nullopt);
            tree_.setSelectedFile(std::nullopt);
        }
    }
    // The loop runs over a copy, as deselectNode changes the selection it came from.
    const QSet<QUuid> selected = tree_.selectedNodeIds();
    for (const QUuid &id : selected) {
        const std::optional<LightweightNode> row = nodeForID(id);
        if (row && visibility_.isNodeOutOfView(*row))
            deselectNode(id);
    }
    emit changed();
}

// Moves the selection off a collection that is not shown, looking to the left first and then to
// the right. With 2 selected and only 0 and 3 shown, it goes to 0, although 3 is nearer. If none
// is shown, or the selected index is out of range, the selection stays.
void BrowserState::leaveHiddenCollection()
{
    const int count = int(services_.settings.bookmarks().size());
    const int selected = services_.settings.selectedGroup();
    if (selected < 0 || selected >= count || visibility_.isCollectionShown(selected))
        return;
    for (int i = selected - 1; i >= 0; --i) {
        if (visibility_.isCollectionShown(i))
            return services_.settings.setSelectedGroup(i);
    }
    for (int i = selected + 1; i < count; ++i) {
        if (visibility_.isCollectionShown(i))
            return services_.settings.setSelectedGroup(i);
    }
}

void BrowserState::refreshSkippedFolders()
{
    // Works only with hide mode off, while refreshTreeVisibility works only with it on, so callers
    // may call either without testing the mode.
    if (!services_.hiddenFiles.isHideModeActive() && !services_.hiddenFiles.skippedPaths().isEmpty())
        for (const QUuid &id : tree_.unloadedSkippedFolders(services_.hiddenFiles.skippedPaths()))
            emit childrenRequested(id, false);
}

void BrowserState::refreshTreeVisibility()
{
    if (!services_.hiddenFiles.isHideModeActive())
        return;
    if (services_.hiddenFiles.skippedPaths().isEmpty() && !services_.settings.skipNestedSubfolders())
        return;
    // Tells the tree which single subfolder to merge with its parent; with the setting off it
    // names none, and only the skipped paths count.
    const auto mergedFolder = [this](const QList<LightweightNode> &nodes) -> std::optional<LightweightNode> {
        if (!services_.settings.skipNestedSubfolders())
            return std::nullopt;
        return visibility_.singleVisibleSubfolder(nodes);
    };
    // The tree decides for each folder whether it is also to be expanded once its children arrive.
    for (const TreeState::FolderLoad &load : tree_.expandSkippedFolders(services_.hiddenFiles.skippedPaths(), mergedFolder))
        emit childrenRequested(load.id, load.expand);
    // The snapshot is written again so that it agrees with the tree just changed.
    saveGroupState(currentGroupIndex_);
}

void BrowserState::refilterSearchResults()
{
    // Starts from the rows the pipeline holds, not from those in the tree: rows filtered out
    // earlier are missing there and could not come back.
    const SearchResultRows held =
        pipeline_.resultsOfCollection(services_.settings.groupID(services_.settings.selectedGroup())).value_or(SearchResultRows{});
    setSearchResults(visibility_.keepShownRows(held));
}

void BrowserState::handleHideModeChange(bool isOn)
{
    if (!isOn) {
        // The selection is cleaned before the collection may change, since that change saves a
        // snapshot, which would otherwise keep rows that are out of view.
        revalidateSelection();
        leaveHiddenCollection();
        refreshSkippedFolders();
    } else {
        refreshTreeVisibility();
    }
    refilterSearchResults();
    emit changed();
}

void BrowserState::handleShowOnlyHiddenChange()
{
    revalidateSelection();
    refilterSearchResults();
    emit changed();
}

void BrowserState::handleSkipNestedChange(bool isOn)
{
    // Switching the setting off changes nothing in the tree here and emits no signal.
    if (!isOn)
        return;
    if (services_.hiddenFiles.isHideModeActive())
        refreshTreeVisibility();
    else
        revalidateSelection();
    emit changed();
}

void BrowserState::handleMissingPathsChange(const QSet<QString> &newPaths)
{
    // Collects the paths that were missing and no longer are: from {a, b} to {b, c} only a has
    // returned. Newly missing paths need no work on the tree, just the signal.
    QSet<QString> returned;
    for (const QString &path : std::as_const(lastMissingPaths_)) {
        if (!newPaths.contains(path))
            returned.insert(path);
    }
    lastMissingPaths_ = newPaths;
    // Children of returned paths are dropped first; refreshSkippedFolders then asks for the
    // folders the tree reports as unloaded.
    if (!returned.isEmpty())
        refreshForSkippedPaths(returned);
    refreshSkippedFolders();
    emit changed();
}

// ---- Search results ---------------------------------------------------------------------------

void BrowserState::refreshSearchResults()
{
    const std::optional<QUuid> id = services_.settings.groupID(services_.settings.selectedGroup());
    // The rows stay compact: hiding and a shuffle pick places, no row is made here.
    SearchResultRows rows = visibility_.keepShownRows(pipeline_.resultsOfCollection(id).value_or(SearchResultRows{}));
    // The shuffle comes after the visibility filter, so it mixes only rows that are shown. It
    // reorders row numbers, {0, 1, 2} for three rows, and picked takes the rows in that order.
    // Fewer than two rows have nothing to mix.
    if (const std::optional<quint64> seed = searchFilters().shuffleSeed; seed && rows.size() > 1) {
        std::vector<quint32> places(size_t(rows.size()));
        for (size_t i = 0; i < places.size(); ++i)
            places[i] = quint32(i);
        ResultFiltering::shuffleResults(places, *seed);
        rows = rows.picked(std::move(places));
    }
    setSearchResults(std::move(rows));
    // This needs the new rows in place, so it follows setSearchResults.
    tree_.keepSelectionInResults();
}

void BrowserState::toggleSearch()
{
    showSearch_ = !showSearch_;
    if (showSearch_) {
        isSearchFieldFocused_ = true;
    } else {
        isSearchFieldFocused_ = false;
        // Closing the field also drops the text and filters, so no hidden search goes on narrowing
        // the list.
        pipeline_.clearTextAndFilters();
    }
    emit changed();
}

void BrowserState::setSearchResults(SearchResultRows rows)
{
    // Setting the rows through here, not on the tree directly, makes searchResultsChanged follow.
    tree_.setSearchResults(std::move(rows));
    emit searchResultsChanged();
}

// ---- Row questions ------------------------------------------------------------------------------

void BrowserState::sortNodesForDisplay(QList<LightweightNode> &nodes) const
{
    ::sortNodesForDisplay(nodes, services_.settings, services_.overrides);
}

SearchResultRows BrowserState::sortedForDisplay(const SearchResultRows &rows) const
{
    // A change of the sorting settings: the rows are made once to be sorted.
    if (rows.size() < 2)
        return rows;
    QList<LightweightNode> nodes = rows.toList();
    sortNodesForDisplay(nodes);
    return SearchResultRows(std::move(nodes));
}

void BrowserState::clearSelectionInOtherGroups()
{
    const std::optional<QUuid> shown = services_.settings.groupID(currentGroupIndex_);
    // With no collection shown, shown is empty and differs from every key, so each snapshot counts
    // as another collection's.
    const auto holdsSelection = [&](const QUuid &key, const GroupCacheData &snapshot) {
        return key != shown && (snapshot.selectedNodeId || !snapshot.selectedNodeIds.isEmpty());
    };
    bool any = false;
    // A first pass that only reads lets the usual case, with nothing selected elsewhere, end
    // without writing to the cache.
    for (auto entry = groupCache_.cbegin(); entry != groupCache_.cend() && !any; ++entry)
        any = holdsSelection(entry.key(), entry.value());
    if (!any)
        return;
    for (auto entry = groupCache_.begin(); entry != groupCache_.end(); ++entry) {
        if (entry.key() == shown)
            continue;
        // Both the single selected id and the set are cleared, as either one alone counts as a
        // selection.
        entry->selectedNodeId.reset();
        entry->selectedNodeIds.clear();
    }
}
