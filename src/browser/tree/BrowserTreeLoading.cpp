// Folder expansion and children loading of BrowserTree.

#include "browser/tree/BrowserTree.h"
#include "browser/tree/BrowserTreeLoad.h"

#include "browser/screen/BrowserIndexQueries.h"
#include "platform/FileReads.h"
#include "platform/FileThreads.h"
#include "platform/MountGate.h"
#include "platform/MountTable.h"
#include "platform/TrueMount.h"
#include "upkeep/HiddenFileManager.h"
#include "browser/screen/TreeDisplayOrder.h"
#include "settings/UserSettings.h"

#include <QSet>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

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

// A folder listed ahead of the loaded one. One that leads to another mount than the loaded
// folder's (through a link, or a mount point on the way) is listed in that mount's lane through
// the gate, as a job owning what it works from; nothing when that mount does not answer, and it
// is not listed ahead.
std::optional<QList<LightweightNode>> listRows(const ListingJob &job, const QString &path)
{
    const auto list = [index = job.index, options = job.options, path] {
        return FolderListing::rows(FolderListing::list(path, index.get(), options));
    };
    const QString here = FileThreads::currentMount();
    if (here.isEmpty())
        return list();
    const MountTable table = MountTable::current();
    if (TrueMount::textMount(table, path) == here && TrueMount::walk(table, path, here, [] { FileThreads::heard(); }).settled)
        return list();
    return MountGate::call<QList<LightweightNode>>(path, list);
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
    if (std::optional<QList<LightweightNode>> folders = FolderListing::subfolders(job.path, job.index.get())) {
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
                std::optional<QList<LightweightNode>> listed = listRows(job, current.path);
                if (!listed)
                    break;
                list = std::move(*listed);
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
            const std::optional<QList<LightweightNode>> list = listRows(job, folder.path);
            if (!list)
                continue;
            pairs.append({folder.id, *list});
            recorded.insert(folder.id);
            for (const LightweightNode &inner : skippedFolderNodes(*list, job.skippedPaths))
                queue.push_back(inner);
        }
    }
    return pairs;
}

