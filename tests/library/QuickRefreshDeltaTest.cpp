#include "library/checks/QuickRefreshDelta.h"

#include "CapturedConsole.h"
#include "LibraryTree.h"

#include <gtest/gtest.h>

#include <unistd.h>

TEST(QuickRefreshDelta, ReportsWhatAppearedAndVanishedDirectlyInsideEachFolder)
{
    LibraryTree tree;
    tree.dir.writeFile("Samples/new.wav");
    tree.dir.writeFile("Samples/LOUD.WAV");
    tree.dir.writeFile("Samples/notes.txt");
    tree.dir.makeDir("Samples/Fresh/Inner");
    tree.dir.writeFile("Samples/Fresh/Inner/f.wav");
    tree.remove("top.wav");
    tree.remove("Kicks/k2.wav");
    tree.remove("Loops");

    const QuickRefreshDelta delta = computeQuickRefreshDelta(tree.snapshots, {tree.root}, {});
    EXPECT_EQ(sorted(delta.newFiles), sorted(QStringList{tree.path("new.wav"), tree.path("LOUD.WAV")}));
    EXPECT_EQ(delta.newFolders, QStringList{tree.path("Fresh")}); // never descends into a new folder
    EXPECT_EQ(sorted(delta.removedFiles), sorted(QStringList{tree.path("top.wav"), tree.path("Kicks/k2.wav")}));
    EXPECT_EQ(delta.removedFolders, QStringList{tree.path("Loops")}); // its vanished subfolder is not walked
    EXPECT_TRUE(delta.movedFolders.isEmpty());
    // The changed folders were listed, the unchanged and the vanished ones not.
    EXPECT_EQ(sorted(delta.freshMTimes.keys()), sorted(QStringList{tree.root, tree.path("Kicks")}));
    EXPECT_TRUE(delta.freshInodes.isEmpty());
}

TEST(QuickRefreshDelta, LeavesUnchangedFoldersAloneAndListsThoseWithoutAFileNumber)
{
    LibraryTree tree;
    tree.snapshot("Kicks")->inode.reset();
    *tree.snapshot("Snares")->contentModified -= 0.001; // moved by exactly 1 ms: listed

    const QuickRefreshDelta delta = computeQuickRefreshDelta(tree.snapshots, {tree.root}, {});
    EXPECT_EQ(sorted(delta.freshMTimes.keys()), sorted(QStringList{tree.path("Kicks"), tree.path("Snares")}));
    EXPECT_EQ(delta.freshInodes.keys(), QStringList{tree.path("Kicks")});
    EXPECT_EQ(delta.freshInodes.value(tree.path("Kicks")), quint64(DiskProbe::folderStamp(tree.path("Kicks"))->inode));
    EXPECT_TRUE(delta.newFiles.isEmpty() && delta.removedFiles.isEmpty());
}

TEST(QuickRefreshDelta, PairsAFolderRenamedInPlaceOrMovedIntoAnotherFolder)
{
    LibraryTree tree;
    tree.rename("Snares", "Snares Renamed");
    tree.rename("Kicks", "Bin/Kicks");

    const QuickRefreshDelta delta = computeQuickRefreshDelta(tree.snapshots, {tree.root}, {});
    EXPECT_EQ(sorted(delta.removedFolders), sorted(QStringList{tree.path("Snares"), tree.path("Kicks")}));
    EXPECT_EQ(sorted(delta.newFolders), sorted(QStringList{tree.path("Snares Renamed"), tree.path("Bin/Kicks")}));
    QList<FolderMove> moves = delta.movedFolders;
    std::sort(moves.begin(), moves.end(), [](const FolderMove &a, const FolderMove &b) { return a.from < b.from; });
    EXPECT_EQ(moves, (QList<FolderMove>{{tree.path("Kicks"), tree.path("Bin/Kicks")},
                                        {tree.path("Snares"), tree.path("Snares Renamed")}}));
}

TEST(QuickRefreshDelta, LeavesOutUnresolvedUnlistableAndUnpluggedRoots)
{
    LibraryTree tree;
    tree.remove("top.wav");
    const InjectedMounts mounts({"/"});

    // A root on a drive that is not plugged in, with an index of files below it.
    DirectorySnapshot onDrive;
    onDrive.path = "/mnt/PlimAbsentDrive/Samples";
    onDrive.filePaths = {onDrive.path + "/a.wav"};
    QList<DirectorySnapshot> snapshots = tree.snapshots;
    snapshots.append(onDrive);

    const QuickRefreshDelta skipped =
        computeQuickRefreshDelta(snapshots, {tree.root, onDrive.path, tree.path("Gone")}, {tree.root});
    EXPECT_TRUE(skipped.isEmpty());

    const QuickRefreshDelta compared = computeQuickRefreshDelta(snapshots, {onDrive.path, tree.root}, {});
    EXPECT_EQ(compared.removedFiles, QStringList{tree.path("top.wav")}); // nothing of the drive
}

TEST(QuickRefreshDelta, AnEmptyReachableRootReportsEverythingItHeldAsRemoved)
{
    LibraryTree tree;
    for (const char *item : {"top.wav", "Kicks", "Snares", "Loops", "Bin"})
        tree.remove(item);
    const QuickRefreshDelta delta = computeQuickRefreshDelta(tree.snapshots, {tree.root}, {});
    EXPECT_EQ(delta.removedFiles, QStringList{tree.path("top.wav")});
    EXPECT_EQ(delta.removedFolders.size(), 4);
}

