/*
 * Flattens the tree of one collection into display rows, depth first. live() and cached() snapshot
 * the browser state and its services into a TreeRowsInput; build() hands that to a Builder used
 * for one pass, which picks the drawn roots and then recurses: addNode works out what the node
 * inherits, addNodeRow writes its row, addChildren filters the loaded children and calls addNode
 * for them. Nothing is loaded here: where the pass meets a skipped or merged folder without loaded
 * children, it notes the folder and a row index in pendingLoads for the caller to act on.
 */
#include "browser/tree/TreeRowsBuilder.h"

#include "browser/screen/BrowserState.h"
#include "platform/FolderRules.h"
#include "upkeep/HiddenFileManager.h"
#include "upkeep/MissingFileTracker.h"
#include "platform/MountTable.h"
#include "settings/PathSet.h"
#include "browser/screen/TreeDisplayOrder.h"
#include "settings/UserSettings.h"

#include <algorithm>

namespace {

// True when `path` names an entry directly inside the folder `parent` (no trailing "/").
bool isDirectChild(const QString &path, const QString &parent)
{
    // With parent "/a/b" (length 4), "/a/b/c" passes: "/" at index 4 and none from index 5 on.
    // "/a/bc/d" fails at index 4, "/a/b/c/d" on its second "/", and "/a/b/" for having no name
    // after the slash. A parent of "/" fails too, so its children take the full ancestor walk.
    const qsizetype length = parent.size();
    return length > 1 && path.size() > length + 1 && path.startsWith(parent) && path.at(length) == u'/'
        && !parent.endsWith(u'/') && path.indexOf(u'/', length + 1) < 0;
}

// What a row inherits from the folder row it is drawn under, so that the ancestor tests of a
// big folder's files cost one lookup each instead of a walk up every path.
struct Parent {
    // Null for a root, which has no row above it to inherit from. Otherwise it points into the
    // parent node, which the recursion keeps alive, so a Parent must not be stored beyond the
    // call.
    const QString *path = nullptr;
    bool missing = false;     // the folder or a folder above it is missing
    bool hiddenAbove = false; // the folder or a folder above it is hidden
};

// The path-or-ancestor test of a set, answered from the parent's answer for a direct child.
bool inSetOrAncestor(const QString &path, const QSet<QString> &set, const Parent &parent, bool parentAnswer)
{
    if (set.isEmpty())
        return false;
    // parentAnswer must come from the same set as the one asked about. It already covers all the
    // folders above a direct child, so only the child's own path is left to look up. Roots, and
    // rows drawn under a folder further up because the folders between gave way, fail this test
    // and walk their whole path.
    if (parent.path && isDirectChild(path, *parent.path))
        return parentAnswer || set.contains(path);
    return PathSet::containsPathOrAncestor(path, set);
}

class Builder {
public:
    Builder(const TreeRowsInput &input, TreeRows &out)
        : in_(input)
        , out_(out)
        , context_{input.nodeChildren, input.skippedPaths, input.hiddenPaths, input.missingPaths,
                   input.nestedSkipExemptPaths, input.sortForDisplay}
    {
    }

    // A hidden or skipped path lies below the folder. The input's marked folders answer; an
    // input without them has them found from its sets once per build, when needed.
    bool holdsMarkedPath(const QString &folderPath)
    {
        if (!markedFolders_) {
            if (in_.markedFolders) {
                markedFolders_ = &*in_.markedFolders;
            } else {
                // Found at most once: markedFolders_ stays set for the rest of the pass, so the
                // sets are not gone through again for each folder that asks.
                foundMarkedFolders_ = MarkedFolders(in_.hiddenPaths, in_.skippedPaths);
                markedFolders_ = &foundMarkedFolders_;
            }
        }
        return markedFolders_->holdsMarkedPath(folderPath);
    }

