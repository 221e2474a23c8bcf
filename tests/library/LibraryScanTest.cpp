/*
 * Holds the findings of scanLibrary, and in some tests the delta of computeQuickRefreshDelta,
 * against a disk that changed after it was indexed. A test usually takes snapshots and file paths
 * from a LibraryTree, alters the real folders, then passes the now stale records together with the
 * collections' roots. The two bool arguments matter throughout: with the first false, no drive or
 * path is reported missing, and with the second false a missing root goes unreported. Mount state
 * comes from an injected mount table, an altered device number or a mounted share, so the order of
 * indexing, changing and scanning decides what each test proves.
 */
#include "library/checks/LibraryScan.h"

#include "platform/FileReads.h"
#include "platform/FileThreads.h"

#include "CapturedConsole.h"
#include "LaneReads.h"
#include "LibraryTree.h"
#include "WatchedMount.h"

#include <QFile>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes a collection with a new group ID on each call, so two calls with the same root stand for
// two collections sharing it. Present roots go in as file URLs, unresolved ones as plain paths.
ResolvedCollection resolved(const QStringList &roots, const QStringList &unresolved = {})
{
    ResolvedCollection collection;
    collection.groupID = QUuid::createUuid();
    for (const QString &root : roots)
        collection.urls.append(QUrl::fromLocalFile(root));
    collection.unresolvedPaths = unresolved;
    return collection;
}

// Nothing may exist at this path on the machine running the tests. Whether it counts as a mounted
// drive is decided by the mount table a test injects.
const QString driveRoot = QStringLiteral("/mnt/PlimAbsentDrive");
const QString driveSamples = driveRoot + QStringLiteral("/Samples");

} // namespace

TEST(LibraryScan, FindsGoneNewAndMovedItemsBelowAPresentRoot)
{
    LibraryTree tree;
    tree.remove("top.wav");
    tree.remove("Loops"); // Loops/Deep/l1.wav goes with its folder and its folder's folder
    tree.rename("Snares", "Snares Renamed");
    // Bin is already indexed, so this move ends in a known folder at another level, while Snares
    // only changes its name in place.
    tree.rename("Kicks", "Bin/Kicks");
    tree.dir.writeFile("Samples/new.wav");
    // Not an indexed name, so it must stay out of newFiles.
    tree.dir.writeFile("Samples/readme.txt");

    const LibraryCheckFindings findings =
        scanLibrary(tree.filePaths, tree.snapshots, {resolved({tree.root})}, true, true);
    // Files inside removed or renamed folders are not listed one by one: k1.wav, k2.wav, s1.wav
    // and l1.wav are covered by their folders' entries.
    EXPECT_EQ(sorted(findings.removedFiles), QStringList{tree.path("top.wav")});
    // Only the topmost removed folder is named, so Loops appears without Loops/Deep. A renamed
    // folder counts as removed at its old path and new at its new one, and folderMoves pairs the
    // two.
    EXPECT_EQ(sorted(findings.removedFolders),
              sorted(QStringList{tree.path("Loops"), tree.path("Snares"), tree.path("Kicks")}));
    EXPECT_EQ(sorted(findings.newFiles), QStringList{tree.path("new.wav")});
    EXPECT_EQ(sorted(findings.newFolders), sorted(QStringList{tree.path("Snares Renamed"), tree.path("Bin/Kicks")}));
    // The findings are const and the moves are compared as a list, so a copy is sorted by old path
    // to make the order predictable.
    QList<FolderMove> moves = findings.folderMoves;
    std::sort(moves.begin(), moves.end(), [](const FolderMove &a, const FolderMove &b) { return a.from < b.from; });
    EXPECT_EQ(moves, (QList<FolderMove>{{tree.path("Kicks"), tree.path("Bin/Kicks")},
                                        {tree.path("Snares"), tree.path("Snares Renamed")}}));
    EXPECT_TRUE(findings.missingPaths.isEmpty() && findings.missingRoots.isEmpty() && findings.unreachableDrives.isEmpty());
    EXPECT_TRUE(findings.movedFolders.isEmpty());
}

