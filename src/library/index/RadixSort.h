#pragma once

#include <QtGlobal>

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

// Sorts unsigned integers ascending, as std::sort does, by their digits of eleven bits from
// the lowest: one counting pass per digit in which the keys differ, so keys that span a few
// million values take two passes of a few thousand steps where a comparison sort would take
// tens of thousands of hard-to-predict branches. Any thread.
inline void radixSort(std::vector<quint64> &keys)
{
    constexpr int digitBits = 11;
    constexpr size_t digits = size_t(1) << digitBits;
    if (keys.size() < 2)
        return;
    quint64 anyOne = 0;
    quint64 allOnes = ~quint64(0);
    for (const quint64 key : keys) {
        anyOne |= key;
        allOnes &= key;
    }
    // The bits in which some keys differ: a digit without any is the same in every key.
    const quint64 varying = anyOne ^ allOnes;
    std::vector<quint64> spare(keys.size());
    std::array<size_t, digits> starts;
    for (int shift = 0; shift < 64; shift += digitBits) {
        if (((varying >> shift) & (digits - 1)) == 0)
            continue;
        starts.fill(0);
        for (const quint64 key : keys)
            ++starts[(key >> shift) & (digits - 1)];
        size_t next = 0;
        for (size_t &start : starts)
            next += std::exchange(start, next);
        for (const quint64 key : keys)
            spare[starts[(key >> shift) & (digits - 1)]++] = key;
        keys.swap(spare);
    }
}
