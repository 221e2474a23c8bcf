#pragma once

#include <QtGlobal>

#include <array>
#include <cstddef>
#include <vector>

// A stable sort of items by a key of unsigned 64-bit words compared in turn, the first word
// most significant: the order std::stable_sort gives with that comparison. It finds the bytes in
// which the keys differ and counts them in two passes, then moves the items once for each such
// byte, the least significant first: a few linear passes over the table where a
// comparison sort takes n log n comparisons. Meant for tables of thousands of small items whose
// keys share most of their bytes (a folder's files by their name ordinal). keyOf(item) gives
// the item's key as std::array<quint64, Words>, cheaply: it is called for every item in every
// pass. Any thread.
template <size_t Words, typename T, typename KeyOf>
void stableRadixSort(std::vector<T> &items, KeyOf keyOf)
{
    const size_t count = items.size();
    if (count < 2)
        return;
    // The bytes in which some key differs from the first: the only ones that order anything.
    // Digit d is byte d % 8 of word Words - 1 - d / 8, digit 0 the least significant.
    const std::array<quint64, Words> firstKey = keyOf(items.front());
    std::array<quint64, Words> differing{};
    for (const T &item : items) {
        const std::array<quint64, Words> key = keyOf(item);
        for (size_t word = 0; word < Words; ++word)
            differing[word] |= key[word] ^ firstKey[word];
    }
    struct Digit {
        size_t word;
        unsigned shift;
        std::array<quint32, 256> counts;
    };
    std::vector<Digit> digits;
    for (size_t word = Words; word-- > 0;) {
        for (unsigned byte = 0; byte < 8; ++byte) {
            if ((differing[word] >> (8 * byte)) & 0xFF)
                digits.push_back({word, 8 * byte, {}});
        }
    }
    if (digits.empty())
        return;
    for (const T &item : items) {
        const std::array<quint64, Words> key = keyOf(item);
        for (Digit &digit : digits)
            ++digit.counts[(key[digit.word] >> digit.shift) & 0xFF];
    }
    std::vector<T> moved(count);
    std::vector<T> *from = &items;
    std::vector<T> *to = &moved;
    for (Digit &digit : digits) {
        quint32 start = 0;
        for (quint32 &slot : digit.counts) {
            const quint32 here = slot;
            slot = start;
            start += here;
        }
        for (T &item : *from)
            (*to)[digit.counts[(keyOf(item)[digit.word] >> digit.shift) & 0xFF]++] = std::move(item);
        std::swap(from, to);
    }
    if (from != &items)
        items = std::move(*from);
}

// Unsigned integers ascending, as std::sort sorts them.
inline void radixSort(std::vector<quint64> &keys)
{
    stableRadixSort<1>(keys, [](quint64 key) { return std::array<quint64, 1>{key}; });
}
