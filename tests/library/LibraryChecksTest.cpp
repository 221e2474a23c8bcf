#include "library/checks/LibraryChecks.h"

#include "library/store/CacheIndexStore.h"
#include "platform/Defaults.h"
#include "LibraryTree.h"
#include "settings/SyncSettings.h"
#include "settings/UserSettings.h"

#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// The checks with stand-ins for what the index manager supplies; records what they are asked.
struct Checks {
    LibraryTree tree;
    Defaults defaults{tree.dir.filePath("defaults.plist")};
    UserSettings settings{defaults};
    SyncSettings syncSettings{defaults};
    CacheIndexStore store{tree.dir.filePath("SearchIndex.json")};
    ResolvedCollection collection;
    LibraryChecks::MovedRoots movedRoots;
    bool rootsChanged = false;
    quint64 generation = 0;
    int syncs = 0;
    QList<LibraryCheckFindings> delivered;
    LibraryChecks checks{store, syncSettings, hooks()};
    QSignalSpy finished{&checks, &LibraryChecks::checkFinished};

    Checks()
    {
        collection.groupID = QUuid::createUuid();
        collection.urls = {QUrl::fromLocalFile(tree.root)};
        store.buildIndex({collection});
    }

    LibraryChecks::Hooks hooks()
    {
        LibraryChecks::Hooks hooks;
        hooks.collectionRoots = [this](UserSettings &) { return QList<ResolvedCollection>{collection}; };
        hooks.detectMovedRoots = [this](UserSettings &) { return movedRoots; };
        hooks.rootsChanged = [this](UserSettings &) { return rootsChanged; };
        hooks.syncLibrary = [this](UserSettings &) { ++syncs; };
        hooks.trackerGeneration = [this] { return generation; };
        hooks.deliverFindings = [this](const LibraryCheckFindings &findings, UserSettings &) { delivered.append(findings); };
        return hooks;
    }

    bool waitForChecks(int count) { return waitUntil([&] { return finished.size() >= count; }); }
};

} // namespace

TEST(LibraryChecks, HandsTheScanOverWithTheMovedRootsAndTheRootsStillMissing)
{
    Checks c;
    c.tree.remove("top.wav");
    c.checks.appendPendingMovedNotices({{"/Old/A", "/New/A"}});
    c.movedRoots = {{{"/Old/A", "/Elsewhere/A"}, {"/Old/B", "/New/B"}}, {"/Lost/Root"}};

    c.checks.checkLibrary(c.settings, true, true, true);
    EXPECT_EQ(c.syncs, 1); // moved roots start a sync at once
    EXPECT_TRUE(c.checks.pendingMovedNotices().isEmpty());
    ASSERT_TRUE(c.waitForChecks(1));
    ASSERT_EQ(c.delivered.size(), 1);
    const LibraryCheckFindings &findings = c.delivered.first();
    EXPECT_EQ(findings.removedFiles, QSet<QString>{c.tree.path("top.wav")});
    // The first notice per old path wins.
    EXPECT_EQ(findings.movedFolders, (QList<MovedFolder>{{"/Old/A", "/New/A"}, {"/Old/B", "/New/B"}}));
    EXPECT_TRUE(findings.missingRoots.contains("/Lost/Root"));
    EXPECT_TRUE(findings.missingPaths.contains("/Lost/Root"));
}

TEST(LibraryChecks, SettingsOffDropTheNoticesAndTheRootsStillMissing)
{
    Checks c;
    c.checks.appendPendingMovedNotices({{"/Old/A", "/New/A"}});
    c.movedRoots = {{}, {"/Lost/Root"}};
    c.checks.checkLibrary(c.settings, true, false, false);
    ASSERT_TRUE(c.waitForChecks(1));
    ASSERT_EQ(c.delivered.size(), 1);
    EXPECT_TRUE(c.delivered.first().movedFolders.isEmpty());
    EXPECT_TRUE(c.delivered.first().missingPaths.isEmpty());
    EXPECT_TRUE(c.checks.pendingMovedNotices().isEmpty());
    EXPECT_EQ(c.syncs, 0);
}

TEST(LibraryChecks, FindingsOfACheckThatBeganBeforeAWorkspaceSwitchAreDropped)
{
    Checks c;
    c.checks.runLibraryChecks(c.settings);
    ++c.generation; // the switch happens while the scan runs
    ASSERT_TRUE(c.waitForChecks(1));
    EXPECT_FALSE(c.finished.first().first().toBool());
    EXPECT_TRUE(c.delivered.isEmpty());
}

TEST(LibraryChecks, AnEmptyIndexIsNotChecked)
{
    Checks c;
    c.store.clearAll();
    c.checks.runLibraryChecks(c.settings);
    ASSERT_TRUE(c.waitForChecks(1));
    EXPECT_TRUE(c.delivered.isEmpty());
}

TEST(LibraryChecks, RequestSyncSyncsWhenTheRootsChangedOrARootIsNotIndexed)
{
    Checks c;
    c.rootsChanged = true;
    c.checks.requestSync(c.settings);
    EXPECT_EQ(c.syncs, 1);
    EXPECT_TRUE(c.finished.isEmpty());

    c.rootsChanged = false;
    c.collection.urls.append(QUrl::fromLocalFile(c.tree.dir.makeDir("Unindexed")));
    c.checks.requestSync(c.settings);
    ASSERT_TRUE(waitUntil([&] { return c.syncs == 2; }));

    c.collection.urls.removeLast();
    c.checks.requestSync(c.settings);
    ASSERT_TRUE(c.waitForChecks(1));
    EXPECT_EQ(c.syncs, 2);
    EXPECT_EQ(c.delivered.size(), 1);
}

TEST(LibraryChecks, RequestSyncQueuesMovedRootsForTheNextCheckWhenPathUpdatesAreWatched)
{
    Checks c;
    c.rootsChanged = true;
    c.movedRoots = {{{"/Old/A", "/New/A"}}, {}};
    c.checks.requestSync(c.settings);
    EXPECT_TRUE(c.checks.pendingMovedNotices().isEmpty()); // "Detect path updates" is off by default
    c.syncSettings.setNotifyPathUpdates(true);
    c.checks.requestSync(c.settings);
    EXPECT_EQ(c.checks.pendingMovedNotices(), (QList<MovedFolder>{{"/Old/A", "/New/A"}}));
}
