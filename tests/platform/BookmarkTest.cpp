/*
 * Checks that a bookmark is the cleaned path of a folder in UTF-8, and that resolving one gives
 * the path back or an error that tells a missing folder from an unmounted drive. The folders are
 * real ones below a temporary folder. The mount table and the base of the drive folders are
 * replaced by overrides shared by the whole process, so a test that sets them must put them back
 * before it ends, or later tests would see them.
 */
#include "platform/Bookmark.h"
#include "platform/FolderRules.h"
#include "platform/MountTable.h"

#include "TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

TEST(Bookmark, CreateAndResolveAFolder)
{
    TempDir dir;
    const QString folder = dir.makeDir("Samples/Drums");
    // The detour through ".." and "." must not get into the bookmark: the data below is the plain
    // path.
    const Bookmark::Created created = Bookmark::create(folder + "/../Drums/.");
    ASSERT_TRUE(created.ok()) << created.error.toStdString();
    EXPECT_EQ(created.data, folder.toUtf8());
    EXPECT_EQ(Bookmark::storedPath(created.data), folder);

    const Bookmark::Resolved resolved = Bookmark::resolve(created.data);
    EXPECT_TRUE(resolved.ok());
    EXPECT_EQ(resolved.path, folder);
    EXPECT_FALSE(resolved.stale);
}

TEST(Bookmark, FailuresSayWhy)
{
    TempDir dir;
    const QString file = dir.writeFile("kick.wav", "x");
    // Creating refuses both a path that is not there and one that is a file.
    EXPECT_FALSE(Bookmark::create(dir.filePath("missing")).ok());
    EXPECT_FALSE(Bookmark::create(file).ok());

    EXPECT_FALSE(Bookmark::resolve(dir.filePath("missing").toUtf8()).ok());
    EXPECT_FALSE(Bookmark::resolve(file.toUtf8()).ok());
    // This folder exists, yet it is refused because it lies in a trash folder.
    EXPECT_FALSE(Bookmark::resolve(dir.makeDir(".Trash/Loops").toUtf8()).ok());
    EXPECT_FALSE(Bookmark::resolve(QByteArray("relative/path")).ok());
    // The bytes FF and FE never occur in valid UTF-8, so this is no path at all.
    EXPECT_FALSE(Bookmark::resolve(QByteArray("/bad\xff\xfe")).ok());
    EXPECT_FALSE(Bookmark::storedPath(QByteArray()));
}

TEST(Bookmark, AFolderOnAnUnmountedDriveIsUnreachable)
{
    MountTable::setOverrideForTesting(MountTable(QStringList{"/"}));
    const Bookmark::Resolved resolved = Bookmark::resolve("/mnt/PLIMTestDrive/Loops");
    // Put back before the checks, so that their outcome cannot leave the override in place.
    MountTable::setOverrideForTesting(std::nullopt);
    EXPECT_FALSE(resolved.ok());
    EXPECT_TRUE(resolved.error.contains("not mounted")) << resolved.error.toStdString();
}

// The drive folders of a test folder: Disk/Sub exists in each, Stick is mounted.
TEST(Bookmark, AFolderThatIsThereResolvesWhereverItLiesAndOnlyOneThatIsNotMayBeOnADriveThatIsAway)
{
    TempDir dir;
    // Makes mnt, media and run/media below the test folder count as the places where drives are
    // mounted.
    FolderRules::setDriveFoldersBaseForTesting(dir.path());
    MountTable::setOverrideForTesting(MountTable(QStringList{"/", dir.filePath("mnt/Stick")}));
    struct Case {
        const char *folder; // below the test folder
        bool create;
        const char *error; // nullptr: resolves
    };
    // The order matters: the first case creates mnt/Disk, so that in mnt/Disk/Gone the drive's
    // folder exists but is not in the mount table, hence "not mounted". Stick is in the table, so
    // a folder missing there is simply gone, as is one outside the drive folders.
    const Case cases[] = {
        {"mnt/Disk/Sub", true, nullptr}, // a plain folder where drives are mounted
        {"media/Disk/Sub", true, nullptr},
        {"run/media/nosuchuser/Disk/Sub", true, nullptr},
        {"mnt/Stick/Sub", true, nullptr},
        {"mnt/Disk/Gone", false, "not mounted"},
        {"mnt/Away/Sub", false, "not mounted"},
        {"mnt/Stick/Gone", false, "couldn’t be found"},
        {"Elsewhere/Gone", false, "couldn’t be found"},
    };
    // Use only EXPECT in this loop: a failing ASSERT would return from the test and skip the two
    // resets after it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        const QString folder = c.create ? dir.makeDir(c.folder) : dir.filePath(c.folder);
        const Bookmark::Resolved resolved = Bookmark::resolve(folder.toUtf8());
        if (!c.error) {
            EXPECT_TRUE(resolved.ok()) << resolved.error.toStdString();
            EXPECT_EQ(resolved.path, folder);
        } else {
            EXPECT_FALSE(resolved.ok());
            EXPECT_TRUE(resolved.error.contains(QString::fromUtf8(c.error))) << resolved.error.toStdString();
        }
    }
    MountTable::setOverrideForTesting(std::nullopt);
    FolderRules::setDriveFoldersBaseForTesting({});
}

// Each name of the path is its own call, reported as it returns: a share that answers each call
// late is seen answering all along.
TEST(Bookmark, AResolutionLooksUpOneNameACallAndSaysWhatItFinds)
{
    TempDir dir;
    dir.makeDir("Samples/Drums");
    dir.writeFile("Samples/kick.wav", "x");
    ASSERT_TRUE(QFile::link(dir.filePath("Samples/Drums"), dir.filePath("Linked")));
    struct Case {
        const char *folder; // below the test folder
        int lookUps;        // names looked up below the test folder
        const char *error;  // nullptr: resolves
    };
    // The search ends at the first name that fails: Gone/Drums stops after one, and
    // Samples/kick.wav/Drums after two, as nothing can lie below a file. A link counts as one
    // name, whatever its target.
    const Case cases[] = {
        {"Samples/Drums", 2, nullptr},
        {"Linked", 1, nullptr},
        {"Samples/Gone", 2, "couldn’t be found"},
        {"Gone/Drums", 1, "couldn’t be found"},
        {"Samples/kick.wav", 2, "is not a folder"},
        {"Samples/kick.wav/Drums", 2, "couldn’t be found"},
    };
    // The names of the temporary folder's own path are looked up too. If that were /tmp/t, above
    // would be 2 and Samples/Drums would take 4 calls; the empty part before the first slash must
    // not count.
    const int above = int(dir.path().split(u'/', Qt::SkipEmptyParts).size());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        int calls = 0;
        const Bookmark::Resolved resolved = Bookmark::resolve(dir.filePath(c.folder).toUtf8(), [&] { ++calls; });
        EXPECT_EQ(calls, above + c.lookUps);
        if (!c.error) {
            EXPECT_TRUE(resolved.ok()) << resolved.error.toStdString();
        } else {
            EXPECT_FALSE(resolved.ok());
            EXPECT_TRUE(resolved.error.contains(QString::fromUtf8(c.error))) << resolved.error.toStdString();
        }
    }
}
