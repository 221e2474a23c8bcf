/*
 * Computes wrapped rows, and their rearrangement during a drag, from sizes alone. place() lays out
 * the plain order first, then has dragSlots() build the order with the gap, displayOrder() turn it
 * into sizes and rowFrames() place those, and maps the frames back to item indices.
 */
#include "ui/FlowArrangement.h"

#include <algorithm>
#include <limits>

namespace FlowArrangement {

QSizeF sizeThatFits(const std::vector<QSizeF> &sizes, std::optional<double> proposedWidth, double spacing)
{
    if (sizes.empty())
        return {proposedWidth.value_or(0.0), 0.0};
    const double available = proposedWidth.value_or(std::numeric_limits<double>::infinity());
    double x = 0, y = 0, rowHeight = 0;
    for (const QSizeF &size : sizes) {
        // x already holds the spacing after the previous item. Widths of 40 with spacing 5 in 90:
        // the second ends at 85 and stays, the third would end at 130 and wraps.
        if (x > 0 && x + size.width() > available) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        x += size.width() + spacing;
        rowHeight = std::max(rowHeight, size.height());
    }
    return {proposedWidth.value_or(x), y + rowHeight};
}

std::vector<QRectF> rowFrames(const std::vector<QSizeF> &sizes, const QRectF &bounds, double spacing)
{
    std::vector<QRectF> frames;
    frames.reserve(sizes.size());
    double x = bounds.left(), y = bounds.top(), rowHeight = 0;
    for (const QSizeF &size : sizes) {
        // The same wrapping test as in sizeThatFits(); the two must stay alike, or the height
        // asked for would not match the rows laid out.
        if (x > bounds.left() && x + size.width() > bounds.right()) {
            y += rowHeight + spacing;
            x = bounds.left();
            rowHeight = 0;
        }
        frames.emplace_back(x, y, size.width(), size.height());
        x += size.width() + spacing;
        rowHeight = std::max(rowHeight, size.height());
    }
    return frames;
}

std::vector<Slot> dragSlots(int count, int dragging, std::optional<int> target)
{
    std::vector<Slot> order;
    if (count <= 0)
        return order;
    const int t = target.value_or(dragging);
    int gap = 0;
    if (t >= 0) {
        const int c = std::min(t, count - 1);
        // Targets count the dragged item, the order does not, so a target beyond it moves down by
        // one. With five items, dragging 1 to target 3 puts the gap at 2: 0, 2, gap, 3, 4.
        gap = dragging < c ? c - 1 : c;
    }
    for (int i = 0; i < count - 1; ++i) {
        if (i != dragging)
            order.emplace_back(i);
    }
    const auto at = std::min<std::size_t>(static_cast<std::size_t>(gap), order.size());
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), Slot{});
    order.emplace_back(count - 1);
    return order;
}

std::vector<QSizeF> displayOrder(const std::vector<Slot> &order, const std::vector<QSizeF> &sizes, int dragging)
{
    std::vector<QSizeF> result;
    result.reserve(order.size());
    for (const Slot &slot : order)
        result.push_back(sizes.at(static_cast<std::size_t>(slot.value_or(dragging))));
    return result;
}

Placement place(const std::vector<QSizeF> &sizes, const QRectF &bounds, double spacing,
                std::optional<int> dragging, std::optional<int> target)
{
    Placement placement;
    const int count = static_cast<int>(sizes.size());
    if (count == 0)
        return placement;
    placement.frames = rowFrames(sizes, bounds, spacing);
    if (!dragging || count == 1 || *dragging < 0 || *dragging >= count)
        return placement;

    const int d = *dragging;
    // Copied before the loop below overwrites the frames with those of the drag order.
    const QRectF natural = placement.frames[static_cast<std::size_t>(d)];
    const std::vector<Slot> order = dragSlots(count, d, target);
    const std::vector<QRectF> frames = rowFrames(displayOrder(order, sizes, d), bounds, spacing);
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (order[k])
            placement.frames[static_cast<std::size_t>(*order[k])] = frames[k];
        else
            placement.gap = frames[k];
    }
    // The dragged item stays at its own frame; its owner moves it with the pointer.
    placement.frames[static_cast<std::size_t>(d)] = natural;
    return placement;
}

} // namespace FlowArrangement
