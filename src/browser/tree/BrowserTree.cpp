#include "browser/tree/BrowserTree.h"

#include "browser/screen/BrowserNotifications.h"
#include "audition/AudioPlayerManager.h"
#include "browser/tree/BrowserTreeLoad.h"
#include "library/annotations/MetadataOverrideStore.h"
#include "upkeep/MissingFileTracker.h"
#include "settings/PathSet.h"
#include "browser/tree/TreeDisplayOrder.h"
#include "settings/UserSettings.h"
#include "browser/tree/VisibleRows.h"

#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <climits>

BrowserTree::BrowserTree(BrowserState &state, QObject *parent)
    : QObject(parent)
    , state_(state)
    , executor_([](std::function<void()> job) { QThreadPool::globalInstance()->start(std::move(job)); })
    , mailbox_(std::make_shared<Mailbox>())
{
    mailbox_->owner = this;
    installHooks();
    connect(this, &BrowserTree::childrenApplied, this, &BrowserTree::continueReveal);
    // A collection switch or a workspace load replaces the tree state: loads begun before it
    // belong to a tree that is gone.
    connect(&state_.services().settings, &UserSettings::selectedGroupChanged, this, [this] {
        ++treeRun_;
        revealPending_.reset();
    });
    observers_.push_back(
        state_.services().notifications.observe(workspaceDidLoadNotification, [this](const Notification &) { ++treeRun_; }));
}

BrowserTree::~BrowserTree()
{
    {
        std::lock_guard lock(mailbox_->mutex);
        mailbox_->owner = nullptr;
    }
    state_.setTreeHooks({});
}

void BrowserTree::installHooks()
{
    BrowserTreeHooks hooks;
    hooks.loadChildren = [this](const QUuid &id, bool expand) { loadChildren(id, expand); };
    hooks.sortNodesForDisplay = [this](QList<LightweightNode> &nodes) { sortForDisplay(nodes); };
    hooks.isAutoSkipped = [this](const LightweightNode &node) { return VisibleRows(state_).isAutoSkipped(node); };
    hooks.singleVisibleSubfolder = [this](const QList<LightweightNode> &children) {
        return VisibleRows(state_).singleVisibleSubfolder(children);
    };
    if (expandToRevealTarget_)
        hooks.expandToRevealTarget = expandToRevealTarget_;
    state_.setTreeHooks(std::move(hooks));
}

void BrowserTree::setListingExecutor(Executor executor)
{
    executor_ = std::move(executor);
}

void BrowserTree::setHotkeyHandlers(std::function<void(int)> play, std::function<void(const QString &, int)> assign)
{
    playHotkey_ = std::move(play);
    assignHotkey_ = std::move(assign);
}

void BrowserTree::setTapTempo(std::function<void()> tap)
{
    tapTempo_ = std::move(tap);
}

void BrowserTree::setExpandToRevealTarget(std::function<void(const QUrl &)> reveal)
{
    expandToRevealTarget_ = std::move(reveal);
    installHooks();
}

void BrowserTree::notifyChanged()
{
    emit state_.changed();
}

void BrowserTree::saveGroupState()
{
    state_.saveGroupState(state_.currentGroupIndex);
}

FileNode BrowserTree::fileNodeFor(const LightweightNode &node) const
{
    return FileNode{QUuid::createUuid(), node.name, std::nullopt,
                    node.hasURL ? std::optional<QString>(node.path) : std::nullopt};
}

void BrowserTree::play(const FileNode &file)
{
    if (AudioPlayerManager *player = state_.services().player)
        player->play(file);
}

void BrowserTree::sortForDisplay(QList<LightweightNode> &nodes) const
{
    sortNodesForDisplay(nodes, state_.services().settings, state_.services().overrides);
}

QList<LightweightNode> BrowserTree::visibleTreeRows() const
{
    return VisibleRows(state_).visibleTreeNodes();
}

QList<LightweightNode> BrowserTree::visibleResultRows() const
{
    QList<LightweightNode> rows;
    for (const VisibleRows::ResultEntry &entry : VisibleRows(state_).visibleResultNodes())
        rows.append(entry.node);
    return rows;
}

// ---- Selection state and lookups ----------------------------------------------------------------

void BrowserTree::deselectAll()
{
    state_.selectedNodeId.reset();
    state_.clearSelection();
    notifyChanged();
}

void BrowserTree::clearSelectionOnBackgroundTap()
{
    if (!state_.selectedNodeId && state_.selectedNodeIds.isEmpty())
        return;
    deselectAll();
    saveGroupState();
}

