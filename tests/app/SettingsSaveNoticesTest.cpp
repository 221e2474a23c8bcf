/*
 * Checks that a failed settings save and an unreadable settings file are told to the user. Each
 * test builds a Defaults on a path in a temporary folder, sets SettingsSaveNotices between that
 * store and a PopUpPresenter, and reads the result from the presenter's current config. Failures
 * to save are forced by a SafeFile hook, and flush() makes the store write at once. The save
 * notice is awaited, whereas showStartNotice() must have its pop-up on screen when it returns.
 */
#include "app/SettingsSaveNotices.h"

#include "platform/Defaults.h"
#include "platform/SafeFile.h"
#include "ui/PopUpPresenter.h"

#include "TempDir.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cerrno>

// A save that fails is told once for each kind of failure in a run, over the window, naming the
// settings folder; later failures of the same kind say nothing more.
TEST(SettingsSaveNotices, EachKindOfFailedSaveIsToldOnce)
{
    TempDir dir;
    const QString path = dir.filePath("config/defaults.plist");
    Defaults defaults(path);
    PopUpPresenter popUps;
    SettingsSaveNotices notices(defaults, popUps);
    // The hook set below refers to a local of this test, so it must not stay installed afterwards.
    // The guard is declared first because a failed ASSERT returns early and must still undo the
    // hook.
    SafeFile::FaultResetForTesting reset;
    int fault = ENOSPC;
    // 0 lets a step go ahead, any other value is the errno it fails with. fault is read by
    // reference, so assigning it later decides the next save.
    SafeFile::setFaultForTesting([&](SafeFile::Step step, const QString &) { return step == SafeFile::Step::Write ? fault : 0; });

    defaults.set("volume", 0.5);
    EXPECT_FALSE(defaults.flush());
    ASSERT_TRUE(waitUntil([&] { return popUps.isShowing(); }));
    EXPECT_EQ(popUps.config()->title, QStringLiteral("Couldn't save your settings"));
    EXPECT_TRUE(popUps.config()->message->contains(QStringLiteral("The disk is full")));
    EXPECT_TRUE(popUps.config()->message->contains(dir.filePath("config")));
    popUps.dismiss();

    defaults.set("volume", 0.75);
    EXPECT_FALSE(defaults.flush());
    // Delivers anything a second notice would have queued; without this the check could pass
    // merely because nothing had arrived yet.
    QCoreApplication::processEvents();
    EXPECT_FALSE(popUps.isShowing());

    fault = EROFS;
    defaults.set("volume", 1.0);
    EXPECT_FALSE(defaults.flush());
    ASSERT_TRUE(waitUntil([&] { return popUps.isShowing(); }));
    EXPECT_TRUE(popUps.config()->message->contains(QStringLiteral("cannot be written to: ") + dir.filePath("config")));
    popUps.dismiss();

    fault = 0;
    defaults.set("volume", 0.25);
    EXPECT_TRUE(defaults.flush());
    QCoreApplication::processEvents();
    EXPECT_FALSE(popUps.isShowing());
}

TEST(SettingsSaveNotices, AnUnreadableFileIsToldAtStartNamingTheCopy)
{
    TempDir dir;
    const QString path = dir.writeFile("defaults.plist", "not a property list");
    Defaults defaults(path);
    PopUpPresenter popUps;
    SettingsSaveNotices notices(defaults, popUps);
    notices.showStartNotice();
    ASSERT_TRUE(popUps.isShowing());
    // The end of the copy's name is not known beforehand, so it is looked up in the folder and
    // then expected in the message.
    const QStringList aside = QDir(dir.path()).entryList({"defaults.plist.unreadable-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(popUps.config()->title, QStringLiteral("Couldn't read your settings"));
    EXPECT_TRUE(popUps.config()->message->contains(QStringLiteral("“%1” in %2").arg(aside.first(), dir.path())))
        << popUps.config()->message->toStdString();

    // A path with no file yet is not an unreadable one, so the start notice stays silent.
    TempDir fresh;
    Defaults clean(fresh.filePath("defaults.plist"));
    PopUpPresenter quiet;
    SettingsSaveNotices none(clean, quiet);
    none.showStartNotice();
    EXPECT_FALSE(quiet.isShowing());
}

// Unreadable settings on a full disk: the notice saying where the old file was kept comes
// first, and the failed save that follows at once waits for it instead of replacing it.
TEST(SettingsSaveNotices, TheStartNoticeAndAFailedSaveAreBothToldOneAfterTheOther)
{
    TempDir dir;
    const QString path = dir.writeFile("defaults.plist", "not a property list");
    SafeFile::FaultResetForTesting reset;
    // Set before Defaults is built, so the old file must be kept aside even while the write step
    // fails.
    SafeFile::setFaultForTesting([](SafeFile::Step step, const QString &) { return step == SafeFile::Step::Write ? ENOSPC : 0; });
    Defaults defaults(path);
    PopUpPresenter popUps;
    SettingsSaveNotices notices(defaults, popUps);
    notices.showStartNotice();
    defaults.set("volume", 0.5);
    EXPECT_FALSE(defaults.flush());
    ASSERT_TRUE(waitUntil([&] { return popUps.waitingCount() == 1; }));

    const QStringList aside = QDir(dir.path()).entryList({"defaults.plist.unreadable-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    ASSERT_TRUE(popUps.isShowing());
    EXPECT_EQ(popUps.config()->title, QStringLiteral("Couldn't read your settings"));
    EXPECT_TRUE(popUps.config()->message->contains(aside.first()));
    // No events run after this action, so closing the first pop-up must itself bring up the
    // waiting one.
    popUps.config()->bottomButtons.first().action();

    ASSERT_TRUE(popUps.isShowing());
    EXPECT_EQ(popUps.config()->title, QStringLiteral("Couldn't save your settings"));
    EXPECT_TRUE(popUps.config()->message->contains(QStringLiteral("The disk is full")));
    popUps.config()->bottomButtons.first().action();
    EXPECT_FALSE(popUps.isShowing());
}
