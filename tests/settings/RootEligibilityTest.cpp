/*
 * Checks which folders may become synced roots. RootEligibility::check takes a path and a table of
 * mount points and returns nothing for an acceptable folder, or a rejection with a kind and a
 * display name, from which the user's message is built.
 */
#include "platform/FolderRules.h"
#include "settings/RootEligibility.h"

#include "TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

using Kind = RootEligibility::Rejection::Kind;

TEST(RootEligibility, RulesInOrder)
{
    // The table is fixed so that results do not depend on the machine's mounts. Only
    // "/srv/external" needs its entry: the folders under /Volumes, /media and /mnt are recognised
    // by their location alone.
    const MountTable mounts(QStringList{"/", "/srv/external"});
    struct Case {
        const char *path;
        // Empty when the folder is acceptable; the name is then not compared.
        std::optional<Kind> kind;
        const char *name;
    };
    // The path is cleaned before the rules apply, so "/opt/samples/../.." is judged as "/" and not
    // as a folder in /opt. "/Users/Shared" is an exception to the rule that folders directly in
    // /Users are homes.
    const Case cases[] = {
        {"/", Kind::volumeRoot, "/"},
        {"/Volumes/Samples", Kind::volumeRoot, "Samples"},
        {"/Volumes/Samples/Kicks", std::nullopt, ""},
        {"/media/root/Stick", Kind::volumeRoot, "Stick"},
        {"/mnt/usb", Kind::volumeRoot, "usb"},
        {"/srv/external", Kind::volumeRoot, "external"},
        {"/Users/Shared", std::nullopt, ""},
        {"/Users/someone", Kind::homeFolder, "someone"},
        {"/home/someone", Kind::homeFolder, "someone"},
        {"/home/someone/Music", std::nullopt, ""},
        {"/Users", Kind::systemFolder, "Users"},
        {"/opt", Kind::systemFolder, "opt"},
        {"/opt/samples/../..", Kind::volumeRoot, "/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const auto rejection = RootEligibility::check(QString::fromUtf8(c.path), mounts);
        if (!c.kind) {
            EXPECT_FALSE(rejection);
            continue;
        }
        // Must be an ASSERT, because the lines below dereference the rejection.
        ASSERT_TRUE(rejection);
        EXPECT_EQ(rejection->kind, *c.kind);
        EXPECT_EQ(rejection->name, QString::fromUtf8(c.name));
    }
}

TEST(RootEligibility, TheRealHomeAndLinksToItAreRefused)
{
    const QString home = FolderRules::realHomeFolder();
    const auto direct = RootEligibility::check(home, MountTable(QStringList{"/"}));
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->kind, Kind::homeFolder);

    TempDir dir;
    const QString link = dir.filePath("home-link");
    // The link lies in a temporary folder and its own path does not look like a home, so only
    // following it to its target can cause the refusal.
    ASSERT_TRUE(QFile::link(home, link));
    const auto linked = RootEligibility::check(link, MountTable(QStringList{"/"}));
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->kind, Kind::homeFolder);

    // An ordinary folder in the same place is accepted, so the location did not cause the refusal
    // above.
    EXPECT_FALSE(RootEligibility::check(dir.makeDir("Samples"), MountTable(QStringList{"/"})));
}

// The kind selects the wording and the name is inserted in curly quotes, so the expected texts
// must match to the character.
TEST(RootEligibility, Messages)
{
    EXPECT_EQ((RootEligibility::Rejection{Kind::volumeRoot, "Samples"}.message()),
              "“Samples” is a drive and can’t be synced for protective reasons.");
    EXPECT_EQ((RootEligibility::Rejection{Kind::homeFolder, "ann"}.message()),
              "“ann” is a home folder and can’t be synced for protective reasons.");
    EXPECT_EQ((RootEligibility::Rejection{Kind::systemFolder, "opt"}.message()),
              "“opt” is a system folder and can’t be synced for protective reasons.");
}
