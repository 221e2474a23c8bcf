#pragma once

#include "library/index/PoolSlices.h"

#include <QThreadPool>

#include <algorithm>
#include <iterator>
#include <vector>

// Sorts a big table on the global thread pool: slices are sorted at once, then merged in pairs,
// each round's merges at once. With a comparator that orders every two distinct items (a total
// order) the result is exactly std::sort's; with one that holds some items equal, those keep
// no particular order, as with std::sort. Small tables are sorted on the calling thread. Any
// thread; blocks until the table is sorted.
template <typename T, typename Allocator, typename Compare>
void parallelSort(std::vector<T, Allocator> &items, Compare compare)
{
    constexpr size_t smallestSlice = size_t(1) << 14;
    const size_t count = items.size();
    const auto threads = size_t(std::max(1, QThreadPool::globalInstance()->maxThreadCount()));
    const size_t slices = std::min(threads, count / smallestSlice);
    if (slices < 2) {
        std::sort(items.begin(), items.end(), compare);
        return;
    }
    // bounds[i] to bounds[i + 1] is one sorted run.
    std::vector<size_t> bounds(slices + 1);
    for (size_t i = 0; i <= slices; ++i)
        bounds[i] = count * i / slices;
    forEachPoolSlice(slices, 1, [&](size_t run, size_t, size_t) {
        std::sort(items.begin() + qsizetype(bounds[run]), items.begin() + qsizetype(bounds[run + 1]), compare);
    });

    std::vector<T, Allocator> spare(count, items.get_allocator());
    T *from = items.data();
    T *to = spare.data();
    while (bounds.size() > 2) {
        const size_t runCount = bounds.size() - 1;
        forEachPoolSlice((runCount + 1) / 2, 1, [&](size_t pair, size_t, size_t) {
            const size_t begin = bounds[2 * pair];
            const size_t middle = bounds[2 * pair + 1];
            const size_t end = 2 * pair + 2 <= runCount ? bounds[2 * pair + 2] : middle;
            std::merge(std::make_move_iterator(from + begin), std::make_move_iterator(from + middle),
                       std::make_move_iterator(from + middle), std::make_move_iterator(from + end), to + begin, compare);
        });
        std::vector<size_t> merged;
        for (size_t i = 0; i < runCount; i += 2)
            merged.push_back(bounds[i]);
        merged.push_back(count);
        bounds.swap(merged);
        std::swap(from, to);
    }
    if (from != items.data())
        std::move(from, from + count, items.data());
}
