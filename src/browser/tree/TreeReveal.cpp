#include "browser/tree/TreeReveal.h"

#include "audition/AudioPlayerManager.h"
#include "browser/screen/BrowserState.h"
#include "browser/screen/TreeDisplayOrder.h"
#include "browser/tree/BrowserTree.h"
#include "browser/tree/FolderListing.h"
#include "browser/tree/VisibleRows.h"
#include "library/index/IndexTokens.h"
#include "settings/UserSettings.h"
#include "upkeep/HiddenFileManager.h"

#include <QTimer>

TreeReveal::TreeReveal(BrowserTree &tree, QObject *parent)
    : QObject(parent)
    , tree_(tree)
    , state_(tree.state())
    , scroll_(tree.state())
{
    lister_ = [this](const QString &path, std::function<void(QList<LightweightNode>)> done) {
        const BrowserServices &services = state_.services();
        const ListingOptions options = ListingOptions::from(services.settings);
        // In the lane of the folder's mount: a folder that does not answer holds only this walk's
        // listing, which a second look at the folder joins.
        listings_.ask(
            path, {}, this,
            [path, options, index = services.index](const std::function<void()> &heard) {
                // A folder that cannot be read gives no folders: the index's record is not used.
                // Each batch of names tells the mount's clock as it comes (DirectoryListing).
                QList<LightweightNode> rows = FolderListing::rows(FolderListing::list(path, index.get(), options, false));
                heard();
                return rows;
            },
            [done = std::move(done)](const QList<LightweightNode> &rows) { done(rows); });
    };
    scheduler_ = stepsOwnedBy(this);
}

TreeReveal::~TreeReveal() = default;

void TreeReveal::setLister(Lister lister)
{
    lister_ = std::move(lister);
}

void TreeReveal::setScheduler(Scheduler scheduler)
{
    scheduler_ = std::move(scheduler);
}

std::optional<QUuid> TreeReveal::shownCollection() const
{
    return state_.services().settings.groupID(state_.currentGroupIndex());
}

bool TreeReveal::isLive(const Run &run)
{
    if (run.serial != serial_ || run.reveal != state_.revealRun() || !state_.isRevealingInBrowser())
        return false;
    if (run.collection != shownCollection()) {
        // The tree this walk was for is no longer shown: nothing is opened or selected in the
        // other one, and the keyboard comes back.
        ++serial_;
        end();
        return false;
    }
    return true;
}

void TreeReveal::end()
{
    state_.endReveal();
    emit state_.changed();
}

void TreeReveal::reveal(const QUrl &url)
{
    const Run run{++serial_, state_.revealRun(), shownCollection()};
    const QString target = url.toLocalFile();
    // The innermost root holding the target: the longest path, the first among equals.
    std::optional<LightweightNode> root;
    for (const LightweightNode &node : state_.tree().rootNodes()) {
        if (!node.hasURL || !IndexTokens::isPathUnder(target, node.path))
            continue;
        if (!root || node.path.size() > root->path.size())
            root = node;
    }
    if (!root)
        return end();
    const QStringList components = target.mid(root->path.size()).split(u'/', Qt::SkipEmptyParts);
    descend(run, *root, components);
}

void TreeReveal::descend(const Run &run, const LightweightNode &node, QStringList components)
{
    if (components.isEmpty())
        return step(run, node.id, false);
    if (!node.hasURL)
        return end();
    const QString next = FolderListing::childPath(node.path, components.takeFirst());
    const TreeState &tree = state_.tree();
    if (tree.expandedFolders().contains(node.id) && tree.nodeChildren().contains(node.id))
        findChild(run, node.id, next, std::move(components), false);
    else
        loadFolder(run, node.id, next, std::move(components));
}

