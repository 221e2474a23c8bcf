#include "library/scan/DirectoryListing.h"
#include "platform/MountTable.h"

#include "CapturedConsole.h"
#include "TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <fcntl.h>
#include <unistd.h>

namespace {

using DirectoryListing::Kind;

std::map<QString, Kind> byName(const std::vector<DirectoryListing::Entry> &entries)
{
    std::map<QString, Kind> kinds;
    for (const DirectoryListing::Entry &entry : entries)
        EXPECT_TRUE(kinds.emplace(entry.name, entry.kind).second) << entry.name.toStdString() << " listed twice";
    return kinds;
}

// Every kind of entry, links followed, in a folder of enough long names that the kernel hands
// them over in several reads.
TEST(DirectoryListing, ListsEveryEntryOfABigFolderWithLinksFollowedAndBadNamesReported)
{
    TempDir dir;
    const QString folder = dir.makeDir("Samples");
    const QString padding(120, u'x');
    constexpr int files = 3000;
    for (int i = 0; i < files; ++i)
        dir.writeFile(QStringLiteral("Samples/%1 %2.wav").arg(i).arg(padding));
    dir.makeDir("Samples/Kicks");
    const QByteArray native = QFile::encodeName(folder);
    ASSERT_EQ(::symlink("0 " + padding.toLatin1() + ".wav", native + "/file link"), 0);
    ASSERT_EQ(::symlink("Kicks", native + "/folder link"), 0);
    ASSERT_EQ(::symlink("nowhere", native + "/broken link"), 0);
    // Files the kernel makes up, and a device.
    ASSERT_EQ(::symlink("/proc/version", native + "/proc link.wav"), 0);
    ASSERT_EQ(::symlink("/sys/kernel/uevent_seqnum", native + "/sys link.wav"), 0);
    ASSERT_EQ(::symlink("/dev/zero", native + "/device link.wav"), 0);
    const int bad = ::open(native + "/bad \xff name.wav", O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(bad, 0);
    ::close(bad);

    std::vector<QByteArray> invalid;
    const auto listed = DirectoryListing::list(folder, [&](const QByteArray &name) { invalid.push_back(name); });
    ASSERT_TRUE(listed);
    const std::map<QString, Kind> kinds = byName(*listed);
    EXPECT_EQ(kinds.size(), size_t(files + 6)); // the broken link and the bad name left out
    const std::tuple<QString, std::optional<Kind>> cases[] = {
        {QStringLiteral("0 ") + padding + QStringLiteral(".wav"), Kind::File},
        {QStringLiteral("%1 ").arg(files - 1) + padding + QStringLiteral(".wav"), Kind::File},
        {QStringLiteral("Kicks"), Kind::Folder},
        {QStringLiteral("file link"), Kind::File},
        {QStringLiteral("folder link"), Kind::Folder},
        {QStringLiteral("broken link"), std::nullopt},
        {QStringLiteral("proc link.wav"), Kind::Other},
        {QStringLiteral("sys link.wav"), Kind::Other},
        {QStringLiteral("device link.wav"), Kind::Other},
        {QStringLiteral("."), std::nullopt},
        {QStringLiteral(".."), std::nullopt},
    };
    for (const auto &[name, kind] : cases) {
        const auto found = kinds.find(name);
        EXPECT_EQ(found == kinds.end() ? std::nullopt : std::optional(found->second), kind) << name.toStdString();
    }
    EXPECT_EQ(invalid, std::vector<QByteArray>{QByteArray("bad \xff name.wav")});
    // A single item is told as its listing tells it.
    VirtualDevices virtualDevices;
    for (const auto &[name, kind] : cases) {
        if (kind) {
            EXPECT_EQ(DirectoryListing::itemKind(folder + u'/' + name, virtualDevices), kind) << name.toStdString();
        }
    }
    EXPECT_EQ(DirectoryListing::itemKind(folder + QStringLiteral("/broken link"), virtualDevices), std::nullopt);

    const auto folders = DirectoryListing::listFolders(folder);
    ASSERT_TRUE(folders);
    const std::map<QString, Kind> folderKinds = byName(*folders);
    EXPECT_EQ(folderKinds, (std::map<QString, Kind>{{QStringLiteral("Kicks"), Kind::Folder}, {QStringLiteral("folder link"), Kind::Folder}}));

    EXPECT_FALSE(DirectoryListing::list(dir.filePath(QStringLiteral("Absent"))));
    EXPECT_FALSE(DirectoryListing::listFolders(dir.filePath(QStringLiteral("Samples/0 ") + padding + QStringLiteral(".wav"))));
    ::unlink(native + "/bad \xff name.wav"); // a name the folder's removal cannot spell
}

// A read that fails after the kernel handed over part of a big folder.
TEST(DirectoryListing, AReadErrorPartWayThroughAFolderGivesNoListingAndIsReported)
{
    TempDir dir;
    const QString folder = dir.makeDir("Samples");
    const QString padding(120, u'x');
    for (int i = 0; i < 3000; ++i)
        dir.writeFile(QStringLiteral("Samples/%1 %2.wav").arg(i).arg(padding));
    dir.makeDir("Samples/Kicks");
    ASSERT_EQ(DirectoryListing::list(folder)->size(), size_t(3001));

    DirectoryListing::setFaultForTesting([](const QString &, int step) { return step == 1 ? EIO : 0; });
    CapturedConsole console;
    EXPECT_FALSE(DirectoryListing::list(folder));
    EXPECT_FALSE(DirectoryListing::listFolders(folder));
    EXPECT_EQ(DirectoryListing::failureReason(folder), qt_error_string(EIO));
    DirectoryListing::setFaultForTesting({});
    const QString line = QStringLiteral("Error reading directory %1: %2").arg(folder, qt_error_string(EIO));
    EXPECT_EQ(console.lines(), (QStringList{line, line}));
    EXPECT_TRUE(DirectoryListing::failureReason(folder).isEmpty());
}

} // namespace

namespace {

// A listing looks at nothing on another mount: a mount point in the folder, and a link whose
// target lies on another mount (directly, through a relative link, or through a mount point on
// the way), are listed with that mount and Unknown; a link that stays on the folder's mount is
// followed as always. The "shares" here are folders the test's mount table names as mounts: a
// look at one would show in the listing as a kind.
TEST(DirectoryListing, EntriesLeadingToAnotherMountAreListedWithItAndNeverLookedAt)
{
    TempDir dir;
    const QString disk = dir.makeDir("Disk");
    const QString share = dir.makeDir("Share");
    dir.makeDir("Share/Pack");
    dir.makeDir("Disk/Mounted");
    dir.makeDir("Disk/Local");
    dir.makeDir("Elsewhere");
    const QString linked = dir.makeDir("Linked");
    dir.makeDir("Linked/Inner");
    const auto link = [&](const QByteArray &target, const QString &name) {
        ASSERT_EQ(::symlink(target.constData(), QFile::encodeName(disk + "/" + name).constData()), 0);
    };
    link(QFile::encodeName(share + "/Pack"), "NAS");
    link("../Share/Pack", "Relative");
    link(QFile::encodeName(disk + "/Local"), "Same");
    link(QFile::encodeName(linked + "/Inner"), "ThroughAMountPoint");
    const QString mounted = disk + "/Mounted";
    MountTable::setOverrideForTesting(MountTable({"/", share, mounted, linked}));

    const struct {
        const char *name;
        Kind kind;
        QString elsewhere;
    } expected[] = {
        {"NAS", Kind::Unknown, share},
        {"Relative", Kind::Unknown, share},
        {"ThroughAMountPoint", Kind::Unknown, linked},
        {"Mounted", Kind::Unknown, mounted},
        {"Same", Kind::Folder, {}},
        {"Local", Kind::Folder, {}},
    };
    for (const bool foldersOnly : {false, true}) {
        const auto entries = foldersOnly ? DirectoryListing::listFolders(disk) : DirectoryListing::list(disk);
        ASSERT_TRUE(entries);
        ASSERT_EQ(entries->size(), std::size(expected)) << foldersOnly;
        for (const auto &e : expected) {
            const auto found = std::find_if(entries->cbegin(), entries->cend(),
                                            [&](const DirectoryListing::Entry &entry) { return entry.name == e.name; });
            ASSERT_NE(found, entries->cend()) << e.name;
            EXPECT_EQ(found->kind, e.kind) << e.name << " " << foldersOnly;
            EXPECT_EQ(found->elsewhere, e.elsewhere) << e.name << " " << foldersOnly;
        }
    }
    // Through the gate, on its own mount's thread, the entry is what it is.
    const DirectoryListing::Examined examined = DirectoryListing::examineElsewhere(disk + "/NAS");
    EXPECT_TRUE(examined.answered);
    EXPECT_EQ(examined.kind, Kind::Folder);
    MountTable::setOverrideForTesting(std::nullopt);
}

} // namespace
