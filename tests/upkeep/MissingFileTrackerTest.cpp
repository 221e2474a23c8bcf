/*
 * Feeds a MissingFileTracker with library-check findings and single reports, then reads back its
 * missing paths, prompt queue and skipped paths. A check fills the queue at once. A single report
 * marks its path as missing at once, but its issue joins the queue after a file thread has looked
 * at the folders around it, so tests call settle() before they read the queue. Mount tables are
 * injected where a drive's absence must not depend on the machine.
 */
#include "upkeep/MissingFileTracker.h"

#include "library/checks/LibraryCheckFindings.h"
#include "platform/FileThreads.h"
#include "platform/MountTable.h"
#include "TempDir.h"
#include "WatchedMount.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using Kind = SyncIssue::Kind;

SyncIssue issue(Kind kind, const QString &path, std::optional<QString> newPath = std::nullopt)
{
    return SyncIssue{kind, path, std::move(newPath)};
}

// Mount tables injected for the life of the object.
struct InjectedMounts {
    // The override is static, not tied to one tracker. The destructor clears it instead of putting
    // an earlier one back, so one such object at a time may live.
    explicit InjectedMounts(QStringList mountPoints) { MountTable::setOverrideForTesting(MountTable(mountPoints)); }
    ~InjectedMounts() { MountTable::setOverrideForTesting(std::nullopt); }
};

QUrl url(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

// The looks at reported items are done and their answers taken.
void settle()
{
    // The order matters: once the pool is idle the looks have posted their answers, and the second
    // call delivers them to this thread. The other way round, an answer posted late would stay
    // undelivered and the queue would look empty.
    FileThreads::pool().waitForDone();
    QCoreApplication::sendPostedEvents();
}

} // namespace

void PrintTo(const SyncIssue &issue, std::ostream *out)
{
    *out << int(issue.kind) << ' ' << issue.path.toStdString() << (issue.newPath ? " -> " + issue.newPath->toStdString() : "");
}

TEST(MissingFileTracker, ACheckRebuildsTheQueueDrivesThenRootsThenMovedFolders)
{
    MissingFileTracker tracker;
    tracker.reportMissingFile(url("/nowhere/a.wav")); // single reports do not survive a rebuild
    LibraryCheckFindings first;
    first.movedFolders = {{"/Old/B", "/New/B"}};
    tracker.updateFromScan(first);

    LibraryCheckFindings findings;
    findings.missingPaths = {"/R/Loops 10", "/R/Loops 10/x.wav"};
    findings.unreachableDrives = {"/mnt/Zeta", "/mnt/Alpha"};
    // Names sort by number and without regard to case, so 2, 9, 10 is the order expected below; a
    // plain string comparison would put "Loops 10" first and "loops 9" last. The file under
    // /R/Loops 10 is missing but gets no issue of its own.
    findings.missingRoots = {"/R/Loops 10", "/R/loops 9", "/R/Loops 2"};
    findings.movedFolders = {{"/Old/A", "/New/A"}, {"/Old/B", "/Elsewhere/B"}};
    tracker.updateFromScan(findings);

    EXPECT_EQ(tracker.missingPaths(), findings.missingPaths);
    EXPECT_EQ(tracker.promptQueue(),
              (QList<SyncIssue>{issue(Kind::unreachableDrive, "/mnt/Alpha"), issue(Kind::unreachableDrive, "/mnt/Zeta"),
                                issue(Kind::missingFolder, "/R/Loops 2"), issue(Kind::missingFolder, "/R/loops 9"),
                                issue(Kind::missingFolder, "/R/Loops 10"),
                                // the queued move keeps its first new path; the new one follows
                                issue(Kind::movedFolder, "/Old/B", "/New/B"),
                                issue(Kind::movedFolder, "/Old/A", "/New/A")}));
}

