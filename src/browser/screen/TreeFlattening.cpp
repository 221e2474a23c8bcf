/*
 * Turns the loaded children of a folder into the rows to draw beneath it. visibleChildren swaps
 * skipped folders for their contents through one recursive helper, and singleFolderChain builds on
 * it to walk down through lone folders. singleVisibleSubfolder answers only the first step of that
 * walk. Children are looked up by folder id in the context: no entry means not loaded, an empty
 * list means loaded and empty, and the two are handled differently throughout.
 */
#include "browser/screen/TreeFlattening.h"

#include "settings/PathSet.h"

#include <algorithm>

QString folderPrefix(const QString &path)
{
    return path.endsWith(u'/') ? path : path + u'/';
}

QList<LightweightNode> nodesExcludingHiddenUnlessMissing(const QList<LightweightNode> &nodes,
                                                         const QSet<QString> &hiddenPaths,
                                                         const QSet<QString> &missingPaths)
{
    // With nothing hidden there is nothing to leave out, so the missing set is not consulted.
    if (hiddenPaths.isEmpty())
        return nodes;
    QList<LightweightNode> kept;
    kept.reserve(nodes.size());
    for (const LightweightNode &node : nodes) {
        if (!hiddenPaths.contains(node.path) || PathSet::containsPathOrAncestor(node.path, missingPaths))
            kept.append(node);
    }
    return kept;
}

namespace TreeFlattening {

namespace {

// Depth first, so contents land where their folder stood: with A and B skipped, [A, z] where A
// holds [x, B] and B holds [y] gives x, y, z. The incoming list is taken as already filtered; only
// the nested lists are filtered here.
void appendVisibleChildren(const QList<LightweightNode> &children, const FlatteningContext &context,
                           ShownNodes &out, bool &replacedAny)
{
    for (const LightweightNode &child : children) {
        if (!child.isDirectory || !context.skippedPaths.contains(child.path)) {
            out.nodes.append(child);
            continue;
        }
        const auto loaded = context.nodeChildren.constFind(child.id);
        if (loaded == context.nodeChildren.cend()) {
            out.nodes.append(child);
            out.pendingIds.append(child.id);
        } else if (loaded->isEmpty()) {
            // Without its own row an empty skipped folder would leave no trace in the list.
            out.nodes.append(child);
        } else {
            replacedAny = true;
            appendVisibleChildren(nodesExcludingHiddenUnlessMissing(*loaded, context.hiddenPaths, context.missingPaths),
                                  context, out, replacedAny);
        }
    }
}

// A folder the chain may merge away: neither exempt nor skipped.
bool isMergeable(const LightweightNode &node, const FlatteningContext &context)
{
    return node.isDirectory && !context.exemptPaths.contains(node.path) && !context.skippedPaths.contains(node.path);
}

bool isAllFolders(const QList<LightweightNode> &nodes)
{
    return std::all_of(nodes.cbegin(), nodes.cend(), [](const LightweightNode &node) { return node.isDirectory; });
}

} // namespace

ShownNodes visibleChildren(const QList<LightweightNode> &children, const FlatteningContext &context)
{
    if (context.skippedPaths.isEmpty())
        return {children, {}};
    ShownNodes out;
    out.nodes.reserve(children.size());
    bool replacedAny = false;
    appendVisibleChildren(children, context, out, replacedAny);
    // One sort after the whole recursion is enough. The sorter may be unset, and calling an empty
    // std::function throws.
    if (replacedAny && context.sortForDisplay)
        context.sortForDisplay(out.nodes);
    return out;
}

// With A holding only B, and B holding folders C and D, [A] becomes [B] and then [C, D], where the
// size ends the loop. If B also held a file, the walk would stop at [B].
ShownNodes singleFolderChain(const QList<LightweightNode> &shown, const FlatteningContext &context)
{
    ShownNodes out{shown, {}};
    while (out.nodes.size() == 1) {
        const LightweightNode only = out.nodes.constFirst();
        if (!isMergeable(only, context))
            break;
        const auto loaded = context.nodeChildren.constFind(only.id);
        if (loaded == context.nodeChildren.cend()) {
            out.pendingIds.append(only.id);
            break;
        }
        ShownNodes inner = visibleChildren(nodesExcludingPaths(*loaded, context.hiddenPaths), context);
        // Kept even when the walk stops just below, because loading those skipped folders can
        // change what this level shows.
        out.pendingIds.append(inner.pendingIds);
        // all_of is true for an empty list, so emptiness needs its own test.
        if (inner.nodes.isEmpty() || !isAllFolders(inner.nodes))
            break;
        out.nodes = std::move(inner.nodes);
    }
    return out;
}

// Applies the same tests as one round of singleFolderChain, but filters the children itself and
// drops the pending ids. An unloaded folder gives nullopt, since its contents cannot be judged
// yet.
std::optional<LightweightNode> singleVisibleSubfolder(const QList<LightweightNode> &children,
                                                      const FlatteningContext &context)
{
    const QList<LightweightNode> shown =
        visibleChildren(nodesExcludingHiddenUnlessMissing(children, context.hiddenPaths, context.missingPaths), context)
            .nodes;
    if (shown.size() != 1)
        return std::nullopt;
    const LightweightNode &only = shown.constFirst();
    if (!isMergeable(only, context))
        return std::nullopt;
    const auto loaded = context.nodeChildren.constFind(only.id);
    if (loaded == context.nodeChildren.cend())
        return std::nullopt;
    const QList<LightweightNode> inner =
        visibleChildren(nodesExcludingPaths(*loaded, context.hiddenPaths), context).nodes;
    if (inner.isEmpty() || !isAllFolders(inner))
        return std::nullopt;
    return only;
}

} // namespace TreeFlattening
