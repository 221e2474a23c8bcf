/*
 * Exercises observers that are registered by name and live as long as their token, and the watcher
 * that turns changes of the mount table into such notifications. The first three tests share the
 * default center, so every token here is declared after the locals its callback captures and is
 * gone before them.
 */
#include "platform/NotificationCenter.h"
#include "platform/MountWatcher.h"

#include "TempDir.h"

#include <QThread>

#include <gtest/gtest.h>

#include <thread>

TEST(NotificationCenter, DeliversByNameUntilTheTokenGoes)
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    QStringList seen;
    {
        // A post from the observing thread has run the callback by the time it returns, which is
        // why the list can be checked without waiting.
        ObserverToken token = center.observe("LibraryFileRemoved", [&](const Notification &n) {
            seen << n.userInfo.value("paths").toStringList();
        });
        center.post("LibraryFileRemoved", {{"paths", QStringList{"/a"}}});
        center.post("SomethingElse", {{"paths", QStringList{"/b"}}});
        EXPECT_EQ(seen, QStringList{"/a"});

        // The registration moves along with the token: "/c" still arrives, and it is the end of
        // moved, not of token, that keeps "/d" out.
        ObserverToken moved = std::move(token);
        EXPECT_FALSE(token.isActive());
        center.post("LibraryFileRemoved", {{"paths", QStringList{"/c"}}});
        EXPECT_EQ(seen, (QStringList{"/a", "/c"}));
    }
    center.post("LibraryFileRemoved", {{"paths", QStringList{"/d"}}});
    EXPECT_EQ(seen, (QStringList{"/a", "/c"}));
}

TEST(NotificationCenter, PostsFromOtherThreadsArriveOnTheMainThread)
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    QThread *deliveredOn = nullptr;
    ObserverToken token = center.observe("UserSettingsPathsSynced", [&](const Notification &) {
        deliveredOn = QThread::currentThread();
    });
    std::thread worker([&] { center.post("UserSettingsPathsSynced"); });
    // Joining first means the post is over when deliveredOn is read, so a null there shows that it
    // did not run the callback itself.
    worker.join();
    EXPECT_EQ(deliveredOn, nullptr); // queued, not run on the worker
    ASSERT_TRUE(waitUntil([&] { return deliveredOn != nullptr; }));
    EXPECT_EQ(deliveredOn, QThread::currentThread());
}

TEST(NotificationCenter, AnObserverRemovedByAnEarlierOneIsNotCalled)
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    int secondCalls = 0;
    // Declared empty so that the callback registered first can capture it; it gets its
    // registration before the post. The center has to notice the removal in the middle of a
    // delivery.
    ObserverToken second;
    ObserverToken first = center.observe("WorkspaceDidLoad", [&](const Notification &) { second.reset(); });
    second = center.observe("WorkspaceDidLoad", [&](const Notification &) { ++secondCalls; });
    center.post("WorkspaceDidLoad");
    EXPECT_EQ(secondCalls, 0);
}

TEST(MountWatcher, PostsWhetherDrivesCameOrWent)
{
    NotificationCenter center;
    QStringList posted;
    std::vector<ObserverToken> tokens;
    for (const QString &name : {MountWatcher::didMountNotification, MountWatcher::didUnmountNotification})
        tokens.push_back(center.observe(name, [&posted](const Notification &n) { posted << n.name; }));
    // The override is needed only while the watcher is built, which takes its starting table from
    // it. Later tables are handed to check directly, so the first one, being equal, posts nothing.
    MountTable::setOverrideForTesting(MountTable(QStringList{"/", "/media/u/Old"}));
    MountWatcher watcher(center);
    MountTable::setOverrideForTesting(std::nullopt);

    watcher.check(MountTable(QStringList{"/", "/media/u/Old"}));
    EXPECT_TRUE(posted.isEmpty());
    // One drive came and another went between two checks, so both notifications are posted, the
    // mount first.
    watcher.check(MountTable(QStringList{"/", "/media/u/New"}));
    EXPECT_EQ(posted, QStringList({"VolumeDidMount", "VolumeDidUnmount"}));
    watcher.check(MountTable(QStringList{"/"}));
    EXPECT_EQ(posted.last(), "VolumeDidUnmount");
    EXPECT_EQ(posted.size(), 3);
}
