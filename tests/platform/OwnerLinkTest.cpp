#include "platform/OwnerLink.h"

#include "TempDir.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

namespace {

struct Owner : QObject {
    int seen = 0;
};

// A thread fills a buffer and posts an action that reads it; the owner runs the action with
// nothing else between the two threads: no lock of the link taken by the owner, no join, no
// shared counter, and no wait in the event loop, whose wake-up the thread sanitizer may take
// for a hand-over when the loop reads it first. The posted events alone are run until the
// action has, so only the link's own mark of the hand-over keeps the read from being reported
// as a race, every time.
TEST(OwnerLink, WhatThePostingThreadWroteIsTheOwnersWhenTheActionRuns)
{
    Owner owner;
    const auto link = std::make_shared<OwnerLink<Owner>>(&owner, &owner);
    std::atomic<bool> read = false; // relaxed: it hands nothing over
    std::thread poster([link, &read] {
        std::vector<int> made(256);
        std::iota(made.begin(), made.end(), 1);
        link->post([made = std::move(made)](Owner &reached) { reached.seen = std::accumulate(made.begin(), made.end(), 0); });
        // Not gone before the read: the end of a thread Qt has taken in may order the two too.
        while (!read.load(std::memory_order_relaxed))
            std::this_thread::yield();
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (owner.seen == 0 && std::chrono::steady_clock::now() < until) {
        QCoreApplication::sendPostedEvents();
        std::this_thread::yield();
    }
    const bool ran = owner.seen != 0;
    read.store(true, std::memory_order_relaxed);
    poster.join();
    ASSERT_TRUE(ran);
    EXPECT_EQ(owner.seen, 256 * 257 / 2);
    link->cut();
}

// Once the owner has cut the link and gone, an action it had queued and one posted after never
// run, from the owner's thread or another; deliver runs at once on the owner's thread while it
// lives, and only queues from another.
TEST(OwnerLink, ReachesTheOwnerOnlyWhileItLives)
{
    int runs = 0;
    auto owner = std::make_unique<Owner>();
    const auto link = std::make_shared<OwnerLink<Owner>>(owner.get(), owner.get());
    link->deliver([&](Owner &) { ++runs; });
    EXPECT_EQ(runs, 1);
    std::thread([&] { link->deliver([&](Owner &) { ++runs; }); }).join();
    EXPECT_EQ(runs, 1);
    ASSERT_TRUE(waitUntil([&] { return runs == 2; }));

    link->post([&](Owner &) { ++runs; });
    link->cut();
    owner.reset();
    link->post([&](Owner &) { ++runs; });
    link->deliver([&](Owner &) { ++runs; });
    std::thread([&] { link->post([&](Owner &) { ++runs; }); }).join();
    // What was posted before this has had its turn once this runs.
    QObject later;
    bool turned = false;
    QMetaObject::invokeMethod(&later, [&] { turned = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return turned; }));
    EXPECT_EQ(runs, 2);
}

} // namespace