    QList<LightweightNode> displayedNodes()
    {
        // Inert collections and plain hide mode draw each root, hidden or not; only the other
        // cases filter.
        if (in_.isInert || (in_.isHideMode && !in_.isShowOnlyHidden))
            return in_.rootNodes;
        QList<LightweightNode> shown;
        for (const LightweightNode &root : in_.rootNodes) {
            const bool isHidden = in_.hiddenPaths.contains(root.path);
            // Missing is tested with the full ancestor walk, so a hidden root stays when only a
            // folder above it is missing.
            const bool keep = in_.isShowOnlyHidden
                ? isHidden || in_.skippedPaths.contains(root.path) || holdsMarkedPath(root.path)
                : !isHidden || PathSet::containsPathOrAncestor(root.path, in_.missingPaths);
            if (keep)
                shown.append(root);
        }
        return shown;
    }

    void build()
    {
        // No roots means no rows at all, not even the progress placeholder, so this test has to
        // come first.
        if (in_.rootNodes.isEmpty())
            return;
        if (!in_.isInert && in_.isIndexInitializing) {
            out_.rows.push_back(placeholder(TreeRow::Kind::IndexProgress));
            return;
        }
        const QList<LightweightNode> roots = displayedNodes();
        // The placeholder is for roots that exist but were all filtered out by show-only-hidden
        // mode. When every root is hidden outside that mode, the result is simply empty.
        if (!in_.isInert && in_.isShowOnlyHidden && roots.isEmpty()) {
            out_.rows.push_back(placeholder(TreeRow::Kind::NoHiddenEntries));
            return;
        }
        for (qsizetype i = 0; i < roots.size(); ++i) {
            const LightweightNode &root = roots.at(i);
            // The index counts drawn roots, neither rows nor entries of rootNodes. With roots A, B
            // and C, B hidden and left out, dragging C gives 1.
            if (in_.draggingRootId == root.id && isReorderable())
                out_.draggingRootIndex = int(i);
            // A root passes its own id down as rootId, which its whole subtree keeps, and starts
            // with an empty Parent so that its tests walk the full path.
            addNode(root, root.id, 0, 0, false, Parent{});
        }
    }

private:
    bool isReorderable() const { return !in_.isInert && !in_.useFullRendering; }

    static TreeRow placeholder(TreeRow::Kind kind)
    {
        TreeRow row;
        row.kind = kind;
        return row;
    }

    // A root whose contents stand in its place: outside hide mode, a skipped root folder, unless
    // its children were loaded and are none.
    bool isSkippedRoot(const LightweightNode &node, int level) const
    {
        // Only level 0 counts: skipped folders further down are dealt with by the flattening in
        // addChildren.
        if (level != 0 || in_.isHideMode || !node.isDirectory || !in_.skippedPaths.contains(node.path))
            return false;
        const auto loaded = in_.nodeChildren.constFind(node.id);
        // Unloaded children still count as skipped, so that addNode can ask for them. Loaded but
        // empty children do not: the root then gets an ordinary row instead of vanishing with
        // nothing in its place.
        return loaded == in_.nodeChildren.cend() || !loaded->isEmpty();
    }

    void addNode(const LightweightNode &node, const QUuid &rootId, int level, int indent, bool isAutoSkipped,
                 const Parent &parent)
    {
        // Hidden folders above a row only matter in hide mode (dimming, show-only-hidden filter).
        Parent self{&node.path, inSetOrAncestor(node.path, in_.missingPaths, parent, parent.missing),
                    in_.isHideMode && inSetOrAncestor(node.path, in_.hiddenPaths, parent, parent.hiddenAbove)};
        // A skipped root adds no row of its own. If its children are not loaded, the load is tied
        // to the next row to be drawn: after three rows the index is 3, which equals rows.size()
        // if nothing follows. addChildren then returns without adding anything.
        const bool skippedRoot = isSkippedRoot(node, level);
        if (!skippedRoot)
            addNodeRow(node, rootId, level, indent, isAutoSkipped, self);
        else if (!in_.nodeChildren.contains(node.id))
            out_.pendingLoads.push_back({node.id, int(out_.rows.size())});
        addChildren(node, rootId, level, indent, skippedRoot, self);
    }