TEST(LibraryScan, AMissingRootIsReportedOnlyWhenMissingItemsAreDetected)
{
    LibraryTree tree;
    LibraryTree other;
    // Deleted before the scan so that the root still present has a change of its own to find.
    other.remove("Kicks/k1.wav");
    QDir(tree.root).removeRecursively();
    QStringList files = tree.filePaths + other.filePaths;
    QList<DirectorySnapshot> snapshots = tree.snapshots + other.snapshots;

    // The same missing root is given once as an unresolved path and once as a resolved URL; both
    // spellings must lead to the same findings.
    for (const bool unresolved : {false, true}) {
        const ResolvedCollection collection =
            unresolved ? resolved({other.root}, {tree.root}) : resolved({tree.root, other.root});
        const LibraryCheckFindings on = scanLibrary(files, snapshots, {collection}, true, true);
        EXPECT_EQ(on.missingRoots, QSet<QString>{tree.root});
        // Six paths are expected: the five indexed files of the tree and the root itself. Its
        // subfolders are not listed.
        QSet<QString> expected(tree.filePaths.cbegin(), tree.filePaths.cend());
        expected.insert(tree.root);
        EXPECT_EQ(on.missingPaths, expected);
        EXPECT_TRUE(on.unreachableDrives.isEmpty());

        const LibraryCheckFindings off = scanLibrary(files, snapshots, {collection}, true, false);
        EXPECT_TRUE(off.missingRoots.isEmpty() && off.missingPaths.isEmpty());
        // The present root is still compared.
        EXPECT_EQ(off.removedFiles, QSet<QString>{other.path("Kicks/k1.wav")});
    }
}

TEST(LibraryScan, AnUnpluggedDriveIsUnreachableAndNothingOfItIsGone)
{
    // With only "/" mounted, a path below /mnt/PlimAbsentDrive belongs to a drive that is not
    // there. The table is in force until the object is destroyed.
    const InjectedMounts mounts({"/"});
    // The third file lies outside the collection's root and must not turn up among the missing
    // paths.
    const QStringList files = {driveSamples + "/a.wav", driveSamples + "/Loops/b.wav", "/elsewhere/c.wav"};
    DirectorySnapshot folder;
    folder.path = driveSamples;
    folder.filePaths = {files[0]};
    folder.subdirectoryPaths = {driveSamples + "/Loops"};

    for (const ResolvedCollection &collection : {resolved({driveSamples}), resolved({}, {driveSamples})}) {
        const LibraryCheckFindings findings = scanLibrary(files, {folder}, {collection}, true, true);
        // The finding names the drive, not the root: the root is driveRoot/Samples, and driveRoot
        // is what gets reported.
        EXPECT_EQ(findings.unreachableDrives, QSet<QString>{driveRoot});
        EXPECT_EQ(findings.missingPaths, (QSet<QString>{driveSamples, files[0], files[1]}));
        EXPECT_TRUE(findings.missingRoots.isEmpty());
        EXPECT_TRUE(findings.removedFiles.isEmpty() && findings.removedFolders.isEmpty());

        // With the first flag false neither the drive nor its files are reported, even though the
        // second flag still asks for missing items.
        const LibraryCheckFindings unchecked = scanLibrary(files, {folder}, {collection}, false, true);
        EXPECT_TRUE(unchecked.unreachableDrives.isEmpty() && unchecked.missingPaths.isEmpty()
                    && unchecked.missingRoots.isEmpty());
    }

    // With the drive mounted, the root itself is what is missing.
    const InjectedMounts plugged({"/", driveRoot});
    const LibraryCheckFindings findings = scanLibrary(files, {folder}, {resolved({driveSamples})}, true, true);
    EXPECT_EQ(findings.missingRoots, QSet<QString>{driveSamples});
    EXPECT_TRUE(findings.unreachableDrives.isEmpty());
}

