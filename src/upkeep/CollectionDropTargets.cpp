/*
 * Finds the drop position for a pointer, then turns that position into an index in the whole
 * collection list.
 */
#include "upkeep/CollectionDropTargets.h"

#include "ui/NearestFrame.h"

namespace CollectionDropTargets {

int nearestDropTarget(QPointF location, const QList<QUuid> &candidates, const QHash<QUuid, QRectF> &frames)
{
    const std::optional<NearestFrame> nearest = nearestFrame(location, candidates, frames);
    if (!nearest)
        return 0;
    return nearest->index + (nearest->centre.x() < location.x() ? 1 : 0);
}

int collectionIndexForDropTarget(int position, const QList<int> &candidateIndices)
{
    if (position >= 0 && position < candidateIndices.size())
        return candidateIndices[position];
    // With candidate indices 1 and 4, position 2 gives 5.
    return candidateIndices.isEmpty() ? 0 : candidateIndices.last() + 1;
}

} // namespace CollectionDropTargets
