#pragma once

#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QUuid>

// Where a dragged collection pill lands. The drop positions are the places before each drag
// candidate (the collections that have a pill to drop on) and the place after the last one.
// Pure functions; any thread.
namespace CollectionDropTargets {

// The drop position nearest to the pointer: the position of the candidate whose pill centre is
// nearest (the earlier candidate wins a tie), or the one after it when the pointer is right of
// that centre. Candidates without a frame are skipped; 0 when none has one.
int nearestDropTarget(QPointF location, const QList<QUuid> &candidates, const QHash<QUuid, QRectF> &frames);

// The index in the collection list before which a drop position puts the collection: the
// candidate's own index, or one past the last candidate for the position after it (0 when there
// are no candidates).
int collectionIndexForDropTarget(int position, const QList<int> &candidateIndices);

} // namespace CollectionDropTargets
