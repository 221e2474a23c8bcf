/*
 * Builds folder rows from index entries and filters row lists by path.
 */
#include "browser/screen/LightweightNode.h"

#include "library/index/StableFileID.h"

LightweightNode LightweightNode::folder(const FolderEntry &entry)
{
    return {stableFileID(entry.path), entry.name, entry.path, true, true, std::nullopt, std::nullopt};
}

QList<LightweightNode> nodesExcludingPaths(const QList<LightweightNode> &nodes, const QSet<QString> &paths)
{
    QList<LightweightNode> kept;
    kept.reserve(nodes.size());
    for (const LightweightNode &node : nodes) {
        // The match is on the exact path: a row beneath a listed folder stays.
        if (!paths.contains(node.path))
            kept.append(node);
    }
    return kept;
}
