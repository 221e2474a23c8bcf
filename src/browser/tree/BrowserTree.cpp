/*
 * Handles clicks on the tree and the search results, and works out which nodes and URLs the
 * selection stands for. The selection has a focused id and a set of selected ids with their order,
 * and lookups may need both. For a plain click on a closed folder, applyPlainFolderTap asks a
 * worker whether it exists, the answer returns through mailbox_ to folderChecked, and openFolder
 * expands or loads it. Meanwhile a timer runs watchLooks to find folders that do not answer.
 * treeRun_ grows when the tree is replaced, which makes earlier answers stale.
 */
#include "browser/tree/BrowserTree.h"

#include "browser/screen/BrowserNotifications.h"
#include "audition/AudioPlayerManager.h"
#include "browser/tree/BrowserTreeLoad.h"
#include "library/annotations/MetadataOverrideStore.h"
#include "upkeep/MissingFileTracker.h"
#include "settings/PathSet.h"
#include "browser/screen/TreeDisplayOrder.h"
#include "settings/UserSettings.h"
#include "browser/tree/VisibleRows.h"

#include "platform/FileReads.h"
#include "platform/FileThreads.h"
#include "platform/Logging.h"
#include "platform/ThreadHandOver.h"
#include "ui/Palette.h"
#include "ui/PopUpPresenter.h"

#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <climits>

BrowserTree::BrowserTree(BrowserState &state, QObject *parent)
    : QObject(parent)
    , state_(state)
    , executor_([](const QString &path, std::function<void()> job, FileThreads::Placed placed) {
        FileThreads::startOn(path, std::move(job), {}, {}, std::move(placed));
    })
    , fileRowsExecutor_([this](std::function<void()> job) { fileRowsPool_.start(handOver(std::move(job))); })
    , mailbox_(std::make_shared<Mailbox>(this, this))
{
    // One thread makes the file row jobs run one after another, and the negative expiry keeps that
    // thread alive between jobs.
    fileRowsPool_.setMaxThreadCount(1);
    fileRowsPool_.setExpiryTimeout(-1);
    lookWatch_.setInterval(lookWatchMs);
    connect(&lookWatch_, &QTimer::timeout, this, &BrowserTree::watchLooks);
    connect(&state_, &BrowserState::childrenRequested, this, &BrowserTree::loadChildren);
    // A collection switch or a workspace load replaces the tree state: loads begun before it
    // belong to a tree that is gone.
    connect(&state_.services().settings, &UserSettings::selectedGroupChanged, this, [this] { ++treeRun_; });
    observers_.push_back(
        state_.services().notifications.observe(workspaceDidLoadNotification, [this](const Notification &) { ++treeRun_; }));
}

BrowserTree::~BrowserTree()
{
    // Worker jobs share the mailbox and may still hold it after the tree is destroyed, so it is
    // cut off before the members go.
    mailbox_->cut();
}

