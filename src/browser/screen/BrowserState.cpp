#include "browser/screen/BrowserState.h"

#include "browser/screen/BrowserNotifications.h"
#include "library/index/LibraryChangeNotification.h"
#include "audition/AudioPlayerManager.h"
#include "platform/Bookmark.h"
#include "platform/Logging.h"
#include "platform/FolderRules.h"
#include "upkeep/HiddenFileManager.h"
#include "library/annotations/MetadataOverrideStore.h"
#include "upkeep/MissingFileTracker.h"
#include "ui/OverlayStatus.h"
#include "settings/PathSet.h"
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
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return path;
    if (slash == 0)
        return QStringLiteral("/");
    return path.first(slash);
}

QString displayName(const QString &path)
{
    QString name = path.section(u'/', -1);
    if (name.isEmpty())
        name = path;
    return name;
}

} // namespace

BrowserState::BrowserState(BrowserServices services, QObject *parent)
    : QObject(parent)
    , services_(std::move(services))
    , pipeline_(services_)
{
    connect(&pipeline_, &SearchPipeline::changed, this, &BrowserState::changed);
    connect(&pipeline_, &SearchPipeline::resultsPublished, this, &BrowserState::refreshSearchResults);
    connect(&pipeline_, &SearchPipeline::searchTextCleared, this, &BrowserState::keepSelectionAfterSearchCleared);
}

BrowserState::~BrowserState() = default;

// ---- Life cycle ---------------------------------------------------------------------------------

void BrowserState::handleAppear()
{
    if (services_.player)
        services_.player->volumeControl().setPosition(services_.settings.volume());
    pipeline_.handleAppear();

    currentGroupIndex = services_.settings.selectedGroup();
    if (BrowserLibraryControl *library = services_.library; library && !library->isInitializing()) {
        if (services_.syncSettings.useCacheFirstLaunch())
            library->loadOrSync(services_.settings);
        else
            library->startFullIndex(services_.settings);
    }
    loadGroup(currentGroupIndex);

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
    observers_.push_back(center.observe(libraryFileRemovedNotification, [this](const Notification &notification) {
        handleLibraryFileRemoved(notification);
    }));
    connectChangeActions();
    // The paths missing while the screen was away: a later change is measured against them.
    captureMissingPaths();
    shown_ = true;
    emit changed();
}

void BrowserState::captureMissingPaths()
{
    lastMissingPaths = services_.missingFiles.missingPaths();
}

void BrowserState::handleDisappear()
{
    saveGroupState(currentGroupIndex);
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
    for (const QMetaObject::Connection &connection : std::as_const(changeActions_))
        disconnect(connection);
    changeActions_.clear();
    UserSettings &settings = services_.settings;
    HiddenFileManager &hidden = services_.hiddenFiles;
    lastHideMode_ = hidden.isHideModeActive();
    lastShowOnlyHidden_ = hidden.isShowOnlyHiddenActive();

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
    isSearchFieldFocused = false;
    if (pipeline_.isEmpty())
        showSearch = false;
    emit changed();
}

void BrowserState::handlePathsSynced()
{
    if (const std::optional<QUuid> id = services_.settings.groupID(currentGroupIndex))
        groupCache.remove(*id);
    rootNodes = rebuildRootNodes();
    emit changed();
}

void BrowserState::handleWorkspaceDidLoad()
{
    groupCache.clear();
    nodeChildren.clear();
    expandedFolders.clear();
    loadingNodes.clear();
    rootPathIds.clear();
    lastMissingPaths.clear();
    selectedNodeId.reset();
    clearSelection();
    selectedFile.reset();
    phantomSelectionURL.reset();
    phantomSelectionName.reset();
    pipeline_.clearResults();
    setSearchResults({});
    currentGroupIndex = services_.settings.selectedGroup();
    loadGroup(currentGroupIndex);
    emit changed();
}

void BrowserState::refreshForSkippedPaths(const QSet<QString> &paths)
{
    if (services_.hiddenFiles.skippedPaths().isEmpty())
        return;
    reloadFoldersInSkippedPaths(rootNodes, paths);
}

