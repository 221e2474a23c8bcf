/*
 * Turns the loaded part of the tree, or of the search results, into one flat list of rows from top
 * to bottom. Both walks test the top-level rows with isRowVisible themselves, then recurse through
 * the expanded folders, passing each level through visibleChildren, which filters it and then
 * flattens it. Children come from what nodeChildren already holds, so an expanded folder that is
 * not loaded adds just its own row. selectAllVisible runs one of the two walks, drops missing rows
 * and hands the rest to applySelectAll before the state is saved and the change announced.
 */
#include "browser/tree/VisibleRows.h"

#include "browser/screen/BrowserState.h"
#include "upkeep/HiddenFileManager.h"
#include "upkeep/MissingFileTracker.h"
#include "settings/PathSet.h"
#include "browser/screen/TreeDisplayOrder.h"
#include "browser/screen/TreeFlattening.h"
#include "settings/UserSettings.h"

#include <algorithm>

namespace {

bool containsId(const QList<LightweightNode> &nodes, const QUuid &id)
{
    return std::any_of(nodes.cbegin(), nodes.cend(), [&](const LightweightNode &node) { return node.id == id; });
}

} // namespace

VisibleRows::VisibleRows(BrowserState &state)
    : state_(state)
{
}

// Show-only-hidden is tested first, so it wins if both modes report active. With neither active
// the match is exact: a hidden /a/b is refused, while /a/b under a hidden /a passes this test.
bool VisibleRows::isRowVisible(const LightweightNode &node) const
{
    const HiddenFileManager &hidden = state_.services().hiddenFiles;
    if (hidden.isShowOnlyHiddenActive()) {
        return PathSet::containsPathOrAncestor(node.path, hidden.hiddenPaths())
            || hidden.skippedPaths().contains(node.path)
            || (node.isDirectory && hidden.hasMarkedDescendant(node.path));
    }
    if (hidden.isHideModeActive())
        return true;
    if (!hidden.hiddenPaths().contains(node.path))
        return true;
    return PathSet::containsPathOrAncestor(node.path, state_.services().missingFiles.missingPaths());
}

// True for a skipped folder whose loaded children are drawn in its place. Not loaded, or loaded
// and empty, it keeps its own row, as there would be nothing to put there.
bool VisibleRows::isSkippedFolderStandIn(const LightweightNode &node) const
{
    const HiddenFileManager &hidden = state_.services().hiddenFiles;
    if (hidden.isHideModeActive() || !node.isDirectory || !hidden.skippedPaths().contains(node.path))
        return false;
    const auto loaded = state_.tree().nodeChildren().constFind(node.id);
    return loaded != state_.tree().nodeChildren().cend() && !loaded->isEmpty();
}

QList<LightweightNode> VisibleRows::visibleTreeNodes() const
{
    QList<LightweightNode> out;
    for (const LightweightNode &root : std::as_const(state_.tree().rootNodes())) {
        if (!isRowVisible(root))
            continue;
        // expandedFolders is not asked here: the root has no row of its own in this list, so its
        // children stand in for it whether or not it is expanded.
        if (isSkippedFolderStandIn(root)) {
            appendVisibleChildren(state_.tree().nodeChildren().value(root.id), out);
            continue;
        }
        out.append(root);
        if (const auto loaded = state_.tree().nodeChildren().constFind(root.id);
            loaded != state_.tree().nodeChildren().cend() && state_.tree().expandedFolders().contains(root.id))
            appendVisibleChildren(*loaded, out);
    }
    return out;
}

void VisibleRows::appendVisibleChildren(const QList<LightweightNode> &children, QList<LightweightNode> &out) const
{
    for (const LightweightNode &node : visibleChildren(children)) {
        out.append(node);
        if (!node.isDirectory || !state_.tree().expandedFolders().contains(node.id))
            continue;
        if (const auto loaded = state_.tree().nodeChildren().constFind(node.id); loaded != state_.tree().nodeChildren().cend())
            appendVisibleChildren(*loaded, out);
    }
}

