/*
 * Clears the tracker's marks for the removed rows, then hands each path to the matching reindex
 * job.
 */
#include "browser/tree/RowActions.h"

#include "upkeep/MissingFileTracker.h"

namespace RowActions {

void removeMissingItems(const QList<LightweightNode> &nodes, MissingFileTracker &tracker, const Reindex &reindex)
{
    for (const LightweightNode &node : nodes) {
        if (node.path.isEmpty())
            continue;
        if (node.isDirectory)
            tracker.clearMissing(node.path);
        else
            tracker.forgetPath(node.path);
    }
    // A second pass, so the tracker has dropped every row before the first job starts. An empty
    // job is skipped, as calling one would throw.
    for (const LightweightNode &node : nodes) {
        if (node.path.isEmpty())
            continue;
        const auto &job = node.isDirectory ? reindex.folders : reindex.files;
        if (job)
            job(node.path);
    }
}

} // namespace RowActions
