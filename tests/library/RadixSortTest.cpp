#include "library/index/RadixSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Key = std::array<quint64, 3>;

struct Item {
    Key key;
    std::string place; // not trivially copyable: the sort must move items whole
    bool operator==(const Item &) const = default;
};

// Keys whose words vary as a folder's listing keys do: not at all, in low bytes, in high bytes
// alone, in every byte, and with many keys equal.
struct Case {
    const char *name;
    std::function<Key(std::mt19937_64 &)> key;
};

TEST(RadixSort, GivesTheOrderOfAStableSortByTheKey)
{
    const Case cases[] = {
        {"all equal", [](std::mt19937_64 &) { return Key{7, 7, 7}; }},
        {"last word, low bytes", [](std::mt19937_64 &r) { return Key{1, 0, r() % 5000}; }},
        {"last word, many equal", [](std::mt19937_64 &r) { return Key{0, 0, (r() % 7) << 32}; }},
        {"high bytes alone", [](std::mt19937_64 &r) { return Key{(r() % 3) << 62, 0, (r() % 3) << 56}; }},
        {"middle word", [](std::mt19937_64 &r) { return Key{0, r() % 300 ^ (quint64(1) << 63), 0}; }},
        {"every byte", [](std::mt19937_64 &r) { return Key{r(), r(), r()}; }},
        {"first word decides", [](std::mt19937_64 &r) { return Key{r() % 4, r(), r()}; }},
    };
    const size_t sizes[] = {0, 1, 2, 255, 256, 257, 10007};
    std::mt19937_64 random(11);
    for (const Case &c : cases) {
        for (const size_t size : sizes) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << size << " items");
            std::vector<Item> items(size);
            for (size_t i = 0; i < size; ++i)
                items[i] = {c.key(random), std::to_string(i)};
            std::vector<Item> expected = items;
            std::stable_sort(expected.begin(), expected.end(), [](const Item &a, const Item &b) { return a.key < b.key; });
            stableRadixSort<3>(items, [](const Item &item) { return item.key; });
            EXPECT_EQ(items, expected);
        }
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