    void addChildren(const LightweightNode &node, const QUuid &rootId, int level, int indent, bool skippedRoot,
                     const Parent &self)
    {
        // A skipped root shows its contents whether or not it is expanded, since it has no row on
        // which to expand it.
        if (!node.isDirectory || !(skippedRoot || in_.expandedFolders.contains(node.id)))
            return;
        const auto loaded = in_.nodeChildren.constFind(node.id);
        if (loaded == in_.nodeChildren.cend())
            return;
        // This looks at the loaded list before filtering. A folder whose children are all hidden
        // gets no EmptyFolder row, just no child rows. The placeholder carries the folder's own
        // node and indent, but a level one deeper.
        if (loaded->isEmpty()) {
            TreeRow row = placeholder(TreeRow::Kind::EmptyFolder);
            row.node = node;
            row.rootId = rootId;
            row.level = level + 1;
            row.indent = indent;
            row.isInert = in_.isInert;
            out_.rows.push_back(std::move(row));
            return;
        }

        // Three ways to choose the children: show-only-hidden filters them, plain hide mode takes
        // them as loaded, and the normal view drops hidden ones before flattening. The
        // single-folder chain is looked for last, in what those two steps left over, and its
        // pending ids are added to those already found.
        ShownNodes shown;
        std::optional<QUuid> autoSkippedId;
        if (in_.isHideMode && in_.isShowOnlyHidden) {
            for (const LightweightNode &child : *loaded) {
                if (isShownInOnlyHiddenMode(child, self))
                    shown.nodes.append(child);
            }
        } else if (in_.isHideMode) {
            shown.nodes = *loaded;
        } else {
            shown = TreeFlattening::visibleChildren(shownOutsideHideMode(*loaded, self), context_);
            if (in_.skipNestedSubfolders) {
                ShownNodes chain = TreeFlattening::singleFolderChain(shown.nodes, context_);
                shown.nodes = std::move(chain.nodes);
                shown.pendingIds.append(chain.pendingIds);
            }
        }
        // In hide mode the lone subfolder keeps its row and is only marked as auto-skipped, so
        // that the user can see and change it. The test uses the unfiltered children, also when
        // show-only-hidden leaves some out.
        if (in_.isHideMode && in_.skipNestedSubfolders) {
            if (const std::optional<LightweightNode> merged = TreeFlattening::singleVisibleSubfolder(*loaded, context_))
                autoSkippedId = merged->id;
        }

        // Taken before any child is added, since it is the index where this folder's contents
        // begin. All pending loads found among those contents share it.
        const int firstChildRow = int(out_.rows.size());
        // Room for a big folder's rows in one step, still growing geometrically across folders.
        if (const size_t needed = out_.rows.size() + size_t(shown.nodes.size()); needed > out_.rows.capacity())
            out_.rows.reserve(std::max(needed, 2 * out_.rows.capacity()));
        for (const QUuid &id : std::as_const(shown.pendingIds))
            out_.pendingLoads.push_back({id, firstChildRow});
        // Children of a skipped root move up into its place: they get level 1 but keep indent 0.
        // Level still tells them from real roots, which is why addNodeRow does not make them
        // reorderable.
        const int childIndent = skippedRoot ? indent : indent + 1;
        for (const LightweightNode &child : std::as_const(shown.nodes))
            addNode(child, rootId, level + 1, childIndent, autoSkippedId == child.id, self);
    }

    // Relies on hiddenAbove, which addNode fills in only in hide mode; called outside it, children
    // of a hidden folder would be missed. A folder that merely holds a marked path is kept as the
    // way down to it.
    bool isShownInOnlyHiddenMode(const LightweightNode &child, const Parent &parent)
    {
        return inSetOrAncestor(child.path, in_.hiddenPaths, parent, parent.hiddenAbove)
            || in_.skippedPaths.contains(child.path) || (child.isDirectory && holdsMarkedPath(child.path));
    }

    // The children that are not hidden, or are hidden but missing (so the user can deal with them).
    QList<LightweightNode> shownOutsideHideMode(const QList<LightweightNode> &children, const Parent &parent) const
    {
        if (in_.hiddenPaths.isEmpty())
            return children;
        QList<LightweightNode> kept;
        kept.reserve(children.size());
        for (const LightweightNode &child : children) {
            if (!in_.hiddenPaths.contains(child.path)
                || inSetOrAncestor(child.path, in_.missingPaths, parent, parent.missing))
                kept.append(child);
        }
        return kept;
    }

