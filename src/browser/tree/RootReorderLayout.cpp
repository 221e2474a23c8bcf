/*
 * Computes where root blocks stand during a drag: tops() stacks the blocks at their natural
 * places, asks gapPosition() where the room opens, then places the others around it.
 */
#include "browser/tree/RootReorderLayout.h"

#include <algorithm>

int RootReorderLayout::gapPosition(int draggingIndex, std::optional<int> targetIndex, int count)
{
    const int target = targetIndex.value_or(draggingIndex);
    if (target < 0)
        return 0;
    // With four blocks, dragging 1 to target 3 gives gap 2: the others are 0, 2 and 3, so the room
    // opens before block 3.
    const int clamped = std::min(target, count);
    // Landing below its own place, the dragged block no longer counts among those above the gap.
    const int gap = std::max(draggingIndex < clamped ? clamped - 1 : clamped, 0);
    return std::min(gap, count - 1);
}

std::vector<double> RootReorderLayout::tops(const std::vector<double> &heights, double minY) const
{
    const int count = static_cast<int>(heights.size());
    std::vector<double> natural(heights.size());
    double y = minY;
    for (int k = 0; k < count; ++k) {
        natural[k] = y;
        y += heights[k];
    }
    if (!draggingIndex || count <= 1 || *draggingIndex >= count || *draggingIndex < 0)
        return natural;

    const int dragged = *draggingIndex;
    const int gap = gapPosition(dragged, targetIndex, count);
    std::vector<double> placed(heights.size());
    y = minY;
    int other = 0;
    for (int k = 0; k < count; ++k) {
        if (k == dragged)
            continue;
        // Gap count - 1 is never reached here, so the room is simply left below the last block.
        if (other == gap)
            y += heights[dragged];
        placed[k] = y;
        y += heights[k];
        ++other;
    }
    placed[dragged] = natural[dragged] + dragOffsetY;
    return placed;
}
