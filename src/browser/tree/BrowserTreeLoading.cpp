// Folder expansion and children loading of BrowserTree.

#include "browser/tree/BrowserTree.h"
#include "browser/tree/BrowserTreeLoad.h"

#include "browser/screen/BrowserIndexQueries.h"
#include "upkeep/HiddenFileManager.h"
#include "browser/screen/TreeDisplayOrder.h"
#include "settings/UserSettings.h"

#include <QSet>

#include <algorithm>
#include <deque>

namespace {

using Pairs = QList<std::pair<QUuid, QList<LightweightNode>>>;

// Everything a listing job works from, taken on the main thread when the load starts.
struct ListingJob {
    QString path;
    bool expand = false;
    std::shared_ptr<const BrowserIndexQueries> index;
    ListingOptions options;
    bool skipNested = false;
    QSet<QString> exemptPaths;
    QSet<QString> skippedPaths;
    QHash<QUuid, QList<LightweightNode>> loaded; // nodeChildren when the load started
};

QList<LightweightNode> listRows(const ListingJob &job, const QString &path)
{
    return FolderListing::rows(FolderListing::list(path, job.index.get(), job.options));
}

// The loaded folder's own listing, as FolderListing::list makes it, telling also whether the
// index gave its files in the listing order of the job's options.
struct FolderLoad {
    FolderListing::Contents contents;
    bool filesInListingOrder = false;
};

FolderLoad listFolder(const ListingJob &job)
{
    FolderLoad load;
    FolderListing::Contents &contents = load.contents;
    if (std::optional<QList<LightweightNode>> folders = FolderListing::subfolders(job.path)) {
        contents.folders = std::move(*folders);
    } else {
        contents.listedFromDisk = false;
        if (job.index) {
            for (const QString &path : job.index->recordedSubfolders(job.path))
                contents.folders.append(FolderListing::folderNode(path));
        }
    }
    if (job.index) {
        BrowserIndexQueries::FolderFiles files = job.index->orderedFilesInFolder(job.path, job.options);
        contents.files = std::move(files.files);
        load.filesInListingOrder = files.inListingOrder;
    }
    return load;
}

bool holdsFile(const QList<LightweightNode> &nodes)
{
    return std::any_of(nodes.cbegin(), nodes.cend(), [](const LightweightNode &node) { return !node.isDirectory; });
}

QList<LightweightNode> skippedFolderNodes(const QList<LightweightNode> &nodes, const QSet<QString> &skipped)
{
    QList<LightweightNode> folders;
    for (const LightweightNode &node : nodes) {
        if (node.isDirectory && skipped.contains(node.path))
            folders.append(node);
    }
    return folders;
}

// Lists ahead what drawing the level in one go needs: the chain of lone nested subfolders (with
// the nested-skip setting) and the contents of skipped folders, to any depth. Lists loaded when
// the load began are reused, never listed again.
Pairs preloadNestedChildren(const ListingJob &job, const QList<LightweightNode> &children)
{
    Pairs pairs;
    QSet<QUuid> recorded;
    const auto isChainFolder = [&](const LightweightNode &node) {
        return node.isDirectory && !job.exemptPaths.contains(node.path);
    };

    if (job.skipNested && children.size() == 1 && isChainFolder(children.first())) {
        LightweightNode current = children.first();
        int count = 0;
        while (true) {
            QList<LightweightNode> list;
            if (const auto known = job.loaded.constFind(current.id); known != job.loaded.cend()) {
                list = *known;
            } else {
                list = listRows(job, current.path);
                pairs.append({current.id, list});
                recorded.insert(current.id);
                if (holdsFile(list))
                    break;
            }
            if (list.size() != 1)
                break;
            ++count;
            if (!isChainFolder(list.first()) || count == BrowserTree::nestedChainLimit)
                break;
            current = list.first();
        }
    }

    if (!job.skippedPaths.isEmpty()) {
        QList<LightweightNode> seen = children;
        for (const auto &pair : std::as_const(pairs))
            seen.append(pair.second);
        const QList<LightweightNode> first = skippedFolderNodes(seen, job.skippedPaths);
        std::deque<LightweightNode> queue(first.cbegin(), first.cend());
        while (!queue.empty()) {
            const LightweightNode folder = queue.front();
            queue.pop_front();
            if (job.loaded.contains(folder.id) || recorded.contains(folder.id))
                continue;
            const QList<LightweightNode> list = listRows(job, folder.path);
            pairs.append({folder.id, list});
            recorded.insert(folder.id);
            for (const LightweightNode &inner : skippedFolderNodes(list, job.skippedPaths))
                queue.push_back(inner);
        }
    }
    return pairs;
}

// The subfolders of the loaded folder: live from the disk, or those the index recorded when
// the folder cannot be listed.
QList<LightweightNode> listSubfolders(const ListingJob &job)
{
    if (std::optional<QList<LightweightNode>> folders = FolderListing::subfolders(job.path))
        return std::move(*folders);
    QList<LightweightNode> folders;
    if (job.index) {
        for (const QString &path : job.index->recordedSubfolders(job.path))
            folders.append(FolderListing::folderNode(path));
    }
    return folders;
}

// Whether drawing the first batch needs lists made ahead (preloadNestedChildren): only its
// folders can call for them, and a lone folder only when no file follows it.
bool firstBatchNeedsPreload(const ListingJob &job, const QList<LightweightNode> &folders)
{
    if (job.skipNested && folders.size() == 1)
        return true;
    return !job.skippedPaths.isEmpty() && !skippedFolderNodes(folders, job.skippedPaths).isEmpty();
}

// An expand load's listing, on the worker. The first batch (every subfolder, then files in the
// index's order up to 50 rows) is handed to postFirst as soon as its files are known, before the
// rest of the folder's files are made, so that it is drawn first; the full list, when more
// follow, is handed to postFull as its own step. The file rows are made straight from the
// index's answer, one by one, into the full list.
template <typename LoadResult, typename PostFirst, typename PostFull>
void expandListing(const ListingJob &job, qsizetype firstBatchLimit, const PostFirst &postFirstBatch,
                   const PostFull &postFull)
{
    const QList<LightweightNode> folders = listSubfolders(job);
    const qsizetype fileCount = std::max<qsizetype>(0, firstBatchLimit - folders.size());
    const bool preload = firstBatchNeedsPreload(job, folders);

    LoadResult full;
    full.children = folders;
    qsizetype total = 0;
    std::optional<LoadResult> first;
    const auto makeFirst = [&] {
        if (first)
            return;
        LoadResult result;
        result.filesListedBy = full.filesListedBy;
        result.children = full.children.first(std::min(full.children.size(), folders.size() + fileCount));
        result.moreFollow = fileCount < total;
        first = std::move(result);
    };
    bool posted = false;
    const auto postFirst = [&] {
        if (preload)
            first->preloaded = preloadNestedChildren(job, first->children);
        postFirstBatch(std::move(*first));
        posted = true;
    };

    if (job.index) {
        // Posted from inside the listing unless lists must be made ahead, which asks the index.
        const auto headDone = [&] {
            makeFirst();
            if (!preload)
                postFirst();
        };
        job.index->forEachOrderedFileInFolder(
            job.path, job.options,
            [&](qsizetype files, bool inListingOrder) {
                total = files;
                if (inListingOrder)
                    full.filesListedBy = job.options;
                full.children.reserve(folders.size() + files);
                if (fileCount == 0 || files == 0)
                    headDone();
            },
            [&](FileInfo &&info) {
                full.children.append(LightweightNode::file(std::move(info)));
                if (full.children.size() == folders.size() + fileCount)
                    headDone();
            });
    }
    makeFirst();
    if (!posted)
        postFirst();
    if (fileCount >= total)
        return;
    full.restFrom = folders.size() + fileCount;
    postFull(std::move(full));
}

} // namespace

