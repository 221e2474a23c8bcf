#include "library/index/ParallelSort.h"
#include "library/index/PoolSlices.h"
#include "platform/LargePageAllocator.h"

#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <numeric>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

// Sizes below, at and above where the work is split, odd counts of runs included, with many
// equal values; the total order on a build's table, the largest of which lies on large pages.
TEST(ParallelSort, GivesStdSortsOrderWithATotalOrderAndASortedPermutationWithTies)
{
    const size_t sizes[] = {0, 1, 1000, (size_t(1) << 15) - 1, size_t(1) << 15, 3 * (size_t(1) << 14) + 7, 100003, 600001};
    std::mt19937 random(7);
    for (const size_t size : sizes) {
        std::vector<std::pair<int, int>> items(size);
        for (size_t i = 0; i < size; ++i)
            items[i] = {int(random() % 97), int(i)};

        std::vector<std::pair<int, int>> expected = items;
        std::sort(expected.begin(), expected.end());
        BuildTable<std::pair<int, int>> total(items.begin(), items.end());
        parallelSort(total, [](const auto &a, const auto &b) { return a < b; });
        EXPECT_TRUE(std::equal(total.begin(), total.end(), expected.begin(), expected.end())) << size;

        std::vector<std::pair<int, int>> byValue = items;
        parallelSort(byValue, [](const auto &a, const auto &b) { return a.first < b.first; });
        EXPECT_TRUE(std::is_sorted(byValue.begin(), byValue.end(), [](const auto &a, const auto &b) { return a.first < b.first; }))
            << size;
        std::sort(byValue.begin(), byValue.end());
        EXPECT_EQ(byValue, expected) << size;
    }
}

// Work split while a scope names a pool runs on that pool's threads and the calling one only, and
// a sort split there still sorts; once the scope ends, slices go to the global pool again.
TEST(PoolSlices, AScopeKeepsTheSlicesOnItsPool)
{
    QThreadPool side;
    side.setMaxThreadCount(2);
    const auto threadsOf = [](auto &&split) {
        std::mutex mutex;
        std::set<QThread *> threads;
        split([&] {
            std::lock_guard keeping(mutex);
            threads.insert(QThread::currentThread());
        });
        return threads;
    };
    const auto slices = [](auto &&note) {
        forEachPoolSlice(64, 1, [&](size_t, size_t, size_t) {
            note();
            QThread::usleep(200);
        });
    };
    std::set<QThread *> inScope;
    {
        const SlicePoolScope scope(side);
        inScope = threadsOf(slices);
        std::vector<int> values(100000);
        std::iota(values.rbegin(), values.rend(), 0);
        parallelSort(values, std::less<>());
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    }
    EXPECT_LE(inScope.size(), 3u);
    for (QThread *thread : inScope)
        EXPECT_TRUE(thread == QThread::currentThread() || !QThreadPool::globalInstance()->contains(thread));
    EXPECT_EQ(slicePool(), QThreadPool::globalInstance());
}

} // namespace
