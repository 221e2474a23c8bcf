#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "platform/LargePageAllocator.h"

#include <malloc.h>

// The small sums every benchmark of the binary reports with.
namespace BenchFigures {

using Clock = std::chrono::steady_clock;

inline double millisecondsBetween(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// The p-th percentile (0...100) of the samples, nearest rank.
inline double percentile(std::vector<double> samples, double p)
{
    std::sort(samples.begin(), samples.end());
    const size_t rank = size_t(std::max(0.0, std::ceil(p / 100.0 * double(samples.size())) - 1));
    return samples[std::min(rank, samples.size() - 1)];
}

// The bytes allocated now: the heap's blocks, those it mapped on their own, and the large pages
// of big tables, which lie outside the heap.
inline size_t allocatedBytes()
{
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd + LargePages::mappedBytes();
}

} // namespace BenchFigures