    // Made in its place in the list, the node copied into it once.
    void addNodeRow(const LightweightNode &node, const QUuid &rootId, int level, int indent, bool isAutoSkipped,
                    const Parent &self)
    {
        // The reference stays valid because no other row is added before this method returns.
        TreeRow &row = out_.rows.emplace_back();
        row.kind = TreeRow::Kind::Node;
        row.node = node;
        row.rootId = rootId;
        row.level = level;
        row.indent = indent;
        const bool isFolder = node.isDirectory;
        const bool isSkippedFolder = isFolder && in_.skippedPaths.contains(node.path);
        // Either the single selected id or membership in the multiple selection is enough.
        row.isSelected = in_.selectedNodeId == node.id || in_.selectedNodeIds.contains(node.id);
        row.isExpanded = isFolder && in_.expandedFolders.contains(node.id);
        row.isLoading = isFolder && in_.loadingNodes.contains(node.id);
        row.isMissing = self.missing;
        // The callback comes last in the condition because it may read the mount table; only
        // missing root folders get that far.
        row.isOnUnmountedVolume = isFolder && level == 0 && self.missing && in_.isOnUnmountedVolume
            && in_.isOnUnmountedVolume(node.path);
        row.isHideMode = in_.isHideMode;
        row.isHiddenMarked = in_.isHideMode && in_.hiddenPaths.contains(node.path);
        // An explicit skip wins over an automatic one: a folder that is both has isSkipMarked and
        // isAutoSkipped set, but not isAutoSkipMark.
        row.isSkipMarked = isSkippedFolder || isAutoSkipped;
        row.isAutoSkipMark = isAutoSkipped && !isSkippedFolder;
        row.isAutoSkipped = isAutoSkipped;
        row.isReorderable = level == 0 && isFolder && isReorderable();
        row.isScrollTarget = in_.scrollTarget == node.id;
        row.isInert = in_.isInert;
        // A fixed value, not multiplied per level, so a row three hidden folders deep is as
        // visible as one directly inside. Show-only-hidden mode does not dim.
        if (in_.isHideMode && !in_.isShowOnlyHidden && (self.hiddenAbove || isSkippedFolder || isAutoSkipped))
            row.dimOpacity = 0.4;
        // Must come after the fields above, since accessory() reads kind, node, isLoading,
        // isExpanded and isSelected from the row.
        row.accessory = accessory(row);
    }

    // The first match wins: a loading folder shows the spinner even when expanded, and the marked
    // dot hides the locate button. An expanded folder needs neither, as its contents are in view.
    TreeRow::Accessory accessory(const TreeRow &row)
    {
        if (row.isFolder()) {
            if (row.isLoading)
                return TreeRow::Accessory::Spinner;
            if (row.isExpanded)
                return TreeRow::Accessory::None;
            if (in_.isHideMode && holdsMarkedPath(row.node.path))
                return TreeRow::Accessory::MarkedItemsDot;
            if (in_.selectedNodePath && *in_.selectedNodePath != row.node.path
                && in_.selectedNodePath->startsWith(folderPrefix(row.node.path)))
                return TreeRow::Accessory::LocateFolder;
            return TreeRow::Accessory::None;
        }
        return row.isSelected ? TreeRow::Accessory::LocateFile : TreeRow::Accessory::None;
    }

    const TreeRowsInput &in_;
    TreeRows &out_;
    FlatteningContext context_;
    // Points either into the input or at foundMarkedFolders_ in this same object, so a copied
    // Builder would still refer to the original.
    const MarkedFolders *markedFolders_ = nullptr;
    MarkedFolders foundMarkedFolders_;
};

} // namespace

