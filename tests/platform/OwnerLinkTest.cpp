#include "platform/OwnerLink.h"

#include "TempDir.h"

#include <QObject>

#include <gtest/gtest.h>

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
// shared counter. Qt's event queue orders them, unseen by the thread sanitizer, so only the
// link's own mark of the hand-over keeps the read from being reported as a race, every time.
TEST(OwnerLink, WhatThePostingThreadWroteIsTheOwnersWhenTheActionRuns)
{
    Owner owner;
    const auto link = std::make_shared<OwnerLink<Owner>>(&owner, &owner);
    std::thread poster([link] {
        std::vector<int> made(256);
        std::iota(made.begin(), made.end(), 1);
        link->post([made = std::move(made)](Owner &reached) { reached.seen = std::accumulate(made.begin(), made.end(), 0); });
    });
    const bool ran = waitUntil([&] { return owner.seen != 0; }, 60000);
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