TEST(LibraryScan, ARootInTwoCollectionsIsExaminedOnceAndAnUnresolvedRootWithContentIsFine)
{
    LibraryTree tree;
    // This deletion is the probe: any comparison of the root with its snapshots would put top.wav
    // into removedFiles.
    tree.remove("top.wav");
    const LibraryCheckFindings findings = scanLibrary(
        tree.filePaths, tree.snapshots, {resolved({}, {tree.root}), resolved({tree.root}), resolved({tree.root})}, true,
        true);
    // Seen first as unresolved and present: not compared again as a resolved root.
    EXPECT_TRUE(findings.removedFiles.isEmpty());
    EXPECT_TRUE(findings.missingPaths.isEmpty());
}

TEST(LibraryScan, AFileThatCannotBeExaminedIsNotTakenForGone)
{
    LibraryTree tree;
    // The file and the folder of another are still there, but examining them fails (link loops).
    tree.remove("top.wav");
    // Snares must be gone before a link can take its name. The path of s1.wav then runs through
    // that link, so examining the file fails as well.
    tree.remove("Snares");
    // A relative target is resolved from the link's own folder, so each link points at itself.
    // Following it fails with ELOOP, not with the ENOENT that a deleted item gives.
    ASSERT_EQ(::symlink("top.wav", QFile::encodeName(tree.path("top.wav")).constData()), 0);
    ASSERT_EQ(::symlink("Snares", QFile::encodeName(tree.path("Snares")).constData()), 0);
    const LibraryCheckFindings findings = scanLibrary(tree.filePaths, tree.snapshots, {resolved({tree.root})}, true, true);
    EXPECT_TRUE(findings.removedFiles.isEmpty());
    EXPECT_TRUE(findings.removedFolders.isEmpty());
}

TEST(LibraryScan, AnEmptyRootNowOnAnotherDeviceIsAnUnmountedShareNotAnEmptiedFolder)
{
    LibraryTree tree;
    // These are all the entries directly below the root. One left behind would mean the root is
    // not empty, and an empty root is half of what marks the unmounted share.
    for (const char *item : {"top.wav", "Kicks", "Snares", "Loops", "Bin"})
        tree.remove(item);
    *tree.snapshot("")->device += 1; // indexed while something else was mounted there
    const LibraryCheckFindings findings = scanLibrary(tree.filePaths, tree.snapshots, {resolved({tree.root})}, true, true);
    // The root path still exists, yet it is reported as unreachable, and its files are missing
    // rather than removed.
    EXPECT_EQ(findings.unreachableDrives, QSet<QString>{tree.root});
    EXPECT_TRUE(findings.missingPaths.contains(tree.path("Kicks/k1.wav")));
    EXPECT_TRUE(findings.removedFiles.isEmpty() && findings.removedFolders.isEmpty());

    // The quick refresh must reach the same conclusion from the same snapshots: an empty delta,
    // not a removal of everything indexed.
    const QuickRefreshDelta delta = computeQuickRefreshDelta(tree.snapshots, {tree.root}, {});
    EXPECT_TRUE(delta.isEmpty());
}