// The subfolders of the loaded folder: live from the disk, or those the index recorded when
// the folder cannot be listed.
QList<LightweightNode> listSubfolders(const ListingJob &job)
{
    if (std::optional<QList<LightweightNode>> folders = FolderListing::subfolders(job.path, job.index.get()))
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

// The file rows of a big folder made in stretches by whichever thread takes the next one: the
// thread that lists the files, a helper, and the thread that read the subfolders once it is
// done, so that the rows are made on several threads at once, while one that comes late finds
// nothing left and ends at once. Each stretch is written
// in place into a list sized beforehand, which stays with its owner until every stretch taken
// is made.
class RowStretches {
public:
    static constexpr qsizetype stretch = 1024;

    RowStretches(FileRows rows, LightweightNode *out, qsizetype from)
        : rows_(std::move(rows))
        , out_(out)
        , end_(rows_.size())
        , next_(from)
        , left_((end_ - from + stretch - 1) / stretch)
    {
    }

    // Makes stretches until none is left.
    void make()
    {
        while (true) {
            const qsizetype from = next_.fetch_add(stretch);
            if (from >= end_)
                return;
            const qsizetype to = std::min(end_, from + stretch);
            for (qsizetype i = from; i < to; ++i)
                out_[i] = LightweightNode::file(rows_.at(i));
            std::lock_guard lock(mutex_);
            if (--left_ == 0)
                made_.notify_all();
        }
    }

    // Waits until every stretch is made (those another thread took included).
    void waitUntilMade()
    {
        std::unique_lock lock(mutex_);
        made_.wait(lock, [this] { return left_ == 0; });
    }

private:
    const FileRows rows_;
    LightweightNode *const out_;
    const qsizetype end_;
    std::atomic<qsizetype> next_;
    std::mutex mutex_;
    std::condition_variable made_;
    qsizetype left_; // stretches not yet made; guarded by mutex_
};

// An expand load's listing, in two halves that run side by side on workers: the subfolders read
// from the disk (listFolders) and the file rows made from the index's answer, one by one
// (listFiles). The first batch (every subfolder, then files in the index's order up to the
// limit of rows) is posted as soon as the subfolders and the first files are known, before the
// rest of the files are made, so that it is drawn first; the full list, when more follow, is
// posted as its own step. Whichever half completes a step posts it, under the run's lock, so
// that the first batch always goes first. Neither half holds the run's lock while it asks the
// index. The lists the first batch needs made ahead look at the disk: they are made in the loaded
// folder's lane, whichever half completes the batch.
template <typename LoadResult>
class ExpandRun : public std::enable_shared_from_this<ExpandRun<LoadResult>> {
public:
    using Post = std::function<void(LoadResult)>;

    using Helper = std::function<void(std::function<void()>)>;

    ExpandRun(std::shared_ptr<const ListingJob> job, qsizetype limit, Post postFirst, Post postFull, Helper helper)
        : job_(std::move(job))
        , limit_(limit)
        , postFirst_(std::move(postFirst))
        , postFull_(std::move(postFull))
        , helper_(std::move(helper))
    {
        // Without an index there are no files to wait for.
        headKnown_ = filesDone_ = !job_->index;
    }

    void listFolders()
    {
        QList<LightweightNode> folders = listSubfolders(*job_);
        const bool preload = firstBatchNeedsPreload(*job_, folders);
        std::unique_lock lock(mutex_);
        folders_ = std::move(folders);
        preload_ = preload;
        if (headKnown_)
            postFirst(lock);
        // The subfolders known, this thread helps make the file rows still to make.
        const std::shared_ptr<RowStretches> stretches = stretches_;
        lock.unlock();
        if (stretches)
            stretches->make();
    }

    void listFiles()
    {
        if (std::optional<FileRows> rows = job_->index->listedFileRows(job_->path, job_->options))
            return listFileRows(std::move(*rows));
        QList<LightweightNode> files;
        qsizetype total = 0;
        std::optional<ListingOptions> listedBy;
        bool headGiven = false;
        const auto giveHead = [&] {
            headGiven = true;
            this->giveHead(QList<LightweightNode>(files.cbegin(), files.cend()), total, listedBy); // a copy: files keeps its room
        };
        job_->index->forEachOrderedFileInFolder(
            job_->path, job_->options,
            [&](qsizetype size, bool inListingOrder) {
                total = size;
                if (inListingOrder)
                    listedBy = job_->options;
                files.reserve(size);
                if (size == 0)
                    giveHead();
            },
            [&](FileInfo &&info) {
                files.append(LightweightNode::file(std::move(info)));
                if (!headGiven && files.size() == std::min(total, limit_))
                    giveHead();
            });
        if (!headGiven)
            giveHead();
        filesMade(std::move(files));
    }

private:
    // The files from rows of the index in listing order: the first ones made and given at once,
    // the rest in stretches here and on a helper.
    void listFileRows(FileRows rows)
    {
        const qsizetype total = rows.size();
        QList<LightweightNode> files(total);
        LightweightNode *const out = files.data();
        const qsizetype head = std::min(total, limit_);
        for (qsizetype i = 0; i < head; ++i)
            out[i] = LightweightNode::file(rows.at(i));
        giveHead(files.first(head), total, job_->options);
        if (head < total) {
            auto stretches = std::make_shared<RowStretches>(std::move(rows), out, head);
            {
                std::lock_guard lock(mutex_);
                stretches_ = stretches;
            }
            if (total - head > RowStretches::stretch)
                helper_([stretches] { stretches->make(); });
            stretches->make();
            stretches->waitUntilMade();
        }
        filesMade(std::move(files));
    }

    void giveHead(QList<LightweightNode> head, qsizetype total, const std::optional<ListingOptions> &listedBy)
    {
        std::unique_lock lock(mutex_);
        head_ = std::move(head);
        total_ = total;
        listedBy_ = listedBy;
        headKnown_ = true;
        // From inside the index's answer only when no list must be made ahead, which asks
        // the index; otherwise once the answer is complete.
        if (folders_ && !preload_)
            postFirst(lock);
    }

    void filesMade(QList<LightweightNode> files)
    {
        std::unique_lock lock(mutex_);
        files_ = std::move(files);
        filesDone_ = true;
        stretches_.reset();
        if (folders_ && !firstClaimed_ && preload_) {
            // The lists made ahead look at the disk: in the loaded folder's lane (the helper's),
            // never on this thread, which the file rows of every expansion share.
            lock.unlock();
            helper_([self = this->shared_from_this()] {
                std::unique_lock relock(self->mutex_);
                self->postFirst(relock);
            });
        } else if (folders_ && !firstClaimed_) {
            postFirst(lock);
        } else if (firstPosted_) {
            postFull(lock);
        }
    }

    qsizetype firstBatchFiles() const { return std::max<qsizetype>(0, limit_ - folders_->size()); }

    // Called with the subfolders and the head known.
    void postFirst(std::unique_lock<std::mutex> &lock)
    {
        if (firstClaimed_)
            return;
        firstClaimed_ = true;
        LoadResult first;
        first.filesListedBy = listedBy_;
        first.children.reserve(folders_->size() + std::min(firstBatchFiles(), head_.size()));
        first.children.append(*folders_);
        first.children.append(head_.first(std::min(firstBatchFiles(), head_.size())));
        first.moreFollow = firstBatchFiles() < total_;
        if (preload_) {
            lock.unlock();
            first.preloaded = preloadNestedChildren(*job_, first.children);
            lock.lock();
        }
        postFirst_(std::move(first));
        firstPosted_ = true;
        if (filesDone_)
            postFull(lock);
    }

    // Called once the first batch is posted and every file is made.
    void postFull(std::unique_lock<std::mutex> &)
    {
        if (std::exchange(fullPosted_, true) || firstBatchFiles() >= total_)
            return;
        LoadResult full;
        full.filesListedBy = listedBy_;
        if (folders_->isEmpty()) {
            full.children = std::move(files_);
        } else {
            full.children.reserve(folders_->size() + files_.size());
            full.children.append(*folders_);
            full.children.append(std::move(files_));
        }
        full.restFrom = folders_->size() + firstBatchFiles();
        postFull_(std::move(full));
    }

    const std::shared_ptr<const ListingJob> job_;
    const qsizetype limit_;
    const Post postFirst_;
    const Post postFull_;
    const Helper helper_;

    std::mutex mutex_; // guards everything below
    std::optional<QList<LightweightNode>> folders_;
    std::shared_ptr<RowStretches> stretches_; // the file rows being made in stretches, if they are
    bool preload_ = false;
    bool headKnown_ = false;
    QList<LightweightNode> head_; // the first files, up to the limit
    qsizetype total_ = 0;
    std::optional<ListingOptions> listedBy_;
    bool filesDone_ = false;
    QList<LightweightNode> files_;
    bool firstClaimed_ = false;
    bool firstPosted_ = false;
    bool fullPosted_ = false;
};

} // namespace

