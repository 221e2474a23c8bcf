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

} // namespace
