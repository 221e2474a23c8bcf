#include "platform/Bookmark.h"
#include "platform/MountTable.h"

#include "TempDir.h"

#include <gtest/gtest.h>

TEST(Bookmark, CreateAndResolveAFolder)
{
    TempDir dir;
    const QString folder = dir.makeDir("Samples/Drums");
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
    EXPECT_FALSE(Bookmark::create(dir.filePath("missing")).ok());
    EXPECT_FALSE(Bookmark::create(file).ok());

    EXPECT_FALSE(Bookmark::resolve(dir.filePath("missing").toUtf8()).ok());
    EXPECT_FALSE(Bookmark::resolve(file.toUtf8()).ok());
    EXPECT_FALSE(Bookmark::resolve(dir.makeDir(".Trash/Loops").toUtf8()).ok());
    EXPECT_FALSE(Bookmark::resolve(QByteArray("relative/path")).ok());
    EXPECT_FALSE(Bookmark::resolve(QByteArray("/bad\xff\xfe")).ok());
    EXPECT_FALSE(Bookmark::storedPath(QByteArray()));
}

TEST(Bookmark, AFolderOnAnUnmountedDriveIsUnreachable)
{
    MountTable::setOverrideForTesting(MountTable(QStringList{"/"}));
    const Bookmark::Resolved resolved = Bookmark::resolve("/mnt/PLIMTestDrive/Loops");
    MountTable::setOverrideForTesting(std::nullopt);
    EXPECT_FALSE(resolved.ok());
    EXPECT_TRUE(resolved.error.contains("not mounted")) << resolved.error.toStdString();
}