void BrowserTree::loadChildren(const QUuid &id, bool expand)
{
    const std::optional<LightweightNode> node = state_.findNode(id);
    if (!node)
        return;
    state_.tree().setLoading(id, true);

    // While a load's listing of the folder is out, begun in this tree, a new ask waits for it and
    // is loaded once it is in, however often it was asked for: a folder that does not answer is
    // listed once. A tap's expansion survives a reload that overtakes it before it opened the
    // folder. Once open, only the rest of its files is pending: a reload lists them and leaves
    // the folder as the user has it since.
    const std::optional<QUuid> collection = state_.services().settings.groupID(state_.currentGroupIndex());
    if (const auto pending = pendingLoads_.find(id); pending != pendingLoads_.end() && !pending->opened) {
        if (pending->treeRun == treeRun_ && pending->collection == collection) {
            // A second tap's expansion is the one out; anything else may want what changed since.
            if (!(expand && pending->expand))
                pending->again = pending->again.value_or(false) || expand;
            // One said not to answer is said so again, and shows no mark.
            if (unanswered_.contains(id)) {
                state_.tree().setLoading(id, false);
                if (expand)
                    tellNotAnswering(node->path);
            }
            return;
        }
        expand = expand || pending->expand;
    }
    // An expansion whose folder has not opened while the mount its listing waits on does not
    // answer is said not to answer, and its mark goes; what its listing gives later still opens
    // the folder.
    auto watch = expand ? std::make_shared<FileReadWatch>(FileThreads::mountOf(node->path)) : nullptr;
    const PendingLoad load{++nextLoadSerial_, watch, expand, false, treeRun_, collection, std::nullopt};
    pendingLoads_.insert(id, load);
    unanswered_.remove(id);
    if (watch)
        startWatchingLooks();
    const FileThreads::Placed placed = [watch](const QString &mount) {
        if (watch)
            watch->placedOn(mount);
    };
    const LoadTicket ticket{id, load.serial, treeRun_, collection, expand};

    const BrowserServices &services = state_.services();
    auto job = std::make_shared<ListingJob>(ListingJob{
        node->path, expand, services.index, ListingOptions::from(services.settings), services.settings.skipNestedSubfolders(),
        services.hiddenFiles.nestedSkipExemptPaths(), services.hiddenFiles.skippedPaths(), state_.tree().nodeChildren()});

    if (!expand) {
        executor_(job->path, [job, ticket, mailbox = mailbox_] {
            FolderLoad load = listFolder(*job);
            LoadResult result;
            if (load.filesInListingOrder)
                result.filesListedBy = job->options;
            result.children = FolderListing::rows(load.contents);
            result.preloaded = preloadNestedChildren(*job, result.children);
            mailbox->post([ticket, result = std::move(result)](BrowserTree &tree) mutable {
                tree.applyReloaded(ticket, std::move(result));
            });
        }, placed);
        return;
    }
    auto run = std::make_shared<ExpandRun<LoadResult>>(
        job, firstBatchLimit,
        [ticket, mailbox = mailbox_](LoadResult first) {
            mailbox->post([ticket, first = std::move(first)](BrowserTree &tree) mutable {
                tree.applyFirstBatch(ticket, std::move(first));
            });
        },
        [ticket, mailbox = mailbox_](LoadResult full) {
            mailbox->post([ticket, full = std::move(full)](BrowserTree &tree) mutable {
                tree.applyRemaining(ticket, std::move(full));
            });
        },
        [executor = executor_, path = job->path](std::function<void()> helper) { executor(path, std::move(helper), {}); });
    executor_(job->path, [run] { run->listFolders(); }, placed);
    if (job->index) {
        fileRowsExecutor_([run, job, executor = executor_] {
            // The files of a folder the index does not hold are listed from the disk: in the
            // folder's lane, never on this thread, which every expansion's file rows share.
            if (job->index->holdsFolder(job->path))
                run->listFiles();
            else
                executor(job->path, [run] { run->listFiles(); }, {});
        });
    }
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

void BrowserTree::loadAgainIfAsked(const QUuid &id, std::optional<bool> again)
{
    if (again)
        loadChildren(id, *again);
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
    emit expansionAnimated(id);
    // With more to follow the load stays pending: the full list comes as its own step.
    const std::optional<bool> again = pendingLoads_.value(id).again;
    if (!result.moreFollow)
        pendingLoads_.remove(id);
    else
        pendingLoads_[id].opened = true;
    saveGroupState();
    state_.refreshTreeVisibility();
    emit childrenApplied(id);
    notifyChanged();
    loadAgainIfAsked(id, again);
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
    const std::optional<bool> again = pendingLoads_.take(id).again;
    sortForDisplay(result.children, result.filesListedBy);
    state_.tree().setChildren(id, result.children);
    storePreloaded(result.preloaded);
    state_.tree().setLoading(id, false);
    state_.refreshSkippedFolders();
    emit childrenApplied(id);
    notifyChanged();
    loadAgainIfAsked(id, again);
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