bool BrowserTree::isSelectedID(const QUuid &id) const
{
    return state_.selectedNodeIds.contains(id);
}

bool BrowserTree::isInSelection(const QUuid &id) const
{
    return state_.selectedNodeId == id || state_.selectedNodeIds.contains(id);
}

bool BrowserTree::isMissing(const LightweightNode &node) const
{
    return PathSet::containsPathOrAncestor(node.path, state_.services().missingFiles.missingPaths());
}

QHash<QUuid, LightweightNode> BrowserTree::nodeIndexByID() const
{
    QHash<QUuid, LightweightNode> index;
    index.reserve(state_.searchResults.size() + state_.rootNodes.size() + 64);
    for (const LightweightNode &node : state_.searchResults)
        index.insert(node.id, node);
    for (const QList<LightweightNode> &list : state_.nodeChildren) {
        for (const LightweightNode &node : list)
            index.insert(node.id, node);
    }
    for (const LightweightNode &node : state_.rootNodes)
        index.insert(node.id, node);
    return index;
}

QList<QUuid> BrowserTree::orderedSelectedIDs() const
{
    QList<QUuid> ids;
    QSet<QUuid> seen;
    for (const QUuid &id : state_.selectionOrder) {
        if (isSelectedID(id) && !seen.contains(id)) {
            ids.append(id);
            seen.insert(id);
        }
    }
    for (const QUuid &id : state_.selectedNodeIds) {
        if (!seen.contains(id)) {
            ids.append(id);
            seen.insert(id);
        }
    }
    if (state_.selectedNodeId && !seen.contains(*state_.selectedNodeId))
        ids.prepend(*state_.selectedNodeId);
    return ids;
}

QList<LightweightNode> BrowserTree::orderedSelectedNodes() const
{
    const QList<QUuid> ids = orderedSelectedIDs();
    QList<LightweightNode> nodes;
    nodes.reserve(ids.size());
    if (ids.size() < nodeIndexThreshold) {
        for (const QUuid &id : ids) {
            if (std::optional<LightweightNode> node = state_.findNode(id))
                nodes.append(std::move(*node));
        }
        return nodes;
    }
    const QHash<QUuid, LightweightNode> index = nodeIndexByID();
    for (const QUuid &id : ids) {
        if (const auto found = index.constFind(id); found != index.cend())
            nodes.append(*found);
    }
    return nodes;
}

std::optional<bool> BrowserTree::selectionMissingState() const
{
    for (const QUuid &id : orderedSelectedIDs()) {
        if (const std::optional<LightweightNode> node = state_.findNode(id))
            return isMissing(*node);
    }
    return std::nullopt;
}

bool BrowserTree::isRootNode(const QUuid &id) const
{
    const auto isRoot = [&](const LightweightNode &root) { return root.id == id; };
    if (std::any_of(state_.rootNodes.cbegin(), state_.rootNodes.cend(), isRoot))
        return true;
    const auto result = std::find_if(state_.searchResults.cbegin(), state_.searchResults.cend(), isRoot);
    if (result == state_.searchResults.cend() || !result->isDirectory)
        return false;
    return std::any_of(state_.rootNodes.cbegin(), state_.rootNodes.cend(),
                       [&](const LightweightNode &root) { return root.path == result->path; });
}

QList<QUrl> BrowserTree::finderTargets(const LightweightNode &node) const
{
    QList<LightweightNode> nodes;
    if (isInSelection(node.id))
        nodes = orderedSelectedNodes();
    if (nodes.isEmpty())
        nodes = {node};
    QList<QUrl> urls;
    for (const LightweightNode &target : std::as_const(nodes)) {
        if (const std::optional<QUrl> url = target.url())
            urls.append(*url);
    }
    return urls;
}

QList<QUrl> BrowserTree::orderedSelection(int maximumCount) const
{
    QList<QUuid> offered;
    if (state_.selectedNodeId && !state_.selectionOrder.contains(*state_.selectedNodeId))
        offered.append(*state_.selectedNodeId);
    for (const QUuid &id : state_.selectionOrder) {
        if (isSelectedID(id))
            offered.append(id);
    }
    QList<QUrl> urls;
    if (maximumCount <= 0)
        return urls;
    QSet<QString> taken;
    int visited = 0;
    for (const QUuid &id : std::as_const(offered)) {
        // One id: a file URL not taken yet is collected; the walk ends at the limit, and after
        // 500 ids in any case.
        ++visited;
        const std::optional<LightweightNode> node = state_.nodeForID(id);
        if (node && !node->isDirectory && node->hasURL && !taken.contains(node->path)) {
            taken.insert(node->path);
            urls.append(*node->url());
            if (urls.size() >= maximumCount)
                break;
        }
        if (visited >= orderedSelectionVisitLimit)
            break;
    }
    return urls;
}