// A root on the disk reaches a share through a folder link or a mount point below it, and a second
// root lies on the share; the share answers, stopped, or stopped and already known not to answer
// (reads of it wait there with no answer). Meanwhile a disk file was deleted and one added. The
// check and the quick refresh both end, find what changed on the disk, report nothing of the
// share (which keeps what the index knew; a check says the root on it unreachable), and never
// take the disk for a mount that does not answer.
TEST(LibraryScan, WhatLiesOnAShareThatDoesNotAnswerIsPassedBy)
{
    using namespace std::chrono_literals;
    // The trace prints the state as a number: 0 answering, 1 stopped, 2 knownSilent.
    enum class Share { answering, stopped, knownSilent };
    for (const bool link : {true, false}) {
        for (const Share state : {Share::answering, Share::stopped, Share::knownSilent}) {
            for (const bool check : {true, false}) {
                SCOPED_TRACE(testing::Message() << (link ? "link" : "mount point") << ", share " << int(state)
                                                << (check ? ", check" : ", quick refresh"));
                LibraryTree tree;
                tree.dir.writeFile("Source/Pack/Kick.wav");
                tree.dir.writeFile("Source/Pack/Sub/Snare.wav");
                // With a link, Source is mounted outside the tree and Samples/Mounted points to
                // its Pack folder. Otherwise Source/Pack is mounted right at Samples/Mounted. Both
                // ways the tree sees Mounted/Kick.wav and Mounted/Sub/Snare.wav.
                const QString shareRoot = link ? tree.dir.filePath("Mount/Pack") : tree.path("Mounted");
                WatchedMount share(link ? tree.dir.makeDir("Mount") : tree.dir.makeDir("Samples/Mounted"),
                                   tree.dir.filePath(link ? "Source" : "Source/Pack"));
                if (!share.mounted())
                    GTEST_SKIP() << "mounting needs root and /dev/fuse";
                if (link) {
                    ASSERT_TRUE(QFile::link(shareRoot, tree.path("Mounted")));
                }
                // The constructor indexed the tree before the share existed, so it is indexed
                // again here, while the share still answers.
                tree.index();
                // As the index keeps them: without their devices.
                for (DirectorySnapshot &snapshot : tree.snapshots)
                    snapshot.device.reset();
                // Without these two records the index would hold nothing of the share, and finding
                // nothing changed on it would prove nothing.
                ASSERT_TRUE(tree.snapshot("Mounted/Sub"));
                ASSERT_TRUE(tree.filePaths.contains(tree.path("Mounted/Sub/Snare.wav")));
                QThread::msleep(25); // the disk folder's time moves with what follows
                tree.remove("top.wav");
                tree.dir.writeFile("Samples/new.wav");

                // Looked up while the share still answers, so that the polling below can ask about
                // the disk alone.
                const QString disk = FileThreads::mountOf(tree.root);
                std::optional<LaneReads> reads;
                if (state != Share::answering)
                    share.setState(WatchedMount::State::stopped);
                if (state == Share::knownSilent) {
                    // Reads of a file on the stopped share are left waiting until its mount is
                    // listed as not answering; only then does the walk start with that already
                    // known.
                    reads.emplace(shareRoot + "/Kick.wav");
                    const QString mount = FileThreads::mountOf(shareRoot);
                    ASSERT_TRUE(waitUntil([&] { return FileThreads::mountsNotAnswering().contains(mount); }, 60000));
                }
                const bool stopped = state != Share::answering;
                // Runs on a thread of its own so that this one can give up after the deadline when
                // the walk hangs.
                auto walk = std::async(std::launch::async, [&] {
                    if (check)
                        return scanLibrary(tree.filePaths, tree.snapshots, {resolved({tree.root, shareRoot})}, true, true);
                    // Only the four change sets are carried over. The quick refresh has no
                    // unreachable drives or missing paths to give here, so those stay empty in its
                    // findings.
                    const QuickRefreshDelta delta = computeQuickRefreshDelta(tree.snapshots, {tree.root, shareRoot}, {});
                    LibraryCheckFindings found;
                    found.removedFiles = QSet<QString>(delta.removedFiles.cbegin(), delta.removedFiles.cend());
                    found.newFiles = QSet<QString>(delta.newFiles.cbegin(), delta.newFiles.cend());
                    found.removedFolders = QSet<QString>(delta.removedFolders.cbegin(), delta.removedFolders.cend());
                    found.newFolders = QSet<QString>(delta.newFolders.cbegin(), delta.newFolders.cend());
                    return found;
                });
                bool diskAnswered = true;
                const auto deadline = std::chrono::steady_clock::now() + 30s;
                bool ended = false;
                while (!ended && std::chrono::steady_clock::now() < deadline) {
                    ended = walk.wait_for(20ms) == std::future_status::ready;
                    // Once false it stays false, so even a short spell of the disk counting as
                    // silent during the walk fails the test.
                    diskAnswered = diskAnswered && FileThreads::answers(disk);
                }
                // Whatever waits on the share ends.
                share.setState(WatchedMount::State::answering);
                // The share has to answer again before this point: a failure returns from the
                // test, and the destructor of a future from std::async blocks until the walk has
                // ended.
                ASSERT_TRUE(ended) << "the walk waited on the share";
                EXPECT_TRUE(diskAnswered) << "the disk was taken as not answering";
                const LibraryCheckFindings findings = walk.get();
                EXPECT_EQ(sorted(findings.removedFiles), QStringList{tree.path("top.wav")});
                EXPECT_EQ(sorted(findings.newFiles), QStringList{tree.path("new.wav")});
                EXPECT_TRUE(findings.removedFolders.isEmpty() && findings.newFolders.isEmpty());
                EXPECT_EQ(findings.unreachableDrives, stopped && check ? QSet<QString>{shareRoot} : QSet<QString>{});
                // With an answering share nothing may be missing. With a stopped one only paths
                // spelled through shareRoot may be; in the link case that excludes the same files
                // spelled as Samples/Mounted/...
                for (const QString &missing : findings.missingPaths)
                    EXPECT_TRUE(stopped && missing.startsWith(shareRoot)) << missing.toStdString();
            }
        }
    }
}