TEST(MissingFileTracker, SkippingLeavesOutPathsUntilTheyAreReportedAgain)
{
    MissingFileTracker tracker;
    LibraryCheckFindings findings;
    findings.unreachableDrives = {"/mnt/Drive"};
    findings.missingRoots = {"/R/A", "/R/B"};
    findings.movedFolders = {{"/Old/A", "/New/A"}};
    tracker.updateFromScan(findings);

    tracker.skipCurrentIssue(); // the drive
    // The current issue is the first in the queue, which is /R/A once the drive is skipped; its
    // kind decides which others go with it.
    tracker.skipIssuesLikeCurrent(); // both missing roots, not the moved folder
    EXPECT_EQ(tracker.promptQueue(), (QList<SyncIssue>{issue(Kind::movedFolder, "/Old/A", "/New/A")}));
    EXPECT_EQ(tracker.skippedPromptPaths(), (QSet<QString>{"/mnt/Drive", "/R/A", "/R/B"}));

    tracker.updateFromScan(findings); // a later check does not queue them again
    EXPECT_EQ(tracker.promptQueue().size(), 1);

    // A single report does.
    const InjectedMounts mounts({"/"});
    tracker.reportMissingFolder(url("/mnt/Drive/Samples"));
    settle();
    EXPECT_EQ(tracker.promptQueue().last(), issue(Kind::unreachableDrive, "/mnt/Drive"));

    MissingFileTracker empty;
    empty.skipCurrentIssue();
    empty.skipIssuesLikeCurrent();
    EXPECT_TRUE(empty.skippedPromptPaths().isEmpty());
}

TEST(MissingFileTracker, SkipAllTakesMissingFilesAndFoldersTogether)
{
    TempDir dir;
    MissingFileTracker tracker;
    LibraryCheckFindings findings;
    findings.movedFolders = {{"/Old/A", "/New/A"}};
    tracker.updateFromScan(findings);
    tracker.reportMissingFile(url(dir.filePath("gone.wav")));
    tracker.reportMissingFolder(url(dir.filePath("Gone")));
    settle();
    // The moved folder is first: skip-all takes only it.
    tracker.skipIssuesLikeCurrent();
    ASSERT_EQ(tracker.promptQueue().size(), 2);
    // A missing file and a missing folder are different kinds, yet one call takes both.
    tracker.skipIssuesLikeCurrent();
    EXPECT_TRUE(tracker.promptQueue().isEmpty());
}

TEST(MissingFileTracker, ClassifiesAReportedItemByWhatIsLeftAroundIt)
{
    TempDir dir;
    const QString root = dir.makeDir("Root");
    const InjectedMounts mounts({"/"});
    const QStringList roots = {dir.path(), root};
    const MountTable table = MountTable::current();
    // The result names the top-most folder that is gone, looking no higher than the root: for
    // Root/A/B/c.wav both A and B are missing, so A is named, while a.wav straight in Root is a
    // missing file. Gone/Root is itself a root, so it is named although its parent is gone too.
    // Paths under /mnt and /Volumes with no such mount yield the drive.
    const struct {
        QString path;
        bool isFolder;
        SyncIssue expected;
    } cases[] = {
        {root + "/a.wav", false, issue(Kind::missingFile, root + "/a.wav")},
        {root + "/A/B/c.wav", false, issue(Kind::missingFolder, root + "/A")},
        {root + "/A/B", true, issue(Kind::missingFolder, root + "/A")},
        {dir.filePath("Gone/Root"), true, issue(Kind::missingFolder, dir.filePath("Gone/Root"))},
        {"/mnt/Drive/Samples/a.wav", false, issue(Kind::unreachableDrive, "/mnt/Drive")},
        {"/Volumes/Drive/a.wav", false, issue(Kind::unreachableDrive, "/Volumes/Drive")},
        {"/a.wav", false, issue(Kind::missingFile, "/a.wav")},
    };
    for (const auto &c : cases) {
        // Gone/Root must itself be a root here for the climb to end at it.
        const QStringList rootsHere = c.path.startsWith(dir.filePath("Gone")) ? QStringList{c.path} : roots;
        EXPECT_EQ(MissingFileTracker::classify(c.path, c.isFolder, rootsHere, table), c.expected) << c.path.toStdString();
    }
}

