/*
 * Starts several SingleInstance objects inside one process on a settings folder whose disk is full
 * or read-only, and checks which of them may run. Each instance gets a runtime folder of its own,
 * so the role a start returns has to come from the shared settings path. What a start tells the
 * user is read back through CapturedConsole. The disk is declared before the instances and so
 * outlives them.
 */
#include "platform/SingleInstance.h"

#include "CapturedConsole.h"
#include "SmallDisk.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Fills the disk until nothing more can be written.
void fill(const SmallDisk &disk)
{
    QFile filler(disk.filePath("filler"));
    // A failed ASSERT here returns from this helper only; the calling test goes on.
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'x');
    // QFile buffers a block this small, so write() can succeed on a full disk; flush() hands the
    // bytes to the system and fails once there is no room. On a disk of 256 * 1024 bytes that is
    // after 64 blocks at most.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
}

} // namespace

// Two starts from different runtime folders on settings whose lock file cannot be made: the
// first runs and says so, the second ends; once the first is gone another start may run.
TEST(SettingsGuard, WithoutRoomForTheLockFileASecondStartOnTheSameSettingsEnds)
{
    enum class Disk { full, readOnly, readOnlyWithoutTheFolder };
    for (const Disk kind : {Disk::full, Disk::readOnly, Disk::readOnlyWithoutTheFolder}) {
        SCOPED_TRACE(kind == Disk::full           ? "full"
                     : kind == Disk::readOnly ? "read-only"
                                              : "read-only, without the settings folder");
        SmallDisk disk(256 * 1024);
        if (!disk.available())
            GTEST_SKIP() << "no right to mount a small disk";
        const QString settings = disk.filePath("PLIM Browser");
        // The folder has to be made before the disk turns read-only, as mkpath() would fail
        // afterwards.
        if (kind != Disk::readOnlyWithoutTheFolder) {
            ASSERT_TRUE(QDir().mkpath(settings));
        }
        if (kind == Disk::full) {
            fill(disk);
        } else {
            ASSERT_TRUE(disk.makeReadOnly());
        }
        TempDir runtime;
        TempDir otherRuntime;

        // Held by pointer so that it can be ended below while the disk and its state stay as they
        // are.
        auto first = std::make_unique<SingleInstance>(runtime.path(), settings);
        CapturedConsole firstConsole;
        ASSERT_EQ(first->start(), SingleInstance::Role::Primary);
        EXPECT_TRUE(first->guardsSettings());
        const QStringList firstLines = firstConsole.lines();
        ASSERT_EQ(firstLines.size(), 1) << firstLines.join('\n').toStdString();
        EXPECT_TRUE(firstLines.first().contains("running without its guard")) << firstLines.first().toStdString();
        // The guard is held although no file exists at the lock path, so it cannot rest on that
        // file.
        EXPECT_FALSE(QFile::exists(first->settingsLockPath()));

        SingleInstance second(otherRuntime.path(), settings);
        CapturedConsole secondConsole;
        EXPECT_EQ(second.start(), SingleInstance::Role::Secondary);
        EXPECT_FALSE(second.guardsSettings());
        const QStringList secondLines = secondConsole.lines();
        ASSERT_EQ(secondLines.size(), 1) << secondLines.join('\n').toStdString();
        EXPECT_TRUE(secondLines.first().contains("already running on the settings in " + settings))
            << secondLines.first().toStdString();

        first.reset();
        // The disk still takes no writes, so a Primary here shows that the first guard went with
        // its object.
        TempDir thirdRuntime;
        SingleInstance third(thirdRuntime.path(), settings);
        CapturedConsole thirdConsole;
        EXPECT_EQ(third.start(), SingleInstance::Role::Primary);
        EXPECT_TRUE(third.guardsSettings());
    }
}

// A start that could not make the settings folder still keeps off a start that can make it,
// once the disk takes writes again.
TEST(SettingsGuard, AStartThatMakesTheSettingsFolderEndsWhileOneRunsThatCouldNot)
{
    SmallDisk disk(256 * 1024);
    if (!disk.available())
        GTEST_SKIP() << "no right to mount a small disk";
    const QString settings = disk.filePath("PLIM Browser");
    ASSERT_TRUE(disk.makeReadOnly());
    TempDir runtime;
    TempDir otherRuntime;
    CapturedConsole console;
    SingleInstance first(runtime.path(), settings);
    ASSERT_EQ(first.start(), SingleInstance::Role::Primary);
    ASSERT_TRUE(first.guardsSettings());

    // The first instance stays alive across this change, having started while the folder was
    // missing and could not be made.
    ASSERT_TRUE(disk.makeWritable());
    SingleInstance second(otherRuntime.path(), settings);
    EXPECT_EQ(second.start(), SingleInstance::Role::Secondary);
    EXPECT_FALSE(second.guardsSettings());
    // One capture covers both starts, so the second's message is looked for in the last line.
    const QStringList lines = console.lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().contains("already running on the settings in " + settings)) << lines.join('\n').toStdString();
}