// ---- Collections ----------------------------------------------------------------------------------

void BrowserState::handleSelectedGroupChange(int newIndex)
{
    saveGroupState(currentGroupIndex);
    currentGroupIndex = newIndex;
    loadGroup(newIndex);
    if (isRevealingInBrowser && revealTargetURL) {
        revealTargetInTree();
    } else if (isSearchActive()) {
        pipeline_.performSearch(searchText());
    }
    emit changed();
}

void BrowserState::saveGroupState(int index)
{
    const std::optional<QUuid> id = services_.settings.groupID(index);
    if (!id)
        return;
    GroupCacheData snapshot{rootNodes, nodeChildren, expandedFolders, selectedNodeId, selectedNodeIds, {}};
    if (!searchText().isEmpty())
        snapshot.searchResults = searchResults;
    else if (const auto cached = groupCache.constFind(*id); cached != groupCache.cend())
        snapshot.searchResults = cached->searchResults;
    groupCache.insert(*id, std::move(snapshot));
}

void BrowserState::loadGroup(int index)
{
    const std::optional<QUuid> id = services_.settings.groupID(index);
    const auto cached = id ? groupCache.constFind(*id) : groupCache.cend();
    if (cached == groupCache.cend()) {
        expandedFolders.clear();
        nodeChildren.clear();
        if (searchText().isEmpty()) {
            selectedNodeId.reset();
            clearSelection();
        }
        rootNodes = rebuildRootNodes();
        return;
    }
    rootNodes = cached->rootNodes;
    nodeChildren = cached->nodeChildren;
    expandedFolders = cached->expandedFolders;
    if (searchText().isEmpty()) {
        selectedNodeId = cached->selectedNodeId;
        selectedNodeIds = cached->selectedNodeIds;
        selectionOrder = QList<QUuid>(cached->selectedNodeIds.cbegin(), cached->selectedNodeIds.cend());
    } else if (!cached->searchResults.isEmpty()) {
        setSearchResults(cached->searchResults);
    }
}

void BrowserState::revealTargetInTree()
{
    if (!revealTargetURL) {
        isRevealingInBrowser = false;
        revealTargetURL.reset();
        return;
    }
    if (tree_.expandToRevealTarget)
        tree_.expandToRevealTarget(*revealTargetURL);
}

