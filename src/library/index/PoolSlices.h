#pragma once

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cstddef>
#include <vector>

// Work over a range cut into slices of a fixed size, the slices run on the global thread pool
// (the calling thread takes part); one slice runs on the calling thread alone. `work(begin, end,
// slice)` is called once per slice, `slice` counting from 0; slices must not write to the same
// places. Returns when every slice is done. Any thread; the work must not wait on the pool.
template <typename Work>
void forEachPoolSlice(size_t count, size_t sliceSize, Work &&work)
{
    std::vector<size_t> slices;
    for (size_t slice = 0; slice * sliceSize < count; ++slice)
        slices.push_back(slice);
    const auto run = [&](size_t slice) { work(slice * sliceSize, std::min(count, (slice + 1) * sliceSize), slice); };
    if (slices.size() < 2)
        std::for_each(slices.begin(), slices.end(), run);
    else
        QtConcurrent::blockingMap(slices, run);
}

// The number of slices forEachPoolSlice cuts a range into.
inline size_t poolSliceCount(size_t count, size_t sliceSize)
{
    return (count + sliceSize - 1) / sliceSize;
}