TEST(QuickRefreshDelta, AnEntryThatCannotBeExaminedIsNotTakenForGone)
{
    LibraryTree tree;
    // The indexed file and folder are still listed, but examining them fails (a link loop).
    tree.remove("top.wav");
    tree.remove("Bin");
    ASSERT_EQ(::symlink("top.wav", QFile::encodeName(tree.path("top.wav")).constData()), 0);
    ASSERT_EQ(::symlink("Bin", QFile::encodeName(tree.path("Bin")).constData()), 0);
    const QuickRefreshDelta delta = computeQuickRefreshDelta(tree.snapshots, {tree.root}, {});
    EXPECT_TRUE(delta.removedFiles.isEmpty());
    EXPECT_TRUE(delta.removedFolders.isEmpty());
}

TEST(QuickRefreshDelta, AFolderThatFailsToBeReadKeepsWhatTheIndexHoldsOfIt)
{
    LibraryTree tree;
    tree.dir.writeFile("Samples/Kicks/k3.wav"); // the folder changed: it is listed
    // The folder opens, but reading its entries fails (a failing drive).
    DirectoryListing::setFaultForTesting([](const QString &, int step) { return step == DirectoryListing::openStep ? 0 : EIO; });
    CapturedConsole console;
    const QuickRefreshDelta delta = computeQuickRefreshDelta(tree.snapshots, {tree.root}, {});
    DirectoryListing::setFaultForTesting({});
    EXPECT_TRUE(delta.isEmpty());
    // Its time is not taken either: the next refresh lists it again.
    EXPECT_TRUE(delta.freshMTimes.isEmpty());
    EXPECT_TRUE(console.lines().contains(QStringLiteral("Error reading directory %1: %2").arg(tree.root, qt_error_string(EIO))));
}

TEST(MatchMovedFolders, PairsOnlyOneVanishedFolderWithOneNewFolderOnTheSameDeviceAndFileNumber)
{
    LibraryTree tree;
    tree.rename("Snares", "Moved");
    const QString moved = tree.path("Moved");
    const DirectorySnapshot original = *tree.snapshot("Snares");
    EXPECT_EQ(matchMovedFolders({original.path}, {moved}, {original}), (QList<FolderMove>{{original.path, moved}}));

    // Without a stored device the vanished folder's nearest surviving folder tells it.
    DirectorySnapshot noDevice = original;
    noDevice.device.reset();
    EXPECT_EQ(matchMovedFolders({original.path}, {moved}, {noDevice}).size(), 1);

    DirectorySnapshot otherDevice = original;
    *otherDevice.device += 1;
    EXPECT_TRUE(matchMovedFolders({original.path}, {moved}, {otherDevice}).isEmpty());

    DirectorySnapshot noNumber = original;
    noNumber.inode.reset();
    EXPECT_TRUE(matchMovedFolders({original.path}, {moved}, {noNumber}).isEmpty());

    // Two vanished folders claiming the same number: neither is paired.
    DirectorySnapshot twin = original;
    twin.path = tree.path("Twin");
    EXPECT_TRUE(matchMovedFolders({original.path, twin.path}, {moved}, {original, twin}).isEmpty());

    // Two candidates with the same number (one reached through a link): ambiguous.
    ASSERT_EQ(::symlink("Moved", QFile::encodeName(tree.path("Alias")).constData()), 0);
    EXPECT_TRUE(matchMovedFolders({original.path}, {moved, tree.path("Alias")}, {original}).isEmpty());
    // Two of each, and no path shares more of its beginning with one new path than the other.
    EXPECT_TRUE(matchMovedFolders({original.path, twin.path}, {moved, tree.path("Alias")}, {original, twin}).isEmpty());
}

TEST(MatchMovedFolders, AFolderMadeAfterTheVanishedOneWasIndexedIsAReusedNumber)
{
    LibraryTree tree;
    const QString fresh = tree.dir.makeDir("Samples/Fresh");
    const auto stamp = DiskProbe::folderStamp(fresh);
    // A folder indexed long ago whose number the file system has since handed to a new folder.
    DirectorySnapshot gone;
    gone.path = tree.path("Gone");
    gone.inode = quint64(stamp->inode);
    gone.device = quint64(stamp->device);
    gone.contentModified = stamp->contentModified - 3600;
    gone.filePaths = {gone.path + "/old.wav"};
    if (!stamp->created)
        GTEST_SKIP() << "the file system keeps no creation times";
    EXPECT_TRUE(matchMovedFolders({gone.path}, {fresh}, {gone}).isEmpty());
}

TEST(VolumeMountPath, NamesTheDriveAPathLiesOn)
{
    const MountTable mounts({"/", "/media/alex/Drive"});
    EXPECT_EQ(volumeMountPath("/Volumes/Drive/Samples/a.wav", mounts), "/Volumes/Drive");
    EXPECT_EQ(volumeMountPath("/media/alex/Drive/Samples", mounts), "/media/alex/Drive");
    EXPECT_EQ(volumeMountPath("/mnt/usb/Samples", mounts), "/mnt/usb");
    EXPECT_EQ(volumeMountPath("/Volumes", mounts), std::nullopt);
    EXPECT_EQ(volumeMountPath("/home/alex/Samples", mounts), std::nullopt);
    EXPECT_FALSE(isDriveUnplugged("/media/alex/Drive", mounts));
    EXPECT_TRUE(isDriveUnplugged("/mnt/PlimAbsentDrive", mounts));
}