TEST(MissingFileTracker, ReportsMarkTheMissingFolderAndQueueEachPathOnce)
{
    TempDir dir;
    const QString root = dir.makeDir("Root");
    MissingFileTracker tracker;
    tracker.setSyncedRootPaths({root, root});
    EXPECT_EQ(tracker.syncedRootPaths(), QStringList{root});
    QSignalSpy queueChanged(&tracker, &MissingFileTracker::promptQueueChanged);

    tracker.reportMissingFile(url(root + "/A/B/c.wav"));
    tracker.reportMissingFile(url(root + "/A/B/d.wav")); // same top-most folder: not queued again
    settle();
    // Both files were reported missing, and the looks add the top-most missing folder A; B,
    // between it and the files, is not added.
    EXPECT_EQ(tracker.missingPaths(), (QSet<QString>{root + "/A/B/c.wav", root + "/A/B/d.wav", root + "/A"}));
    EXPECT_EQ(tracker.promptQueue(), (QList<SyncIssue>{issue(Kind::missingFolder, root + "/A")}));
    EXPECT_EQ(queueChanged.size(), 1);

    // A file found again inside a missing folder leaves the folder's issue.
    tracker.markPresent(url(root + "/A/B/c.wav"));
    EXPECT_FALSE(tracker.missingPaths().contains(root + "/A/B/c.wav"));
    EXPECT_EQ(tracker.promptQueue().size(), 1);
}

TEST(MissingFileTracker, AReportLooksAtTheFoldersAroundItOffTheWindowsThread)
{
    // The folders around a gone file may be on a share that stopped answering.
    TempDir dir;
    dir.writeFile("Share/Kicks/a.wav");
    WatchedMount share(dir.makeDir("Mount"), dir.filePath("Share"));
    if (!share.mounted())
        GTEST_SKIP() << "mounting needs root and /dev/fuse";
    const QString root = dir.filePath("Mount");
    MissingFileTracker tracker;
    tracker.setSyncedRootPaths({root});
    // From here the share notes what this thread asks of it, so an empty seen() below shows that
    // the looks ran elsewhere.
    share.watchThisThread();
    tracker.reportMissingFile(url(root + "/Snares/Old/b.wav"));
    // Counted as missing at once, queued once looked at.
    EXPECT_EQ(tracker.missingPaths(), QSet<QString>{root + "/Snares/Old/b.wav"});
    EXPECT_TRUE(tracker.promptQueue().isEmpty());
    settle();
    tracker.reportMissingFolder(url(root + "/Kicks/Gone"));
    settle();
    EXPECT_TRUE(share.seen().isEmpty()) << share.seen().join(", ").toStdString();
    // The share holds Kicks but no Snares, so the first report climbs to Snares and the second
    // stops at Gone, whose parent exists.
    EXPECT_EQ(tracker.promptQueue(), (QList<SyncIssue>{issue(Kind::missingFolder, root + "/Snares"),
                                                       issue(Kind::missingFolder, root + "/Kicks/Gone")}));
    EXPECT_TRUE(tracker.missingPaths().contains(root + "/Snares"));
}

