#pragma once

#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

// The arithmetic of FlowLayout, free of widgets so it can be checked on its own: items are
// placed left to right and wrap into rows; while one item is dragged the others close up around
// a gap of its size at the drop position, and the last item (an add button) stays last.
// Pure functions; callable from any thread.
namespace FlowArrangement {

// The size the rows take. Without a proposed width everything stays on one row and the width is
// the sum of the widths, each followed by one spacing; with one, the width is the proposed one.
QSizeF sizeThatFits(const std::vector<QSizeF> &sizes, std::optional<double> proposedWidth, double spacing);

// Frames of items of the given sizes laid out in rows inside bounds. An item starts a new row when
// it is not the first of its row and would run past the right edge; an item wider than the bounds
// starts its own row and overflows it.
std::vector<QRectF> rowFrames(const std::vector<QSizeF> &sizes, const QRectF &bounds, double spacing);

// One place of the display order while dragging: an item index, or the gap (no value).
using Slot = std::optional<int>;

// The display order of n items while item `dragging` is dragged towards `target` (a position
// among the items before the move; no value keeps the gap where the dragged item was). The items
// but the dragged one and the last keep their order, the gap goes where the dragged item would
// end up, and the last item is appended.
std::vector<Slot> dragSlots(int count, int dragging, std::optional<int> target);

// The sizes of the slots in order; the gap has the size of the dragged item.
std::vector<QSizeF> displayOrder(const std::vector<Slot> &order, const std::vector<QSizeF> &sizes, int dragging);

struct Placement {
    // One frame per item, in item order. The dragged item keeps the frame it would have without
    // the drag; its owner offsets it by the drag's translation.
    std::vector<QRectF> frames;
    // Where the dragged item would land, while dragging.
    std::optional<QRectF> gap;
};

// Where every item goes. The drag is ignored when `dragging` is absent, out of range, or when
// there is only one item.
Placement place(const std::vector<QSizeF> &sizes, const QRectF &bounds, double spacing,
                std::optional<int> dragging, std::optional<int> target);

} // namespace FlowArrangement