QList<QUrl> BrowserTree::selectedURLs(const QUuid &id, std::optional<int> limit) const
{
    if (isInSelection(id)) {
        if (limit)
            return orderedSelection(*limit);
        QList<QUrl> urls;
        QSet<QString> taken;
        for (const LightweightNode &node : orderedSelectedNodes()) {
            if (node.isDirectory || !node.hasURL || taken.contains(node.path))
                continue;
            taken.insert(node.path);
            urls.append(*node.url());
        }
        return urls;
    }
    const std::optional<LightweightNode> node = state_.findNode(id);
    if (node && node->hasURL)
        return {*node->url()};
    return {};
}

QList<QUrl> BrowserTree::searchResultURLs(const LightweightNode &row, int maximumCount) const
{
    if (isInSelection(row.id))
        return orderedSelection(maximumCount);
    if (const std::optional<QUrl> url = row.url())
        return {*url};
    return {};
}

// ---- Clicks ---------------------------------------------------------------------------------------

bool BrowserTree::applyMissingStateGuard(const LightweightNode &node)
{
    if (isSelectedID(node.id))
        return false;
    const std::optional<bool> selectionMissing = selectionMissingState();
    if (!selectionMissing || *selectionMissing == isMissing(node))
        return false;
    state_.clearSelection();
    state_.selectedNodeId.reset();
    return true;
}

void BrowserTree::handleNodeTap(const LightweightNode &node, bool cmd, bool shift, bool option)
{
    if (cmd && !shift)
        applyMissingStateGuard(node);
    if (!node.isDirectory) {
        clearSelectionInOtherGroups();
        state_.phantomSelectionURL.reset();
        state_.phantomSelectionName.reset();
        applyFileTap(node, cmd, shift);
        notifyChanged();
        emit searchFieldUnfocused();
        return;
    }
    if (cmd || shift) {
        clearSelectionInOtherGroups();
        applyFolderTap(node, cmd, shift);
    } else if (option && state_.expandedFolders.contains(node.id)) {
        collapseFolder(node);
        saveGroupState();
    } else {
        applyPlainFolderTap(node);
    }
    notifyChanged();
}

void BrowserTree::applyFileTap(const LightweightNode &node, bool cmd, bool shift)
{
    if (cmd) {
        if (isSelectedID(node.id))
            state_.deselectNode(node.id);
        else
            state_.addToSelection(node.id);
    } else if (shift) {
        selectRange(state_.selectedNodeId, node);
    } else {
        state_.clearSelection();
        state_.selectedNodeId = node.id;
        state_.scrollTarget = node.id;
        const FileNode file = fileNodeFor(node);
        state_.selectedFile = file;
        play(file);
    }
    saveGroupState();
}

void BrowserTree::applyFolderTap(const LightweightNode &node, bool cmd, bool shift)
{
    if (cmd) {
        if (isSelectedID(node.id)) {
            state_.deselectNode(node.id);
            if (state_.selectedNodeId == node.id)
                state_.selectedNodeId.reset();
        } else {
            state_.addToSelection(node.id);
        }
    } else if (shift) {
        selectRange(state_.selectedNodeId, node);
    }
    saveGroupState();
}

void BrowserTree::resetSelectionForFolderTap()
{
    if (!state_.selectedNodeIds.isEmpty())
        state_.clearSelection();
    if (state_.selectedNodeId) {
        const std::optional<LightweightNode> focused = state_.nodeForID(*state_.selectedNodeId);
        if (focused && focused->isDirectory)
            state_.selectedNodeId.reset();
    }
}

void BrowserTree::applyPlainFolderTap(const LightweightNode &node)
{
    resetSelectionForFolderTap();
    if (state_.expandedFolders.contains(node.id)) {
        collapseOneFolder(node);
        saveGroupState();
        return;
    }
    if (const std::optional<QUrl> url = node.url()) {
        MissingFileTracker &missing = state_.services().missingFiles;
        if (!QFileInfo::exists(node.path)) {
            missing.reportMissingFolder(*url);
            return;
        }
        if (missing.missingPaths().contains(node.path)) {
            // The folder is back: list it afresh.
            missing.markPresent(*url);
            state_.nodeChildren.remove(node.id);
        }
    }
    if (state_.nodeChildren.contains(node.id)) {
        state_.expandedFolders.insert(node.id);
        saveGroupState();
    } else {
        loadChildren(node.id, true);
    }
}