TEST(MissingFileTracker, AnAnswerForAPathNoLongerMissingIsDropped)
{
    const struct {
        const char *between;
        std::function<void(MissingFileTracker &)> change;
    } cases[] = {
        {"found again", [](MissingFileTracker &t) { t.markPresent(url("/R/A/a.wav")); }},
        {"cleared with its folder", [](MissingFileTracker &t) { t.clearMissing("/R/A"); }},
        {"a check", [](MissingFileTracker &t) { t.updateFromScan({}); }},
        {"a workspace switch", [](MissingFileTracker &t) { t.resetForWorkspaceSwitch(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.between);
        MissingFileTracker tracker;
        tracker.reportMissingFile(url("/R/A/a.wav"));
        // The change comes after the report and before settle(), so the answer is delivered to a
        // tracker that has since let go of the path.
        c.change(tracker);
        settle();
        EXPECT_TRUE(tracker.promptQueue().isEmpty());
        EXPECT_FALSE(tracker.missingPaths().contains("/R/A"));
    }
    // A switch with the path reported again after it: only the later report's answer counts.
    MissingFileTracker tracker;
    tracker.reportMissingFile(url("/R/A/a.wav"));
    tracker.resetForWorkspaceSwitch();
    tracker.reportMissingFile(url("/R/A/a.wav"));
    settle();
    // No roots are set, so the climb goes up to the last missing folder below "/", which is /R
    // where the machine has none. The path is missing again by then, so its being missing can't
    // tell the earlier report's answer from the later one's.
    EXPECT_EQ(tracker.promptQueue(), (QList<SyncIssue>{issue(Kind::missingFolder, "/R")}));
}

TEST(MissingFileTracker, ClearingAFolderTakesEverythingBelowItButNotItsNamesakes)
{
    MissingFileTracker tracker;
    LibraryCheckFindings findings;
    findings.missingPaths = {"/R/Kicks", "/R/Kicks/a.wav", "/R/Kicks 2", "/R/Kicks 2/b.wav"};
    findings.missingRoots = {"/R/Kicks", "/R/Kicks 2"};
    tracker.updateFromScan(findings);
    // The skip moves /R/Kicks from the queue to the skipped paths, so the clearing below has to
    // take it from there as well.
    tracker.skipCurrentIssue(); // "/R/Kicks"
    tracker.clearMissing("/R/Kicks");
    EXPECT_EQ(tracker.missingPaths(), (QSet<QString>{"/R/Kicks 2", "/R/Kicks 2/b.wav"}));
    EXPECT_EQ(tracker.promptQueue(), (QList<SyncIssue>{issue(Kind::missingFolder, "/R/Kicks 2")}));
    EXPECT_TRUE(tracker.skippedPromptPaths().isEmpty());

    tracker.forgetPath("/R/Kicks 2");
    EXPECT_EQ(tracker.missingPaths(), QSet<QString>{"/R/Kicks 2/b.wav"}); // the exact path only
    EXPECT_TRUE(tracker.promptQueue().isEmpty());
}

TEST(MissingFileTracker, AWorkspaceSwitchStartsANewGenerationWithNothingKnown)
{
    MissingFileTracker tracker;
    LibraryCheckFindings findings;
    findings.missingPaths = {"/R"};
    findings.missingRoots = {"/R", "/S"};
    tracker.updateFromScan(findings);
    // One root is skipped and the other stays queued, so the missing paths, the queue and the
    // skipped paths each hold something before the switch empties them. The synced roots are kept.
    tracker.skipCurrentIssue();
    tracker.setSyncedRootPaths({"/R"});
    tracker.resetForWorkspaceSwitch();
    EXPECT_EQ(tracker.generation(), 1u);
    EXPECT_TRUE(tracker.missingPaths().isEmpty());
    EXPECT_TRUE(tracker.promptQueue().isEmpty());
    EXPECT_TRUE(tracker.skippedPromptPaths().isEmpty());
    EXPECT_EQ(tracker.syncedRootPaths(), QStringList{"/R"});
}

TEST(MissingFileTracker, RemovingIssuesByPathKeepsTheOthersInOrder)
{
    QList<SyncIssue> queue = {issue(Kind::missingFile, "/a"), issue(Kind::missingFolder, "/b"),
                              issue(Kind::movedFolder, "/a", "/c"), issue(Kind::missingFile, "/d")};
    // Works in the manner of std::remove: the kept issues move to the front in order and their
    // number comes back, to which the caller then cuts the list. Of the four, both "/a" issues go
    // whatever their kind, leaving 2.
    const qsizetype tail = MissingFileTracker::removeIssuesWithPath(queue, "/a");
    EXPECT_EQ(tail, 2);
    queue.resize(tail);
    EXPECT_EQ(queue, (QList<SyncIssue>{issue(Kind::missingFolder, "/b"), issue(Kind::missingFile, "/d")}));
}
