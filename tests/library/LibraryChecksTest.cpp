/*
 * Runs LibraryChecks over an index built from a small tree and looks at what comes back.
 * checkLibrary takes a request and answers later through a signal: findingsReady with the
 * findings, the generation and the settings, or checkDropped when the check ends without any.
 * checkRootsIndexed answers through rootsIndexed. The Checks struct records all three signals, so
 * a test sends its request, waits until enough answers have arrived and then reads the records.
 */
#include "library/checks/LibraryChecks.h"

#include "library/store/CacheIndexStore.h"
#include "platform/Defaults.h"
#include "LibraryTree.h"
#include "settings/UserSettings.h"
#include "WatchedMount.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace {

// The checks over an indexed tree; records what they answer.
struct Checks {
    // The order of these members matters: the paths of defaults and store come from tree, settings
    // is built on defaults, and checks on store.
    LibraryTree tree;
    Defaults defaults{tree.dir.filePath("defaults.plist")};
    UserSettings settings{defaults};
    CacheIndexStore store{tree.dir.filePath("SearchIndex.json")};
    ResolvedCollection collection;
    LibraryChecks checks{store};
    QList<LibraryCheckFindings> found;
    QList<quint64> generations;
    int dropped = 0;
    QList<bool> rootsIndexed;

    // The tree is indexed here, so whatever a test changes on disk afterwards is a difference for
    // the check to find. Using checks as the context object as well ends the connections together
    // with it.
    Checks()
    {
        collection.groupID = QUuid::createUuid();
        collection.urls = {QUrl::fromLocalFile(tree.root)};
        store.buildIndex({collection});
        QObject::connect(&checks, &LibraryChecks::findingsReady, &checks,
                         [this](const LibraryCheckFindings &findings, quint64 generation, UserSettings *answered) {
                             EXPECT_EQ(answered, &settings);
                             found.append(findings);
                             generations.append(generation);
                         });
        QObject::connect(&checks, &LibraryChecks::checkDropped, &checks, [this] { ++dropped; });
        QObject::connect(&checks, &LibraryChecks::rootsIndexed, &checks,
                         [this](bool all, UserSettings *) { rootsIndexed.append(all); });
    }

    LibraryChecks::Request request(bool detectMissingItems = true, bool notifyPathUpdates = true) const
    {
        LibraryChecks::Request request;
        request.roots = {collection};
        // Has no meaning of its own; a test only looks for the same number in the answer.
        request.generation = 7;
        request.detectMissingItems = detectMissingItems;
        request.notifyPathUpdates = notifyPathUpdates;
        return request;
    }

    // Counts findings and dropped checks together, from the start of the test and not from this
    // call, so waiting for a second check means passing 2.
    bool waitForChecks(int count)
    {
        return waitUntil([&] { return found.size() + dropped >= count; });
    }
};

} // namespace

TEST(LibraryChecks, HandsTheScanOverWithTheMovedRootsAndTheRootsStillMissing)
{
    Checks c;
    c.tree.remove("top.wav");
    // Both this notice and the request below name /Old/A, with different targets. The pending one
    // was there first and must win.
    c.checks.appendPendingMovedNotices({{"/Old/A", "/New/A"}});
    LibraryChecks::Request request = c.request();
    request.movedRoots = {{{"/Old/A", "/Elsewhere/A"}, {"/Old/B", "/New/B"}}, {"/Lost/Root"}};

    c.checks.checkLibrary(request, c.settings);
    // The notices are taken over when the check starts, before its answer arrives, so a later
    // check cannot report them again.
    EXPECT_TRUE(c.checks.pendingMovedNotices().isEmpty());
    ASSERT_TRUE(c.waitForChecks(1));
    ASSERT_EQ(c.found.size(), 1);
    EXPECT_EQ(c.generations, QList<quint64>{7}) << "the generation rides along for the caller to judge";
    const LibraryCheckFindings &findings = c.found.first();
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
    // With both settings off, the waiting notice is thrown away and not kept for a later check.
    LibraryChecks::Request request = c.request(false, false);
    request.movedRoots = {{}, {"/Lost/Root"}};
    c.checks.checkLibrary(request, c.settings);
    ASSERT_TRUE(c.waitForChecks(1));
    ASSERT_EQ(c.found.size(), 1);
    EXPECT_TRUE(c.found.first().movedFolders.isEmpty());
    EXPECT_TRUE(c.found.first().missingPaths.isEmpty());
    EXPECT_TRUE(c.checks.pendingMovedNotices().isEmpty());
}