// A file or a folder whose name is not valid UTF-8 that came into an indexed folder is left out
// by the start-up check and the quick refresh with the line the walk prints for it.
TEST(LibraryChecks, SayWhichNamesThatAreNotValidUTF8TheyLeaveOut)
{
    LibraryTree tree;
    // Kept as bytes because the names added to it are not valid UTF-8 and go straight to the
    // system calls.
    const QByteArray kicks = QFile::encodeName(tree.path("Kicks"));
    // The space after \xff and \xfe ends the escape; the f of "folder" or "file" is itself a hex
    // digit and would otherwise be read as part of it.
    ASSERT_EQ(::mkdir(kicks + "/bad \xff folder", 0755), 0);
    const int bad = ::open(kicks + "/bad \xfe file.wav", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(bad, 0);
    ::close(bad);
    *tree.snapshot("Kicks")->contentModified -= 1; // indexed before they came
    struct Check {
        const char *what;
        std::function<void()> run;
    };
    const Check checks[] = {
        {"start-up check", [&] { scanLibrary(tree.filePaths, tree.snapshots, {resolved({tree.root})}, true, true); }},
        {"quick refresh", [&] { computeQuickRefreshDelta(tree.snapshots, {tree.root}, {}); }},
    };
    for (const Check &check : checks) {
        SCOPED_TRACE(check.what);
        // Made anew for each check and before it runs, so a line printed by the first cannot
        // satisfy the second.
        CapturedConsole console;
        check.run();
        const QStringList lines = console.lines();
        // The expected line shows the invalid byte percent-encoded: 0xFF appears as %FF.
        for (const char *name : {"bad %FF folder", "bad %FE file.wav"}) {
            // Both arguments are filled in one pass, so a percent sign within the path or the name
            // is not taken for a place marker.
            const QString line = QStringLiteral("Error indexing %1: skipped a name that is not valid UTF-8 (%2)")
                                     .arg(tree.path("Kicks"), QLatin1String(name));
            EXPECT_TRUE(lines.contains(line)) << lines.join(u'\n').toStdString();
        }
    }
    // Names the folder's removal cannot spell.
    ::rmdir(kicks + "/bad \xff folder");
    ::unlink(kicks + "/bad \xfe file.wav");
}