void BrowserTree::loadChildren(const QUuid &id, bool expand)
{
    const std::optional<LightweightNode> node = state_.findNode(id);
    if (!node)
        return;
    state_.tree().setLoading(id, true);

    // A newer load of the folder replaces one under way; a tap's expansion survives a reload
    // that overtakes it before it opened the folder. Once open, only the rest of its files is
    // pending: a reload lists them and leaves the folder as the user has it since.
    if (const auto pending = pendingLoads_.constFind(id);
        pending != pendingLoads_.cend() && pending->expand && !pending->opened)
        expand = true;
    const PendingLoad load{++nextLoadSerial_, expand, false};
    pendingLoads_.insert(id, load);
    const LoadTicket ticket{id, load.serial, treeRun_, state_.services().settings.groupID(state_.currentGroupIndex()), expand};

    const BrowserServices &services = state_.services();
    auto job = std::make_shared<ListingJob>(ListingJob{
        node->path, expand, services.index, ListingOptions::from(services.settings), services.settings.skipNestedSubfolders(),
        services.hiddenFiles.nestedSkipExemptPaths(), services.hiddenFiles.skippedPaths(), state_.tree().nodeChildren()});

    executor_([job, ticket, mailbox = mailbox_] {
        if (!job->expand) {
            FolderLoad load = listFolder(*job);
            LoadResult result;
            if (load.filesInListingOrder)
                result.filesListedBy = job->options;
            result.children = FolderListing::rows(load.contents);
            result.preloaded = preloadNestedChildren(*job, result.children);
            mailbox->post([ticket, result = std::move(result)](BrowserTree &tree) mutable {
                tree.applyReloaded(ticket, std::move(result));
            });
            return;
        }
        expandListing<LoadResult>(
            *job, firstBatchLimit,
            [&](LoadResult first) {
                mailbox->post([ticket, first = std::move(first)](BrowserTree &tree) mutable {
                    tree.applyFirstBatch(ticket, std::move(first));
                });
            },
            [&](LoadResult full) {
                mailbox->post([ticket, full = std::move(full)](BrowserTree &tree) mutable {
                    tree.applyRemaining(ticket, std::move(full));
                });
            });
    });
}