void BrowserTree::setListingExecutor(Executor executor)
{
    // The file row executor copies the executor before the next statement moves it away. File row
    // jobs pass an empty path, and the placed callback is dropped, so with this executor a
    // folder's watch is not told its mount from here.
    fileRowsExecutor_ = [executor](std::function<void()> job) { executor(QString(), std::move(job)); };
    executor_ = [executor = std::move(executor)](const QString &path, std::function<void()> job, FileThreads::Placed) {
        executor(path, std::move(job));
    };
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

void BrowserTree::notifyChanged()
{
    emit state_.changed();
}

void BrowserTree::saveGroupState()
{
    state_.saveGroupState();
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
    state_.tree().setSelectedNodeId(std::nullopt);
    state_.clearSelection();
    notifyChanged();
}

void BrowserTree::clearSelectionOnBackgroundTap()
{
    // With nothing focused or selected, a background click neither signals a change nor saves.
    if (!state_.tree().selectedNodeId() && state_.tree().selectedNodeIds().isEmpty())
        return;
    deselectAll();
    saveGroupState();
}

bool BrowserTree::isSelectedID(const QUuid &id) const
{
    return state_.tree().selectedNodeIds().contains(id);
}

bool BrowserTree::isInSelection(const QUuid &id) const
{
    // The focused id can lie outside the selected set, so either one counts; isSelectedID looks at
    // the set alone.
    return state_.tree().selectedNodeId() == id || state_.tree().selectedNodeIds().contains(id);
}

bool BrowserTree::isMissing(const LightweightNode &node) const
{
    // A missing folder makes everything below it missing: with /a/b in the missing paths,
    // /a/b/c.wav counts as missing too.
    return PathSet::containsPathOrAncestor(node.path, state_.services().missingFiles.missingPaths());
}

QHash<QUuid, LightweightNode> BrowserTree::nodeIndexByID() const
{
    QHash<QUuid, LightweightNode> index;
    index.reserve(state_.tree().rootNodes().size() + 64);
    for (const QList<LightweightNode> &list : state_.tree().nodeChildren()) {
        for (const LightweightNode &node : list)
            index.insert(node.id, node);
    }
    // Roots go in last, so a root replaces a child entry with the same id. Search results are not
    // part of this index.
    for (const LightweightNode &node : state_.tree().rootNodes())
        index.insert(node.id, node);
    return index;
}

QList<QUuid> BrowserTree::orderedSelectedIDs() const
{
    // The click order comes first, then selected ids the order does not know, and a focused id
    // found in neither goes to the front. With order A, B, A, C, selected ids A, C, D and focus F,
    // the result is F, A, C, D: B is not selected and the second A is a duplicate.
    QList<QUuid> ids;
    QSet<QUuid> seen;
    for (const QUuid &id : state_.tree().selectionOrder()) {
        if (isSelectedID(id) && !seen.contains(id)) {
            ids.append(id);
            seen.insert(id);
        }
    }
    for (const QUuid &id : state_.tree().selectedNodeIds()) {
        if (!seen.contains(id)) {
            ids.append(id);
            seen.insert(id);
        }
    }
    if (state_.tree().selectedNodeId() && !seen.contains(*state_.tree().selectedNodeId()))
        ids.prepend(*state_.tree().selectedNodeId());
    return ids;
}

QList<LightweightNode> BrowserTree::orderedSelectedNodes() const
{
    const QList<QUuid> ids = orderedSelectedIDs();
    QList<LightweightNode> nodes;
    nodes.reserve(ids.size());
    // A small selection is looked up id by id; from nodeIndexThreshold ids on, one pass over the
    // tree builds an index instead. Either way, ids that no longer lead to a node are left out, so
    // the result can be shorter than the id list.
    if (ids.size() < nodeIndexThreshold) {
        for (const QUuid &id : ids) {
            if (std::optional<LightweightNode> node = state_.findNode(id))
                nodes.append(std::move(*node));
        }
        return nodes;
    }
    // The results are looked up by place: only the selected result rows are made.
    const QHash<QUuid, LightweightNode> index = nodeIndexByID();
    for (const QUuid &id : ids) {
        if (const auto found = index.constFind(id); found != index.cend())
            nodes.append(*found);
        else if (const qsizetype place = state_.tree().resultPlace(id); place >= 0)
            nodes.append(state_.tree().searchResults().at(place));
    }
    return nodes;
}

std::optional<bool> BrowserTree::selectionMissingState() const
{
    // The first id that still leads to a node answers for the whole selection, which
    // applyMissingStateGuard and the range selections keep to one state. An empty or unresolvable
    // selection gives no answer.
    for (const QUuid &id : orderedSelectedIDs()) {
        if (const std::optional<LightweightNode> node = state_.findNode(id))
            return isMissing(*node);
    }
    return std::nullopt;
}

bool BrowserTree::isRootNode(const QUuid &id) const
{
    const auto isRoot = [&](const LightweightNode &root) { return root.id == id; };
    if (std::any_of(state_.tree().rootNodes().cbegin(), state_.tree().rootNodes().cend(), isRoot))
        return true;
    // A folder among the results can have another id than the root it shows, so it is compared by
    // path. The place is looked up only when the results hold folders at all.
    const SearchResultRows &results = state_.tree().searchResults();
    const qsizetype place = results.holdsFolders() ? state_.tree().resultPlace(id) : -1;
    if (place < 0 || !results.isDirectoryAt(place))
        return false;
    const QString path = results.pathAt(place);
    return std::any_of(state_.tree().rootNodes().cbegin(), state_.tree().rootNodes().cend(),
                       [&](const LightweightNode &root) { return root.path == path; });
}

QList<QUrl> BrowserTree::finderTargets(const LightweightNode &node) const
{
    QList<LightweightNode> nodes;
    // A click inside the selection stands for the whole selection; a click outside it, or a
    // selection with no nodes left, stands for the clicked node alone.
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
    // A focused id missing from the click order goes first. One that is in the order keeps its
    // place there and must be in the selected set like the others.
    if (state_.tree().selectedNodeId() && !state_.tree().selectionOrder().contains(*state_.tree().selectedNodeId()))
        offered.append(*state_.tree().selectedNodeId());
    for (const QUuid &id : state_.tree().selectionOrder()) {
        if (isSelectedID(id))
            offered.append(id);
    }
    QList<QUrl> urls;
    if (maximumCount <= 0)
        return urls;
    QSet<QString> taken;
    // Every id counts as visited, also those that give no URL. With a maximum of 2 and the ids
    // file a, a folder, a again under another id, then file c, the walk visits four ids and
    // returns a and c.
    int visited = 0;
    for (const QUuid &id : std::as_const(offered)) {
        // One id: a file URL not taken yet is collected; the walk ends at the limit, and after
        // 500 ids in any case.
        ++visited;
        const std::optional<LightweightNode> node = state_.nodeForID(id);
        if (node && !node->isDirectory && node->hasURL && !taken.contains(node->path)) {
            taken.insert(node->path);
            // Reading through the optional relies on the hasURL test above.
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
    // Inside the selection only files are returned, each path once, and without a limit the walk
    // has no cap. Outside it the single node is returned even if it is a folder.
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
    // A click on a selected node cannot mix states, so the selection stays as it is.
    if (isSelectedID(node.id))
        return false;
    // Missing and present nodes are not selected together. When the clicked node's state differs
    // from the selection's, the old selection is dropped and the click starts a new one; the
    // return value says whether that happened.
    const std::optional<bool> selectionMissing = selectionMissingState();
    if (!selectionMissing || *selectionMissing == isMissing(node))
        return false;
    state_.clearSelection();
    state_.tree().setSelectedNodeId(std::nullopt);
    return true;
}

void BrowserTree::handleNodeTap(const LightweightNode &node, bool cmd, bool shift, bool option)
{
    if (cmd && !shift)
        applyMissingStateGuard(node);
    if (!node.isDirectory) {
        state_.clearSelectionInOtherGroups();
        state_.tree().clearPhantomSelection();
        applyFileTap(node, cmd, shift);
        notifyChanged();
        emit searchFieldUnfocused();
        return;
    }
    if (cmd || shift) {
        state_.clearSelectionInOtherGroups();
        applyFolderTap(node, cmd, shift);
    } else if (option && state_.tree().expandedFolders().contains(node.id)) {
        // The folders are gathered before the collapse changes the tree, and their animation
        // signals go out after it.
        const QList<LightweightNode> folders = foldersToCollapse(node);
        collapseFolder(node);
        for (const LightweightNode &folder : folders)
            emit expansionAnimated(folder.id);
        saveGroupState();
    } else {
        // This also takes an Option click on a folder that is not expanded.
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
        // The range runs from the focused node to the clicked one; unlike a plain click, it plays
        // nothing.
        selectRange(state_.tree().selectedNodeId(), node);
    } else {
        // A plain click replaces the selection, and the clicked file becomes the focus, the scroll
        // target, the selected file and the one that plays.
        state_.clearSelection();
        state_.tree().setSelectedNodeId(node.id);
        state_.tree().setScrollTarget(node.id);
        const FileNode file = TreeState::fileNodeFor(node);
        state_.tree().setSelectedFile(file);
        play(file);
    }
    saveGroupState();
}

void BrowserTree::applyFolderTap(const LightweightNode &node, bool cmd, bool shift)
{
    if (cmd) {
        state_.tree().toggleSelected(node.id);
    } else if (shift) {
        selectRange(state_.tree().selectedNodeId(), node);
    }
    saveGroupState();
}

void BrowserTree::resetSelectionForFolderTap()
{
    if (!state_.tree().selectedNodeIds().isEmpty())
        state_.clearSelection();
    // The focused id is dropped here only when it belongs to a folder, so opening a folder does
    // not take the focus from a file by this step.
    if (state_.tree().selectedNodeId()) {
        const std::optional<LightweightNode> focused = state_.nodeForID(*state_.tree().selectedNodeId());
        if (focused && focused->isDirectory)
            state_.tree().setSelectedNodeId(std::nullopt);
    }
}

void BrowserTree::applyPlainFolderTap(const LightweightNode &node)
{
    resetSelectionForFolderTap();
    if (state_.tree().expandedFolders().contains(node.id)) {
        collapseOneFolder(node);
        emit expansionAnimated(node.id);
        saveGroupState();
        return;
    }
    // A node without a URL has nothing to check on disk. It must leave here, because folderChecked
    // reads node.url() without testing it.
    if (!node.url())
        return openFolder(node);
    // Whether the folder is still there is asked on a worker: a drive that does not answer holds
    // that worker, never the window. A folder already being asked about is not asked again.
    if (checkingFolders_.contains(node.id)) {
        // A second click during a check starts no new one, but repeats the message if the folder
        // has already been found silent.
        if (unanswered_.contains(node.id))
            tellNotAnswering(node.path);
        return;
    }
    // A folder whose rows are not loaded shows its loading mark from the click on.
    const bool marked = !state_.tree().nodeChildren().contains(node.id) && !state_.tree().loadingNodes().contains(node.id);
    auto watch = std::make_shared<FileReadWatch>(FileThreads::mountOf(node.path));
    // The check is entered before the job is handed over, so another click and watchLooks can see
    // it. marked records whether this check set the loading mark, so that it later takes off no
    // other mark.
    checkingFolders_.insert(node.id, FolderCheck{marked, node.path, watch});
    unanswered_.remove(node.id);
    if (marked)
        state_.tree().setLoading(node.id, true);
    // The ticket records the tree run and the collection of the click; folderChecked compares both
    // before it opens anything.
    const LoadTicket ticket{node.id, 0, treeRun_, state_.services().settings.groupID(state_.currentGroupIndex()), true};
    // The job captures copies and the mailbox but not this, as it may finish after the tree is
    // gone. The answer reaches the tree only through the mailbox.
    executor_(
        node.path,
        [ticket, node, marked, mailbox = mailbox_] {
            const bool exists = QFileInfo::exists(node.path);
            FileThreads::heard(); // the folder's mount answered
            mailbox->post([ticket, node, marked, exists](BrowserTree &tree) { tree.folderChecked(ticket, node, marked, exists); });
        },
        [watch](const QString &mount) { watch->placedOn(mount); });
    // A check whose mount does not answer is said not to, and its mark goes.
    startWatchingLooks();
}

void BrowserTree::startWatchingLooks()
{
    if (!lookWatch_.isActive())
        lookWatch_.start();
}

void BrowserTree::watchLooks()
{
    // out says that something was still awaited in this pass. A folder found silent is skipped
    // from the next pass on, so it is told once by the timer, and the timer stops when nothing is
    // left to watch.
    bool out = false;
    bool changed = false;
    QStringList silent;
    for (auto check = checkingFolders_.cbegin(); check != checkingFolders_.cend(); ++check) {
        if (unanswered_.contains(check.key()))
            continue;
        out = true;
        if (!check->watch->notAnswering())
            continue;
        unanswered_.insert(check.key());
        // If a load is also pending for this folder, the mark is left to that load, which the
        // second loop looks at.
        if (check->marked && !pendingLoads_.contains(check.key()))
            state_.tree().setLoading(check.key(), false);
        changed = true;
        silent.append(check->path);
    }
    for (auto load = pendingLoads_.cbegin(); load != pendingLoads_.cend(); ++load) {
        // Loads without a watch and loads whose folder has already opened are not timed.
        if (!load->watch || load->opened || unanswered_.contains(load.key()))
            continue;
        out = true;
        if (!load->watch->notAnswering())
            continue;
        // An expansion whose folder has not opened: what its listing gives later still opens it.
        unanswered_.insert(load.key());
        state_.tree().setLoading(load.key(), false);
        changed = true;
        if (const std::optional<LightweightNode> node = state_.findNode(load.key()))
            silent.append(node->path);
    }
    if (!out)
        lookWatch_.stop();
    if (changed)
        notifyChanged();
    // The messages wait until both loops are done, because the teller is code set from outside and
    // could change the hashes while they are walked.
    for (const QString &path : std::as_const(silent))
        tellNotAnswering(path);
}

void BrowserTree::folderChecked(const LoadTicket &ticket, const LightweightNode &node, bool marked, bool exists)
{
    // A late answer is still used: the folder stops counting as silent and opens if the click is
    // still current.
    checkingFolders_.remove(node.id);
    unanswered_.remove(node.id);
    if (marked && !pendingLoads_.contains(node.id))
        state_.tree().setLoading(node.id, false);
    // The tree the click was made in is gone, or the folder was opened meanwhile: nothing more.
    const bool current = ticket.treeRun == treeRun_
                         && ticket.collection == state_.services().settings.groupID(state_.currentGroupIndex());
    // The checking entry and the mark are already cleared above, so this way out still has to
    // signal the change.
    if (!current || state_.tree().expandedFolders().contains(node.id)) {
        notifyChanged();
        return;
    }
    MissingFileTracker &missing = state_.services().missingFiles;
    // A folder that is gone is reported as missing and stays closed.
    if (!exists) {
        missing.reportMissingFolder(*node.url());
        notifyChanged();
        return;
    }
    if (missing.missingPaths().contains(node.path)) {
        // The folder is back: list it afresh.
        missing.markPresent(*node.url());
        // Removing the old children makes openFolder take its loading branch; otherwise it would
        // expand the rows kept from before.
        state_.tree().removeChildren(node.id);
    }
    openFolder(node);
    notifyChanged();
}

void BrowserTree::setNotAnsweringTeller(std::function<void(const QString &path)> tell)
{
    tellNotAnswering_ = std::move(tell);
}

void BrowserTree::tellNotAnswering(const QString &path) const
{
    qCWarning(lcBrowser).noquote() << QStringLiteral("The folder %1 does not answer").arg(path);
    if (tellNotAnswering_)
        tellNotAnswering_(path);
}

QString BrowserTree::notAnsweringMessage(const QString &path)
{
    return QStringLiteral("The folder \u201C%1\u201D does not answer.").arg(path);
}

void BrowserTree::presentNotAnswering(PopUpPresenter &popUps, const QString &path)
{
    AppPopUpConfig config;
    config.title = QStringLiteral("Not answering");
    config.message = notAnsweringMessage(path);
    config.bottomButtons = {popUps.button(QStringLiteral("OK"), Palette::white)};
    popUps.setConfig(std::move(config));
}

void BrowserTree::openFolder(const LightweightNode &node)
{
    // Rows already loaded are expanded at once. Otherwise loadChildren fetches them, and the
    // expansion signal and the save do not happen here.
    if (state_.tree().nodeChildren().contains(node.id)) {
        state_.tree().setExpanded(node.id, true);
        emit expansionAnimated(node.id);
        saveGroupState();
    } else {
        loadChildren(node.id, true);
    }
}

void BrowserTree::searchResultTap(const LightweightNode &node, bool cmd, bool shift)
{
    state_.clearSelectionInOtherGroups();
    // The guard runs before the toggle, so the clicked row joins a selection of its own state or
    // starts a new one.
    if (cmd && !shift)
        applyMissingStateGuard(node);
    selectNodeAndPreview(node, cmd, shift);
    notifyChanged();
    emit searchFieldUnfocused();
}

void BrowserTree::selectNodeAndPreview(const LightweightNode &node, bool cmd, bool shift)
{
    if (cmd) {
        // A row added while nothing is focused takes the focus, which gives a later Shift click an
        // anchor.
        if (state_.tree().toggleSelected(node.id) && !state_.tree().selectedNodeId())
            state_.tree().setSelectedNodeId(node.id);
        return;
    }
    if (shift) {
        const SearchResultRows &rows = state_.tree().searchResults();
        // Both places are worked out before the selection is cleared. Without a focused id the
        // anchor is -1, and the click then only moves the focus.
        const qsizetype anchor = state_.tree().selectedNodeId() ? state_.tree().resultPlace(*state_.tree().selectedNodeId()) : -1;
        const qsizetype clicked = state_.tree().resultPlace(node.id);
        state_.clearSelection();
        if (anchor >= 0 && clicked >= 0) {
            const bool reference = isMissing(node);
            // The range includes both ends and works in either direction: anchor 5 and clicked 2
            // cover rows 2 to 5. Rows whose missing state differs from the clicked row's are
            // skipped.
            for (qsizetype i = std::min(anchor, clicked); i <= std::max(anchor, clicked); ++i) {
                const LightweightNode row = rows.at(i);
                if (isMissing(row) == reference)
                    state_.addToSelection(row.id);
            }
        }
        // The clicked row becomes the focus, so the next Shift click measures its range from here.
        state_.tree().setSelectedNodeId(node.id);
        return;
    }
    state_.clearSelection();
    state_.tree().setSelectedNodeId(node.id);
    // Folders are scrolled to as well, but the selected file and playback below are for files.
    scheduleDelayed(node.id);
    if (node.isDirectory)
        return;
    const FileNode file = TreeState::fileNodeFor(node);
    state_.tree().setSelectedFile(file);
    play(file);
}

void BrowserTree::selectRange(const std::optional<QUuid> &anchor, const LightweightNode &node)
{
    // With no anchor there is no range, so the click only sets the focus.
    if (!anchor) {
        state_.tree().setSelectedNodeId(node.id);
        return;
    }
    const QList<LightweightNode> rows = visibleTreeRows();
    const auto positionOf = [&](const QUuid &id) {
        const auto found = std::find_if(rows.cbegin(), rows.cend(), [&](const LightweightNode &row) { return row.id == id; });
        return found == rows.cend() ? qsizetype(-1) : qsizetype(found - rows.cbegin());
    };
    const qsizetype from = positionOf(*anchor);
    const qsizetype to = positionOf(node.id);
    // If either end is not among the visible rows, for example inside a collapsed folder, the
    // selection is left untouched. The clearing therefore comes after this test.
    if (from < 0 || to < 0)
        return;
    const bool reference = isMissing(node);
    state_.clearSelection();
    for (qsizetype i = std::min(from, to); i <= std::max(from, to); ++i) {
        if (isMissing(rows.at(i)) == reference)
            state_.addToSelection(rows.at(i).id);
    }
    state_.tree().setSelectedNodeId(node.id);
}

void BrowserTree::scheduleDelayed(const QUuid &id, int delayMs)
{
    QTimer::singleShot(delayMs, this, [this, id] {
        // The node can disappear during the delay, so it is looked up again before the scroll
        // target is set. The timer has this object as its context and does not fire once the tree
        // is destroyed.
        if (!state_.nodeForID(id))
            return;
        state_.tree().setScrollTarget(id);
        notifyChanged();
    });
}