TEST(LibraryChecks, AnEmptyIndexOrGoneSettingsEndTheCheckWithoutFindings)
{
    Checks c;
    c.store.clearAll();
    c.checks.checkLibrary(c.request(), c.settings);
    ASSERT_TRUE(c.waitForChecks(1));
    EXPECT_EQ(c.dropped, 1);

    Checks d;
    auto gone = std::make_unique<UserSettings>(d.defaults);
    d.checks.checkLibrary(d.request(), *gone);
    // The settings are destroyed before the test waits for the answer, so the check has to notice
    // that they are gone and end as dropped.
    gone.reset();
    ASSERT_TRUE(d.waitForChecks(1));
    EXPECT_EQ(d.dropped, 1);
    EXPECT_TRUE(d.found.isEmpty());
}

// Nothing indexed, but a root on a drive that is not mounted (only its empty mount point left):
// the drive is reported as unreachable, not passed over in silence.
TEST(LibraryChecks, AnEmptyIndexStillReportsRootsOnADriveThatIsNotMounted)
{
    // Only "/" counts as mounted while this object lives, so the result does not depend on the
    // drives of the machine that runs the test.
    const InjectedMounts mounts({"/"});
    const QString drive = QStringLiteral("/mnt/PlimAbsentDrive");
    Checks c;
    c.store.clearAll();
    LibraryChecks::Request request = c.request();
    request.checkDriveState = true;
    request.roots.first().unresolvedPaths = {drive + QStringLiteral("/Samples")};
    c.checks.checkLibrary(request, c.settings);
    ASSERT_TRUE(c.waitForChecks(1));
    ASSERT_EQ(c.found.size(), 1);
    EXPECT_EQ(c.found.first().unreachableDrives, QSet<QString>{drive});
    EXPECT_EQ(c.found.first().missingPaths, QSet<QString>{drive + QStringLiteral("/Samples")});
    // The root counts as a missing path on an unreachable drive, not as a missing root: its drive
    // is absent, which says nothing about the folder itself.
    EXPECT_TRUE(c.found.first().missingRoots.isEmpty());
    // The resolved root of the empty index is not compared: nothing of it counts as new.
    EXPECT_TRUE(c.found.first().newFiles.isEmpty() && c.found.first().newFolders.isEmpty());
}

TEST(LibraryChecks, AnswersWhetherEveryRootIsIndexed)
{
    Checks c;
    c.checks.checkRootsIndexed({c.tree.root}, c.settings);
    // Waits for the first answer before asking again, which fixes the order of the two records.
    // The second question adds one folder that is not indexed, and that alone makes the answer
    // false.
    ASSERT_TRUE(waitUntil([&] { return c.rootsIndexed.size() == 1; }));
    c.checks.checkRootsIndexed({c.tree.root, c.tree.dir.makeDir("Unindexed")}, c.settings);
    ASSERT_TRUE(waitUntil([&] { return c.rootsIndexed.size() == 2; }));
    EXPECT_EQ(c.rootsIndexed, (QList<bool>{true, false}));
}

// A check held by a root on a share that stops answering ends after a later one: what it found
// is older than what the later one handed over, and is dropped.
TEST(LibraryChecks, AnEarlierCheckThatEndsLastIsDropped)
{
    Checks c;
    c.tree.dir.writeFile("Source/Pack/Kick.wav");
    WatchedMount share(c.tree.dir.makeDir("Mount"), c.tree.dir.filePath("Source"));
    if (!share.mounted())
        GTEST_SKIP() << "mounting needs root and /dev/fuse";
    const QString shareRoot = c.tree.dir.filePath("Mount/Pack");
    // The share stops answering before the first check is sent, so that check hangs on its root
    // there.
    share.setState(WatchedMount::State::stopped);
    LibraryChecks::Request held = c.request();
    held.roots.first().urls.append(QUrl::fromLocalFile(shareRoot));
    c.checks.checkLibrary(held, c.settings);
    LibraryChecks::Request later = c.request();
    // Lists the same root as unresolved and unanswered, not as a URL, so this check can finish
    // while the first still hangs.
    later.roots.first().unresolvedPaths = later.roots.first().unansweredPaths = {shareRoot};
    c.checks.checkLibrary(later, c.settings);
    // Kept in a variable and asserted later: a failing assert would leave the test at once, with
    // the share still stopped and the first check still held by it.
    const bool laterAnswered = c.waitForChecks(1);
    share.setState(WatchedMount::State::answering);
    ASSERT_TRUE(laterAnswered);
    ASSERT_TRUE(c.waitForChecks(2));
    ASSERT_EQ(c.found.size(), 1);
    // The findings that arrived are those of the later check; the first one, once released, adds
    // only to the dropped count.
    EXPECT_EQ(c.found.first().unreachableDrives, QSet<QString>{shareRoot});
    EXPECT_EQ(c.dropped, 1);
}
