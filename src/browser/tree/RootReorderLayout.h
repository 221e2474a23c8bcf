#pragma once

#include <optional>
#include <vector>

// Where the root blocks of a collection's tree stand while one of them is dragged to a new place.
// A root block is a root row with every row drawn under it. The dragged block follows the
// pointer from its own place; the others close up and open a gap the height of the dragged
// block at the landing position. Without a drag every block stands at its natural top, directly
// below the previous one.
struct RootReorderLayout {
    std::optional<int> draggingIndex; // position of the dragged block; none when no drag runs
    std::optional<int> targetIndex;   // insertion position counted before the move, 0 to count
    double dragOffsetY = 0;           // how far the dragged block has been moved

    // The tops of blocks of the given heights, stacked from minY with no spacing.
    std::vector<double> tops(const std::vector<double> &heights, double minY = 0) const;

    // Among the other blocks (in order), the one before which the gap opens; count - 1 when the
    // gap opens after the last of them. Meaningful only while a block is dragged.
    static int gapPosition(int draggingIndex, std::optional<int> targetIndex, int count);
};