TreeRowsInput TreeRowsInput::live(const BrowserState &state)
{
    const BrowserServices &services = state.services();
    TreeRowsInput input;
    input.rootNodes = state.tree().rootNodes();
    input.nodeChildren = state.tree().nodeChildren();
    input.loadingNodes = state.tree().loadingNodes();
    input.expandedFolders = state.tree().expandedFolders();
    input.selectedNodeId = state.tree().selectedNodeId();
    input.selectedNodeIds = state.tree().selectedNodeIds();
    input.selectedNodePath = TreeRowsBuilder::selectedNodePath(state);
    input.scrollTarget = state.tree().scrollTarget();
    input.draggingRootId = state.tree().draggingRootId();
    input.missingPaths = services.missingFiles.missingPaths();
    input.hiddenPaths = services.hiddenFiles.hiddenPaths();
    input.skippedPaths = services.hiddenFiles.skippedPaths();
    input.nestedSkipExemptPaths = services.hiddenFiles.nestedSkipExemptPaths();
    input.markedFolders = services.hiddenFiles.markedFolders();
    input.isHideMode = services.hiddenFiles.isHideModeActive();
    input.isShowOnlyHidden = services.hiddenFiles.isShowOnlyHiddenActive();
    input.skipNestedSubfolders = services.settings.skipNestedSubfolders();
    // The library pointer may be null, which counts as not initializing.
    input.isIndexInitializing = services.library && services.library->isInitializing();
    input.useFullRendering = state.tree().useFullRenderingForReveal();
    input.sortForDisplay = displaySorter(services.settings, services.overrides);
    // The mount table is read once per input, and only when a missing root asks.
    input.isOnUnmountedVolume = [mounts = std::optional<MountTable>()](const QString &path) mutable {
        // The table lives in the closure and is kept as long as this input is. A drive mounted
        // later is noticed only by an input made afresh with live().
        if (!mounts)
            mounts = MountTable::current();
        return FolderRules::isOnUnmountedDrive(path, *mounts);
    };
    return input;
}

// selectedNodePath is left unset, so no folder row of a cached collection offers to locate the
// selection. With missingPaths empty as well, hidden children are dropped without exception.
TreeRowsInput TreeRowsInput::cached(const GroupCacheData &cache, const BrowserState &state)
{
    const BrowserServices &services = state.services();
    TreeRowsInput input;
    input.rootNodes = cache.rootNodes;
    input.nodeChildren = cache.nodeChildren;
    input.expandedFolders = cache.expandedFolders;
    input.selectedNodeId = cache.selectedNodeId;
    input.selectedNodeIds = cache.selectedNodeIds;
    input.hiddenPaths = services.hiddenFiles.hiddenPaths();
    input.skippedPaths = services.hiddenFiles.skippedPaths();
    input.nestedSkipExemptPaths = services.hiddenFiles.nestedSkipExemptPaths();
    input.markedFolders = services.hiddenFiles.markedFolders();
    input.skipNestedSubfolders = services.settings.skipNestedSubfolders();
    input.isInert = true;
    input.sortForDisplay = displaySorter(services.settings, services.overrides);
    return input;
}

QList<QUuid> TreeRows::pendingFolderIds() const
{
    QList<QUuid> ids;
    for (const PendingLoad &load : pendingLoads) {
        // Folders A, B, A come out as A, B: the first mention sets the place.
        if (!ids.contains(load.folderId))
            ids.append(load.folderId);
    }
    return ids;
}

TreeRows TreeRowsBuilder::build(const TreeRowsInput &input)
{
    TreeRows rows;
    Builder(input, rows).build();
    return rows;
}

QList<LightweightNode> TreeRowsBuilder::displayedNodes(const TreeRowsInput &input)
{
    // Builder needs an output to bind to, but displayedNodes() writes nothing into it.
    TreeRows unused;
    return Builder(input, unused).displayedNodes();
}

std::optional<QString> TreeRowsBuilder::selectedNodePath(const BrowserState &state)
{
    if (state.tree().phantomSelectionURL())
        return state.tree().phantomSelectionURL()->toLocalFile();
    if (!state.tree().selectedNodeId())
        return std::nullopt;
    // A selected id that no longer resolves to a node gives no path rather than an old one.
    if (const std::optional<LightweightNode> node = state.findNode(*state.tree().selectedNodeId()))
        return node->path;
    return std::nullopt;
}

// Counts in the list it is given. For the unfiltered roots this can differ from draggingRootIndex,
// which skips roots that are not drawn.
std::optional<int> TreeRowsBuilder::rootIndex(const QList<LightweightNode> &rootNodes, const QUuid &id)
{
    for (qsizetype i = 0; i < rootNodes.size(); ++i) {
        if (rootNodes.at(i).id == id)
            return int(i);
    }
    return std::nullopt;
}