void BrowserTree::sortForDisplay(QList<LightweightNode> &nodes, const std::optional<ListingOptions> &filesListedBy) const
{
    if (filesListedBy)
        sortListedNodesForDisplay(nodes, *filesListedBy, state_.services().settings, state_.services().overrides);
    else
        sortForDisplay(nodes);
}

bool BrowserTree::isCurrent(const LoadTicket &ticket) const
{
    const auto pending = pendingLoads_.constFind(ticket.folderId);
    return pending != pendingLoads_.cend() && pending->serial == ticket.serial && ticket.treeRun == treeRun_
        && ticket.collection == state_.services().settings.groupID(state_.currentGroupIndex());
}

void BrowserTree::dropStale(const LoadTicket &ticket)
{
    // Overtaken by a newer load of the folder: that one clears the mark. Otherwise the tree
    // this load was for is gone, and its mark must not spin on.
    const auto pending = pendingLoads_.constFind(ticket.folderId);
    if (pending == pendingLoads_.cend() || pending->serial != ticket.serial)
        return;
    pendingLoads_.remove(ticket.folderId);
    state_.tree().setLoading(ticket.folderId, false);
    notifyChanged();
}

void BrowserTree::storePreloaded(const QList<std::pair<QUuid, QList<LightweightNode>>> &preloaded)
{
    for (const auto &[folderId, list] : preloaded) {
        if (state_.tree().nodeChildren().contains(folderId))
            continue;
        QList<LightweightNode> sorted = list;
        sortForDisplay(sorted);
        state_.tree().setChildren(folderId, std::move(sorted));
    }
}

