#include "library/index/ParallelSort.h"
#include "library/index/RadixSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <utility>
#include <vector>

namespace {

// Sizes below, at and above where the work is split, odd counts of runs included, with many
// equal values.
TEST(ParallelSort, GivesStdSortsOrderWithATotalOrderAndASortedPermutationWithTies)
{
    const size_t sizes[] = {0, 1, 1000, (size_t(1) << 15) - 1, size_t(1) << 15, 3 * (size_t(1) << 14) + 7, 100003, 300001};
    std::mt19937 random(7);
    for (const size_t size : sizes) {
        std::vector<std::pair<int, int>> items(size);
        for (size_t i = 0; i < size; ++i)
            items[i] = {int(random() % 97), int(i)};

        std::vector<std::pair<int, int>> expected = items;
        std::sort(expected.begin(), expected.end());
        std::vector<std::pair<int, int>> total = items;
        parallelSort(total, [](const auto &a, const auto &b) { return a < b; });
        EXPECT_EQ(total, expected) << size;

        std::vector<std::pair<int, int>> byValue = items;
        parallelSort(byValue, [](const auto &a, const auto &b) { return a.first < b.first; });
        EXPECT_TRUE(std::is_sorted(byValue.begin(), byValue.end(), [](const auto &a, const auto &b) { return a.first < b.first; }))
            << size;
        std::sort(byValue.begin(), byValue.end());
        EXPECT_EQ(byValue, expected) << size;
    }
}

// The digit sort gives std::sort's order for keys that differ in no digit, in one, in digits
// far apart (a run number above a place, as the search's keys are) or in all of them, with
// duplicates and keys at both ends of the range.
TEST(RadixSort, GivesStdSortsOrder)
{
    std::mt19937_64 random(5);
    const struct {
        const char *what;
        size_t count;
        std::function<quint64(size_t)> key;
    } cases[] = {
        {"none", 0, [](size_t) { return quint64(0); }},
        {"one", 1, [](size_t) { return quint64(42); }},
        {"all equal", 500, [](size_t) { return quint64(1) << 40 | 3; }},
        {"descending within the lowest digit", 2000, [](size_t i) { return quint64(2047 - i % 2048); }},
        {"places below a million, few apart", 2500, [&](size_t) { return random() % 1000000; }},
        {"a run above each place", 3000, [&](size_t) { return (random() % 4) << 32 | random() % 500000; }},
        {"only high bits differ", 1000, [&](size_t) { return (random() % 8) << 61 | 77; }},
        {"every bit, with both ends", 4000,
         [&](size_t i) { return i % 3 == 0 ? quint64(0) : i % 3 == 1 ? ~quint64(0) : random(); }},
        {"many duplicates", 5000, [&](size_t) { return (random() % 13) * 0x0101010101ULL; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<quint64> keys(c.count);
        for (size_t i = 0; i < c.count; ++i)
            keys[i] = c.key(i);
        std::vector<quint64> expected = keys;
        std::sort(expected.begin(), expected.end());
        radixSort(keys);
        EXPECT_EQ(keys, expected);
    }
}

} // namespace