QList<VisibleRows::ResultEntry> VisibleRows::visibleResultNodes() const
{
    QList<ResultEntry> out;
    const SearchResultRows &results = state_.tree().searchResults();
    for (qsizetype i = 0; i < results.size(); ++i) {
        const LightweightNode result = results.at(i);
        // The index counts all results, hidden ones included. With result 0 hidden and result 1 an
        // open folder holding one visible file, both entries carry 1.
        const int topIndex = int(i);
        if (!isRowVisible(result))
            continue;
        // Only a result that stands for a root gives way to its children; any other skipped folder
        // that was found keeps its row, since it is itself the hit.
        if (isSkippedFolderStandIn(result) && isRootNode(result.id)) {
            appendVisibleResultChildren(state_.tree().nodeChildren().value(result.id), topIndex, out);
            continue;
        }
        out.append({result, topIndex});
        if (!result.isDirectory || !state_.tree().expandedFolders().contains(result.id))
            continue;
        if (const auto loaded = state_.tree().nodeChildren().constFind(result.id); loaded != state_.tree().nodeChildren().cend())
            appendVisibleResultChildren(*loaded, topIndex, out);
    }
    return out;
}

void VisibleRows::appendVisibleResultChildren(const QList<LightweightNode> &children, int topIndex,
                                              QList<ResultEntry> &out) const
{
    for (const LightweightNode &node : visibleChildren(children)) {
        out.append({node, topIndex});
        if (!node.isDirectory || !state_.tree().expandedFolders().contains(node.id))
            continue;
        if (const auto loaded = state_.tree().nodeChildren().constFind(node.id); loaded != state_.tree().nodeChildren().cend())
            appendVisibleResultChildren(*loaded, topIndex, out);
    }
}

QList<LightweightNode> VisibleRows::visibleChildren(const QList<LightweightNode> &children) const
{
    const BrowserServices &services = state_.services();
    const HiddenFileManager &hidden = services.hiddenFiles;
    QList<LightweightNode> shown;
    shown.reserve(children.size());
    // Filtering comes before flattening, so that a hidden sibling is not in the list when a level
    // is judged to hold a lone subfolder.
    std::copy_if(children.cbegin(), children.cend(), std::back_inserter(shown),
                 [this](const LightweightNode &node) { return isRowVisible(node); });
    if (hidden.isHideModeActive())
        return shown;
    const FlatteningContext context = state_.visibility().flatteningContext(true);
    shown = TreeFlattening::visibleChildren(shown, context).nodes;
    if (!services.settings.skipNestedSubfolders())
        return shown;
    return TreeFlattening::singleFolderChain(shown, context).nodes;
}

bool VisibleRows::isRootNode(const QUuid &id) const
{
    if (containsId(state_.tree().rootNodes(), id))
        return true;
    const SearchResultRows &results = state_.tree().searchResults();
    // The place is looked up only when the results hold folders at all; -1 then also covers an id
    // that is not among them.
    const qsizetype place = results.holdsFolders() ? state_.tree().resultPlace(id) : -1;
    if (place < 0 || !results.isDirectoryAt(place))
        return false;
    const QString path = results.pathAt(place);
    // A result can carry another id than the root it shows, so the two are matched by path.
    return std::any_of(state_.tree().rootNodes().cbegin(), state_.tree().rootNodes().cend(),
                       [&](const LightweightNode &root) { return root.path == path; });
}

bool VisibleRows::isNotMissing(const LightweightNode &node) const
{
    return !PathSet::containsPathOrAncestor(node.path, state_.services().missingFiles.missingPaths());
}

bool VisibleRows::selectAllVisible()
{
    QList<LightweightNode> rows;
    if (state_.isSearchActive()) {
        for (const ResultEntry &entry : visibleResultNodes())
            rows.append(entry.node);
    } else {
        rows = visibleTreeNodes();
    }
    if (rows.isEmpty())
        return false;
    QList<LightweightNode> present;
    std::copy_if(rows.cbegin(), rows.cend(), std::back_inserter(present),
                 [this](const LightweightNode &node) { return isNotMissing(node); });
    // With A and C present and B missing, A and C are selected; with all three missing, all three
    // are, so that select-all still has an effect.
    applySelectAll(present.isEmpty() ? rows : present);
    state_.saveGroupState(state_.currentGroupIndex());
    emit state_.changed();
    return true;
}

void VisibleRows::applySelectAll(const QList<LightweightNode> &rows)
{
    state_.clearSelection();
    for (const LightweightNode &row : rows) {
        // Guards against a row listed twice: its id is added once.
        if (!state_.tree().selectedNodeIds().contains(row.id))
            state_.addToSelection(row.id);
    }
    // An empty list leaves the selection cleared and must stop here, because constFirst needs an
    // element.
    if (rows.isEmpty())
        return;
    // The focus is checked after the selection is rebuilt, so it is compared with the new rows and
    // not the old ones.
    if (!state_.tree().selectedNodeId() || !state_.tree().selectedNodeIds().contains(*state_.tree().selectedNodeId()))
        state_.tree().setSelectedNodeId(rows.constFirst().id);
}