void BrowserTree::applyFirstBatch(const LoadTicket &ticket, LoadResult result)
{
    if (!isCurrent(ticket))
        return dropStale(ticket);
    const QUuid &id = ticket.folderId;
    sortForDisplay(result.children, result.filesListedBy);
    state_.tree().setChildren(id, result.children);
    storePreloaded(result.preloaded);
    state_.tree().setLoading(id, false);
    adoptPhantomSelection(result.children);
    state_.tree().setExpanded(id, true);
    // With more to follow the load stays pending: the full list comes as its own step.
    if (!result.moreFollow)
        pendingLoads_.remove(id);
    else
        pendingLoads_[id].opened = true;
    saveGroupState();
    state_.refreshTreeVisibility();
    emit childrenApplied(id);
    notifyChanged();
}

void BrowserTree::applyRemaining(const LoadTicket &ticket, LoadResult result)
{
    if (!isCurrent(ticket))
        return dropStale(ticket);
    const QUuid &id = ticket.folderId;
    pendingLoads_.remove(id);
    QList<LightweightNode> &children = result.children;
    // Only a phantom selection looks at the rows that followed the first batch.
    const QList<LightweightNode> rest =
        state_.tree().phantomSelectionURL() ? children.sliced(std::min(result.restFrom, children.size())) : QList<LightweightNode>();
    sortForDisplay(children, result.filesListedBy);
    state_.tree().setChildren(id, children);
    adoptPhantomSelection(rest);
    saveGroupState();
    emit childrenApplied(id);
    notifyChanged();
}

void BrowserTree::applyReloaded(const LoadTicket &ticket, LoadResult result)
{
    if (!isCurrent(ticket))
        return dropStale(ticket);
    const QUuid &id = ticket.folderId;
    pendingLoads_.remove(id);
    sortForDisplay(result.children, result.filesListedBy);
    state_.tree().setChildren(id, result.children);
    storePreloaded(result.preloaded);
    state_.tree().setLoading(id, false);
    state_.refreshSkippedFolders();
    emit childrenApplied(id);
    notifyChanged();
}

void BrowserTree::adoptPhantomSelection(const QList<LightweightNode> &nodes)
{
    if (!state_.tree().phantomSelectionURL())
        return;
    const QString path = state_.tree().phantomSelectionURL()->toLocalFile();
    const auto found = std::find_if(nodes.cbegin(), nodes.cend(),
                                    [&](const LightweightNode &node) { return node.hasURL && node.path == path; });
    if (found == nodes.cend())
        return;
    state_.tree().setSelectedNodeId(found->id);
    state_.clearSelection();
    state_.tree().setSelectedFile(TreeState::fileNodeFor(*found));
    state_.tree().clearPhantomSelection();
    state_.tree().setScrollTarget(found->id);
}

// ---- Collapse ---------------------------------------------------------------------------------------

void BrowserTree::collapseFolder(const LightweightNode &node)
{
    for (const LightweightNode &folder : foldersToCollapse(node))
        collapseRecursively(folder.id);
}

QList<LightweightNode> BrowserTree::foldersToCollapse(const LightweightNode &node) const
{
    if (!isInSelection(node.id))
        return {node};
    QList<LightweightNode> folders;
    for (const LightweightNode &selected : orderedSelectedNodes()) {
        if (selected.isDirectory)
            folders.append(selected);
    }
    if (folders.isEmpty())
        folders.append(node);
    return folders;
}

void BrowserTree::collapseRecursively(const QUuid &id)
{
    // Depth first through the loaded lists; the lists themselves stay for the next expansion.
    std::vector<QUuid> stack{id};
    QSet<QUuid> visited;
    while (!stack.empty()) {
        const QUuid current = stack.back();
        stack.pop_back();
        if (visited.contains(current))
            continue;
        visited.insert(current);
        state_.tree().setExpanded(current, false);
        const auto children = state_.tree().nodeChildren().constFind(current);
        if (children == state_.tree().nodeChildren().cend())
            continue;
        for (auto child = children->crbegin(); child != children->crend(); ++child) {
            if (child->isDirectory)
                stack.push_back(child->id);
        }
    }
}

void BrowserTree::collapseOneFolder(const LightweightNode &node)
{
    state_.tree().setExpanded(node.id, false);
}