void BrowserTree::searchResultTap(const LightweightNode &node, bool cmd, bool shift)
{
    clearSelectionInOtherGroups();
    if (cmd && !shift)
        applyMissingStateGuard(node);
    selectNodeAndPreview(node, cmd, shift);
    notifyChanged();
    emit searchFieldUnfocused();
}

void BrowserTree::selectNodeAndPreview(const LightweightNode &node, bool cmd, bool shift)
{
    if (cmd) {
        if (isSelectedID(node.id)) {
            state_.deselectNode(node.id);
            if (state_.selectedNodeId == node.id)
                state_.selectedNodeId.reset();
        } else {
            state_.addToSelection(node.id);
            if (!state_.selectedNodeId)
                state_.selectedNodeId = node.id;
        }
        return;
    }
    if (shift) {
        const QList<LightweightNode> &rows = state_.searchResults;
        const auto positionOf = [&](const QUuid &id) {
            const auto found = std::find_if(rows.cbegin(), rows.cend(), [&](const LightweightNode &row) { return row.id == id; });
            return found == rows.cend() ? qsizetype(-1) : qsizetype(found - rows.cbegin());
        };
        const qsizetype anchor = state_.selectedNodeId ? positionOf(*state_.selectedNodeId) : -1;
        const qsizetype clicked = positionOf(node.id);
        state_.clearSelection();
        if (anchor >= 0 && clicked >= 0) {
            const bool reference = isMissing(node);
            for (qsizetype i = std::min(anchor, clicked); i <= std::max(anchor, clicked); ++i) {
                if (isMissing(rows.at(i)) == reference)
                    state_.addToSelection(rows.at(i).id);
            }
        }
        state_.selectedNodeId = node.id;
        return;
    }
    state_.clearSelection();
    state_.selectedNodeId = node.id;
    scheduleDelayed(node.id);
    if (node.isDirectory)
        return;
    const FileNode file = fileNodeFor(node);
    state_.selectedFile = file;
    play(file);
}

void BrowserTree::selectRange(const std::optional<QUuid> &anchor, const LightweightNode &node)
{
    if (!anchor) {
        state_.selectedNodeId = node.id;
        return;
    }
    const QList<LightweightNode> rows = visibleTreeRows();
    const auto positionOf = [&](const QUuid &id) {
        const auto found = std::find_if(rows.cbegin(), rows.cend(), [&](const LightweightNode &row) { return row.id == id; });
        return found == rows.cend() ? qsizetype(-1) : qsizetype(found - rows.cbegin());
    };
    const qsizetype from = positionOf(*anchor);
    const qsizetype to = positionOf(node.id);
    if (from < 0 || to < 0)
        return;
    const bool reference = isMissing(node);
    state_.clearSelection();
    for (qsizetype i = std::min(from, to); i <= std::max(from, to); ++i) {
        if (isMissing(rows.at(i)) == reference)
            state_.addToSelection(rows.at(i).id);
    }
    state_.selectedNodeId = node.id;
}

void BrowserTree::clearSelectionInOtherGroups()
{
    const std::optional<QUuid> shown = state_.services().settings.groupID(state_.currentGroupIndex);
    const auto holdsSelection = [&](const QUuid &key, const GroupCacheData &snapshot) {
        return key != shown && (snapshot.selectedNodeId || !snapshot.selectedNodeIds.isEmpty());
    };
    bool any = false;
    for (auto entry = state_.groupCache.cbegin(); entry != state_.groupCache.cend() && !any; ++entry)
        any = holdsSelection(entry.key(), entry.value());
    if (!any)
        return;
    for (auto entry = state_.groupCache.begin(); entry != state_.groupCache.end(); ++entry) {
        if (entry.key() == shown)
            continue;
        entry->selectedNodeId.reset();
        entry->selectedNodeIds.clear();
    }
}

void BrowserTree::scheduleDelayed(const QUuid &id, int delayMs)
{
    QTimer::singleShot(delayMs, this, [this, id] {
        if (!state_.nodeForID(id))
            return;
        state_.scrollTarget = id;
        notifyChanged();
    });
}