void TreeReveal::relist(const Run &run, const QUuid &id, std::function<void()> then)
{
    const std::optional<LightweightNode> folder = state_.tree().findTreeNode(id);
    if (!folder)
        return end();
    auto answered = std::make_shared<bool>(false);
    lister_(folder->path, [this, run, id, answered, then = std::move(then)](QList<LightweightNode> rows) {
        *answered = true;
        if (!isLive(run))
            return;
        sortNodesForDisplay(rows, state_.services().settings, state_.services().overrides);
        state_.tree().setChildren(id, std::move(rows));
        then();
    });
    if (!*answered)
        watchListing(run, folder->path, answered);
}

void TreeReveal::watchListing(const Run &run, const QString &path, std::shared_ptr<const bool> answered)
{
    QTimer::singleShot(BrowserTree::lookWatchMs, this, [this, run, path, answered = std::move(answered)] {
        if (*answered || run.serial != serial_ || run.reveal != state_.revealRun() || !state_.isRevealingInBrowser())
            return;
        // Waited for while the mount the listing waits on answers, however slowly.
        if (!listings_.notAnswering(path))
            return watchListing(run, path, answered);
        // The walk stops here: its listing's answer, should it come, does nothing.
        ++serial_;
        end();
        tree_.tellNotAnswering(path);
    });
}

void TreeReveal::loadFolder(const Run &run, const QUuid &id, const QString &next, QStringList components)
{
    relist(run, id, [this, run, id, next, components] {
        state_.tree().setExpanded(id, true);
        emit state_.changed();
        findChild(run, id, next, components, false);
    });
}

void TreeReveal::findChild(const Run &run, const QUuid &id, const QString &next, QStringList components, bool retried)
{
    const auto list = state_.tree().nodeChildren().constFind(id);
    if (list == state_.tree().nodeChildren().cend())
        return end();
    for (const LightweightNode &child : *list) {
        if (child.hasURL && child.path == next)
            return descend(run, child, std::move(components));
    }
    if (retried)
        return end();
    // Missing from a loaded list: one fresh listing of the folder before giving up.
    relist(run, id, [this, run, id, next, components] { findChild(run, id, next, components, true); });
}

void TreeReveal::step(const Run &run, const QUuid &id, bool retried)
{
    const std::optional<LightweightNode> node = state_.tree().findTreeNode(id);
    if (!node)
        return end();
    bool redirect = false;
    if (node->isDirectory) {
        const HiddenFileManager &hidden = state_.services().hiddenFiles;
        if (hidden.isHideModeActive())
            redirect = false;
        else if (hidden.skippedPaths().contains(node->path))
            redirect = true;
        else if (hidden.nestedSkipExemptPaths().contains(node->path))
            redirect = false;
        else
            redirect = state_.visibility().isAutoSkipped(*node);
    }
    if (!redirect)
        return select(*node);
    const auto list = state_.tree().nodeChildren().constFind(id);
    if (list != state_.tree().nodeChildren().cend()) {
        const QList<LightweightNode> shown = VisibleRows(state_).visibleChildren(*list);
        return select(shown.isEmpty() ? *node : shown.first());
    }
    if (retried)
        return select(*node);
    // The folder's rows are drawn in its place but not loaded yet: reload it and look again.
    tree_.loadChildren(id, false);
    scheduler_(redirectRetryMs, [this, run, id] {
        if (isLive(run))
            step(run, id, true);
    });
}

void TreeReveal::select(const LightweightNode &target)
{
    TreeState &tree = state_.tree();
    state_.clearSelectionInOtherGroups();
    tree.setSelectedNodeId(target.id);
    state_.clearSelection();
    if (!target.isDirectory) {
        const FileNode file = TreeState::fileNodeFor(target);
        tree.setSelectedFile(file);
        // Prepared in the preview, not played.
        if (AudioPlayerManager *player = state_.services().player)
            player->load(file);
    }
    state_.saveGroupState();
    tree.clearPhantomSelection();
    // The walk is done; the reveal holds the keyboard until the row is in view.
    state_.clearRevealTarget();
    emit state_.changed();
    scroll_.scrollToTarget(target.id);
}
