#include "upkeep/CollectionDropTargets.h"

#include <limits>

namespace CollectionDropTargets {

int nearestDropTarget(QPointF location, const QList<QUuid> &candidates, const QHash<QUuid, QRectF> &frames)
{
    double best = std::numeric_limits<double>::max();
    int result = 0;
    for (qsizetype k = 0; k < candidates.size(); ++k) {
        const auto frame = frames.constFind(candidates[k]);
        if (frame == frames.cend())
            continue;
        const QPointF centre = frame->center();
        const double dx = location.x() - centre.x();
        const double dy = location.y() - centre.y();
        const double distance = dx * dx + dy * dy;
        if (distance < best) {
            best = distance;
            result = int(k) + (centre.x() < location.x() ? 1 : 0);
        }
    }
    return result;
}

int collectionIndexForDropTarget(int position, const QList<int> &candidateIndices)
{
    if (position >= 0 && position < candidateIndices.size())
        return candidateIndices[position];
    return candidateIndices.isEmpty() ? 0 : candidateIndices.last() + 1;
}

} // namespace CollectionDropTargets