bool BrowserState::otherGroupHasSelection(const QUuid &collectionId, const GroupCacheData &snapshot) const
{
    if (services_.settings.groupID(currentGroupIndex) == collectionId)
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

void BrowserState::handleLibraryFileRemoved(const Notification &notification)
{
    const QVariantMap &info = notification.userInfo;
    const auto stringList = [](const QVariant &value) -> std::optional<QStringList> {
        if (value.typeId() == QMetaType::QStringList)
            return value.toStringList();
        if (value.typeId() != QMetaType::QVariantList)
            return std::nullopt;
        QStringList list;
        for (const QVariant &item : value.toList()) {
            if (item.typeId() != QMetaType::QString)
                return std::nullopt;
            list.append(item.toString());
        }
        return list;
    };
    const std::optional<QStringList> paths = stringList(info.value(QStringLiteral("paths")));
    if (!paths)
        return;
    const QVariant reindexedValue = info.value(QStringLiteral("reindexed"));
    const bool reindexed = reindexedValue.typeId() == QMetaType::Bool && reindexedValue.toBool();
    const QStringList added = stringList(info.value(QStringLiteral("addedPaths"))).value_or(QStringList{});
    applyLibraryChange(*paths, reindexed, added);
}

void BrowserState::applyLibraryChange(const QStringList &paths, bool reindexed, const QStringList &addedPaths)
{
    const QSet<QString> removed(paths.cbegin(), paths.cend());
    const auto holdsRemoved = [&](const QList<LightweightNode> &nodes) {
        return std::any_of(nodes.cbegin(), nodes.cend(), [&](const LightweightNode &node) { return removed.contains(node.path); });
    };
    const auto pruneChildren = [&](QHash<QUuid, QList<LightweightNode>> &children) {
        for (auto entry = children.begin(); entry != children.end(); ++entry) {
            if (holdsRemoved(*entry))
                *entry = nodesExcludingPaths(*entry, removed);
        }
    };
    if (!removed.isEmpty()) {
        setSearchResults(nodesExcludingPaths(searchResults, removed));
        pipeline_.removePaths(removed);
        pruneChildren(nodeChildren);
        for (GroupCacheData &snapshot : groupCache) {
            snapshot.searchResults = nodesExcludingPaths(snapshot.searchResults, removed);
            pruneChildren(snapshot.nodeChildren);
        }
        if (selectedNodeId && !findNode(*selectedNodeId))
            selectedNodeId.reset();
    }
    if (!addedPaths.isEmpty()) {
        QSet<QString> parents;
        for (const QString &path : addedPaths)
            parents.insert(parentPath(path));
        for (const QString &parent : std::as_const(parents)) {
            const std::optional<LightweightNode> node = findNode(parent);
            if (node && nodeChildren.contains(node->id))
                loadChildren(node->id, false);
        }
    }
    if (reindexed)
        pipeline_.rerunAfterReindex();
    emit changed();
}

void BrowserState::handleCollectionsChange()
{
    const QList<LightweightNode> roots = rebuildRootNodes();
    rootNodes = roots;
    const std::optional<QUuid> shown = services_.settings.groupID(currentGroupIndex);
    if (shown) {
        if (auto cached = groupCache.find(*shown); cached != groupCache.end())
            cached->rootNodes = roots;
    }
    for (auto entry = groupCache.begin(); entry != groupCache.end();) {
        if (entry.key() == shown)
            ++entry;
        else
            entry = groupCache.erase(entry);
    }
    emit changed();
}

QList<LightweightNode> BrowserState::rebuildRootNodes()
{
    const UserSettings &settings = services_.settings;
    const int index = settings.selectedGroup();
    if (index < 0 || index >= settings.bookmarks().size())
        return {};
    const BookmarkGroup &collection = settings.bookmarks().at(index);
    const QStringList indexedRoots =
        services_.library ? services_.library->cachedRootsByGroup().value(collection.id) : QStringList{};
    QList<LightweightNode> roots;
    for (qsizetype i = 0; i < collection.paths.size(); ++i) {
        const std::optional<QString> bookmarkPath = Bookmark::storedPath(collection.paths.at(i));
        const std::optional<QString> resolved = settings.rootURL(int(i));
        std::optional<QString> root;
        if (!resolved)
            root = bookmarkPath;
        else if (FolderRules::isInTrash(*resolved))
            root = bookmarkPath ? bookmarkPath : resolved;
        else if (bookmarkPath && *bookmarkPath != *resolved && indexedRoots.contains(*bookmarkPath))
            root = bookmarkPath;
        else
            root = resolved;
        if (!root)
            continue;
        QUuid &id = rootPathIds[*root];
        if (id.isNull())
            id = QUuid::createUuid();
        roots.append({id, displayName(*root), *root, true, true, std::nullopt, std::nullopt});
    }
    return roots;
}

void BrowserState::resortForSettings()
{
    for (QList<LightweightNode> &children : nodeChildren)
        sortNodesForDisplay(children);
    QList<LightweightNode> rows = searchResults;
    sortNodesForDisplay(rows);
    setSearchResults(std::move(rows));
    for (GroupCacheData &snapshot : groupCache) {
        for (QList<LightweightNode> &children : snapshot.nodeChildren)
            sortNodesForDisplay(children);
        sortNodesForDisplay(snapshot.searchResults);
    }
    emit changed();
}

// ---- Visibility -----------------------------------------------------------------------------------

bool BrowserState::isNodeOutOfView(const LightweightNode &node) const
{
    const HiddenFileManager &hidden = services_.hiddenFiles;
    if (PathSet::containsPathOrAncestor(node.path, services_.missingFiles.missingPaths()))
        return false;
    if (hidden.isExcluded(node.path))
        return true;
    if (hidden.isHideModeActive() || !node.isDirectory)
        return false;
    if (hidden.skippedPaths().contains(node.path))
        return true;
    if (hidden.nestedSkipExemptPaths().contains(node.path))
        return false;
    return isAutoSkipped(node);
}

std::optional<LightweightNode> BrowserState::findRowForSelection(const QUuid &id) const
{
    return nodeForID(id);
}

void BrowserState::revalidateSelection()
{
    if (selectedNodeId) {
        const std::optional<LightweightNode> row = findRowForSelection(*selectedNodeId);
        if (row && isNodeOutOfView(*row)) {
            selectedNodeId.reset();
            selectedFile.reset();
        }
    }
    const QSet<QUuid> selected = selectedNodeIds;
    for (const QUuid &id : selected) {
        const std::optional<LightweightNode> row = findRowForSelection(id);
        if (row && isNodeOutOfView(*row))
            deselectNode(id);
    }
    emit changed();
}

bool BrowserState::isCollectionShown(int index) const
{
    const QList<BookmarkGroup> &collections = services_.settings.bookmarks();
    if (index < 0 || index >= collections.size())
        return false;
    const QString key = collections.at(index).id.toString(QUuid::WithoutBraces).toUpper();
    return !services_.hiddenFiles.hiddenGroupIDs().contains(key);
}

void BrowserState::leaveHiddenCollection()
{
    const int count = int(services_.settings.bookmarks().size());
    const int selected = services_.settings.selectedGroup();
    if (selected < 0 || selected >= count || isCollectionShown(selected))
        return;
    for (int i = selected - 1; i >= 0; --i) {
        if (isCollectionShown(i))
            return services_.settings.setSelectedGroup(i);
    }
    for (int i = selected + 1; i < count; ++i) {
        if (isCollectionShown(i))
            return services_.settings.setSelectedGroup(i);
    }
}

void BrowserState::refreshSkippedFolders()
{
    if (!services_.hiddenFiles.isHideModeActive() && !services_.hiddenFiles.skippedPaths().isEmpty())
        loadSkippedFolders(rootNodes);
}

void BrowserState::loadSkippedFolders(const QList<LightweightNode> &nodes)
{
    const QSet<QString> &skipped = services_.hiddenFiles.skippedPaths();
    for (const LightweightNode &node : nodes) {
        if (!node.isDirectory)
            continue;
        const bool isSkipped = skipped.contains(node.path);
        const auto children = nodeChildren.constFind(node.id);
        if (isSkipped && children == nodeChildren.cend()) {
            loadChildren(node.id, false);
            continue;
        }
        if (children != nodeChildren.cend() && (isSkipped || expandedFolders.contains(node.id)))
            loadSkippedFolders(QList<LightweightNode>(*children));
    }
}

void BrowserState::refreshTreeVisibility()
{
    if (!services_.hiddenFiles.isHideModeActive())
        return;
    if (services_.hiddenFiles.skippedPaths().isEmpty() && !services_.settings.skipNestedSubfolders())
        return;
    expandSkippedFolders(rootNodes, true);
    saveGroupState(currentGroupIndex);
}

void BrowserState::expandSkippedFolders(const QList<LightweightNode> &nodes, bool isRootLevel)
{
    std::optional<QUuid> candidate;
    if (!isRootLevel && services_.settings.skipNestedSubfolders() && tree_.singleVisibleSubfolder) {
        if (const std::optional<LightweightNode> only = tree_.singleVisibleSubfolder(nodes))
            candidate = only->id;
    }
    const QSet<QString> &skipped = services_.hiddenFiles.skippedPaths();
    for (const LightweightNode &node : nodes) {
        if (!node.isDirectory)
            continue;
        const bool forced = skipped.contains(node.path) || candidate == node.id;
        const bool loaded = nodeChildren.contains(node.id);
        if (forced && !loaded) {
            loadChildren(node.id, true);
            continue;
        }
        if (forced)
            expandedFolders.insert(node.id);
        if (loaded && (forced || expandedFolders.contains(node.id)))
            expandSkippedFolders(QList<LightweightNode>(nodeChildren.value(node.id)), false);
    }
}

void BrowserState::reloadFoldersInSkippedPaths(const QList<LightweightNode> &nodes, const QSet<QString> &paths)
{
    const QSet<QString> &skipped = services_.hiddenFiles.skippedPaths();
    for (const LightweightNode &node : nodes) {
        if (!node.isDirectory)
            continue;
        const auto children = nodeChildren.constFind(node.id);
        if (children == nodeChildren.cend())
            continue;
        const bool affected = paths.contains(node.path) || ResultFiltering::isPathInside(paths, node.path);
        if (skipped.contains(node.path) && affected) {
            nodeChildren.remove(node.id);
            continue;
        }
        reloadFoldersInSkippedPaths(QList<LightweightNode>(*children), paths);
    }
}

bool BrowserState::isShownInResults(const LightweightNode &node) const
{
    return !services_.hiddenFiles.isExcluded(node.path);
}

QList<LightweightNode> BrowserState::keepShownRows(const QList<LightweightNode> &rows) const
{
    // Outside show-only-hidden mode only hidden paths are left out: with none, or in hide mode,
    // every row stays, and a long list is not walked path by path.
    const HiddenFileManager &hidden = services_.hiddenFiles;
    if (!hidden.isShowOnlyHiddenActive() && (hidden.isHideModeActive() || hidden.hiddenPaths().isEmpty()))
        return rows;
    QList<LightweightNode> kept;
    kept.reserve(rows.size());
    for (const LightweightNode &node : rows) {
        if (isShownInResults(node))
            kept.append(node);
    }
    return kept;
}

void BrowserState::refilterSearchResults()
{
    const QList<LightweightNode> held =
        pipeline_.resultsOfCollection(services_.settings.groupID(services_.settings.selectedGroup())).value_or(QList<LightweightNode>{});
    setSearchResults(keepShownRows(held));
}

void BrowserState::handleHideModeChange(bool isOn)
{
    if (!isOn) {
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
    QSet<QString> returned;
    for (const QString &path : std::as_const(lastMissingPaths)) {
        if (!newPaths.contains(path))
            returned.insert(path);
    }
    lastMissingPaths = newPaths;
    if (!returned.isEmpty())
        refreshForSkippedPaths(returned);
    refreshSkippedFolders();
    emit changed();
}

// ---- Search results ---------------------------------------------------------------------------

void BrowserState::refreshSearchResults()
{
    const std::optional<QUuid> id = services_.settings.groupID(services_.settings.selectedGroup());
    const QList<LightweightNode> held = pipeline_.resultsOfCollection(id).value_or(QList<LightweightNode>{});
    QList<LightweightNode> rows = keepShownRows(held);
    if (const std::optional<quint64> seed = searchFilters().shuffleSeed)
        ResultFiltering::shuffleResults(rows, *seed);
    setSearchResults(std::move(rows));
    keepSelectionInResults();
}

FileNode BrowserState::fileNodeFor(const LightweightNode &row) const
{
    return FileNode{QUuid::createUuid(), row.name, std::nullopt, row.path};
}

void BrowserState::keepSelectionInResults()
{
    if (searchResults.isEmpty() || !selectedNodeId)
        return;
    const std::optional<LightweightNode> node = findNode(*selectedNodeId);
    if (!node || !node->hasURL)
        return;
    const auto row = std::find_if(searchResults.cbegin(), searchResults.cend(),
                                  [&](const LightweightNode &candidate) { return candidate.hasURL && candidate.path == node->path; });
    if (row == searchResults.cend()) {
        qCWarning(lcBrowser).noquote() << QStringLiteral("❌ Browser selection not found in search results");
        return;
    }
    selectedNodeId = row->id;
    clearSelection();
    selectedFile = fileNodeFor(*row);
    scrollTarget = row->id;
}

void BrowserState::keepSelectionAfterSearchCleared()
{
    if (!selectedNodeId)
        return;
    const auto row = std::find_if(searchResults.cbegin(), searchResults.cend(),
                                  [&](const LightweightNode &candidate) { return candidate.id == *selectedNodeId; });
    if (row == searchResults.cend() || !row->hasURL)
        return;
    const LightweightNode selected = *row;
    const QUrl url = *selected.url();
    if (const std::optional<QUuid> match = matchSelectionByPath(url, rootNodes, nodeChildren)) {
        phantomSelectionURL.reset();
        phantomSelectionName.reset();
        selectedNodeId = *match;
        clearSelection();
        selectedFile = fileNodeFor(selected);
        scrollTarget = *match;
        return;
    }
    phantomSelectionURL = url;
    phantomSelectionName = selected.name;
    selectedNodeId.reset();
    clearSelection();
    selectedFile = fileNodeFor(selected);
}

std::optional<QUuid> BrowserState::matchSelectionByPath(const QUrl &url, const QList<LightweightNode> &roots,
                                                        const QHash<QUuid, QList<LightweightNode>> &children)
{
    const QString path = url.toLocalFile();
    for (const LightweightNode &root : roots) {
        if (root.hasURL && root.path == path)
            return root.id;
    }
    for (const QList<LightweightNode> &list : children) {
        for (const LightweightNode &node : list) {
            if (node.hasURL && node.path == path)
                return node.id;
        }
    }
    return std::nullopt;
}

void BrowserState::toggleSearch()
{
    showSearch = !showSearch;
    if (showSearch) {
        isSearchFieldFocused = true;
    } else {
        isSearchFieldFocused = false;
        pipeline_.clearTextAndFilters();
    }
    emit changed();
}

void BrowserState::setSearchResults(QList<LightweightNode> rows)
{
    searchResults = std::move(rows);
    emit searchResultsChanged();
}

// ---- Lookups and selection ----------------------------------------------------------------------

std::optional<LightweightNode> BrowserState::findNode(const QUuid &id) const
{
    for (const LightweightNode &node : rootNodes) {
        if (node.id == id)
            return node;
    }
    for (const QList<LightweightNode> &list : nodeChildren) {
        for (const LightweightNode &node : list) {
            if (node.id == id)
                return node;
        }
    }
    for (const LightweightNode &node : searchResults) {
        if (node.id == id)
            return node;
    }
    return std::nullopt;
}

std::optional<LightweightNode> BrowserState::findNode(const QString &path) const
{
    for (const LightweightNode &node : rootNodes) {
        if (node.path == path)
            return node;
    }
    for (const QList<LightweightNode> &list : nodeChildren) {
        for (const LightweightNode &node : list) {
            if (node.path == path)
                return node;
        }
    }
    return std::nullopt;
}

std::optional<LightweightNode> BrowserState::nodeForID(const QUuid &id) const
{
    return findNode(id);
}

void BrowserState::clearSelection()
{
    selectedNodeIds.clear();
    selectionOrder.clear();
}

void BrowserState::addToSelection(const QUuid &id)
{
    if (selectedNodeIds.contains(id))
        return;
    selectedNodeIds.insert(id);
    selectionOrder.append(id);
}

void BrowserState::deselectNode(const QUuid &id)
{
    selectedNodeIds.remove(id);
    selectionOrder.removeAll(id);
}

// ---- The tree's side ----------------------------------------------------------------------------

void BrowserState::loadChildren(const QUuid &id, bool expand)
{
    if (tree_.loadChildren)
        tree_.loadChildren(id, expand);
}

void BrowserState::sortNodesForDisplay(QList<LightweightNode> &nodes) const
{
    if (tree_.sortNodesForDisplay)
        tree_.sortNodesForDisplay(nodes);
}

bool BrowserState::isAutoSkipped(const LightweightNode &node) const
{
    return tree_.isAutoSkipped && tree_.isAutoSkipped(node);
}
