/*
 * Checks how paths are sorted into removable drives, trash and home folders, and how the mount
 * table behind the drive rules is parsed. The drive cases hand in a MountTable made from a literal
 * list, so the drives mounted on the test machine do not matter. One trash check does read its
 * folder from the environment.
 */
#include "platform/FolderRules.h"
#include "platform/MountTable.h"

#include <gtest/gtest.h>

TEST(MountTable, ParsesMountPointsAndDecodesEscapes)
{
    // The mount point is the fifth field. Special characters stand in it as octal escapes, \040
    // for a space and \011 for a tab, and the last line has too few fields to yield one.
    const QByteArray info = "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
                            "40 22 8:17 / /media/root/My\\040Drive rw - exfat /dev/sdb1 rw\n"
                            "41 22 8:33 / /mnt/tab\\011name rw - vfat /dev/sdc1 rw\n"
                            "short line\n";
    const MountTable table = MountTable::parse(info);
    EXPECT_EQ(table.mountPoints(), (QStringList{"/", "/media/root/My Drive", "/mnt/tab\tname"}));
    EXPECT_TRUE(table.isMountPoint("/media/root/My Drive"));
    // Only the exact mount point counts, not a folder above it.
    EXPECT_FALSE(table.isMountPoint("/media/root"));
}

TEST(FolderRules, RemovableDriveRoots)
{
    const MountTable mounts(QStringList{"/", "/media/Flat", "/media/nosuchuser/Deep"});
    struct Case {
        const char *path;
        const char *root; // nullptr: not on a removable drive
    };
    // Neither /media/root nor /media/nosuchuser is mounted, yet the first is a folder of drives
    // and no drive itself, while the second is taken as the drive. The last path resolves to
    // /home/x, so matching its raw prefix would be wrong.
    const Case cases[] = {
        {"/Volumes/Samples/Drums/kick.wav", "/Volumes/Samples"},
        {"/Volumes/Samples", "/Volumes/Samples"},
        {"/mnt/usb/loops", "/mnt/usb"},
        {"/run/media/alice/Stick/a", "/run/media/alice/Stick"},
        {"/run/media/alice", nullptr},
        {"/media/root/Drive/Loops", "/media/root/Drive"},       // a user's drive folder
        {"/media/Flat/Loops", "/media/Flat"},                   // mounted straight below /media
        {"/media/nosuchuser/Deep/x", "/media/nosuchuser/Deep"}, // the deeper mount wins
        {"/media/nosuchuser/Other/x", "/media/nosuchuser"},
        {"/media/root", nullptr},
        {"/home/root/Music", nullptr},
        {"/Volumes", nullptr},
        {"/media/Flat/../../home/x", nullptr},
    };
    for (const Case &c : cases) {
        const std::optional<QString> root = FolderRules::removableDriveRoot(QString::fromUtf8(c.path), mounts);
        if (c.root)
            EXPECT_EQ(root, QString::fromUtf8(c.root)) << c.path;
        else
            EXPECT_FALSE(root) << c.path;
    }
    // Being unmounted takes two things: the path has a drive root, and that root is missing from
    // the table. /home/x fails the first, /media/Flat/x the second.
    EXPECT_TRUE(FolderRules::isOnUnmountedDrive("/Volumes/Samples/x", mounts));
    EXPECT_FALSE(FolderRules::isOnUnmountedDrive("/media/Flat/x", mounts));
    EXPECT_FALSE(FolderRules::isOnUnmountedDrive("/home/x", mounts));
}

TEST(FolderRules, TrashAndHomeFolders)
{
    EXPECT_TRUE(FolderRules::isInTrash("/home/a/.Trash/Loops"));
    EXPECT_TRUE(FolderRules::isInTrash("/Volumes/X/.Trashes/501/a"));
    EXPECT_TRUE(FolderRules::isInTrash("/media/a/Drive/.Trash-1000/files/Loops"));
    EXPECT_TRUE(FolderRules::isInTrash(FolderRules::normalizedPath(qEnvironmentVariable("XDG_DATA_HOME")
                                                                   + "/Trash/files/Loops")));
    // A number may follow ".Trash-", as in .Trash-1000 above, but not just any text.
    EXPECT_FALSE(FolderRules::isInTrash("/home/a/.Trash-x/Loops"));
    EXPECT_FALSE(FolderRules::isInTrash("/home/a/Trash/Loops"));

    EXPECT_TRUE(FolderRules::isHomeFolder(FolderRules::realHomeFolder()));
    EXPECT_TRUE(FolderRules::isHomeFolder("/home/someone"));
    EXPECT_TRUE(FolderRules::isHomeFolder("/home/someone/"));
    EXPECT_TRUE(FolderRules::isHomeFolder("/Users/someone"));
    // Shared lies right below /Users as a home folder does, so depth alone does not decide.
    EXPECT_FALSE(FolderRules::isHomeFolder("/Users/Shared"));
    EXPECT_FALSE(FolderRules::isHomeFolder("/home/someone/Music"));
    EXPECT_FALSE(FolderRules::isHomeFolder("/home"));
}

TEST(FolderRules, NormalizedPath)
{
    // "." is dropped, "b/.." cancels out and the closing slash goes, but the root keeps its slash.
    EXPECT_EQ(FolderRules::normalizedPath("/a/./b/../c/"), "/a/c");
    EXPECT_EQ(FolderRules::normalizedPath("/"), "/");
    EXPECT_EQ(FolderRules::normalizedPath(""), "");
}
