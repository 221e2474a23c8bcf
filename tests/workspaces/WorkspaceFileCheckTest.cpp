#include "workspaces/WorkspaceFileCheck.h"

#include "workspaces/AppBackup.h"
#include "workspaces/WorkspaceFile.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

QUuid numbered(int n)
{
    return QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

void put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// The check over a data folder that other settings folders and older versions share: listed
// workspaces whose file is gone or broken are dropped (a broken file set aside), and of the
// files no entry lists only those of these settings are listed, under their names (made unique)
// or as "Recovered workspace" when they carry none: those these settings wrote, and those whose
// settings folder is gone (these settings moved). A file these settings kept for a listed
// workspace in place of another's becomes that workspace's, untold, even where the other's file
// is gone. Another's file, an older version's, a broken one and an export saved there are left
// where they are.
TEST(WorkspaceFileCheck, TakesBackOnlyTheUnlistedFilesOfItsOwnSettings)
{
    TempDir dir;
    WorkspaceFolder folder(dir.makeDir("Workspaces"), QStringLiteral("/home/me/.config/PLIM Browser"));
    const QVariantMap backup = AppBackup::backupValues({{QStringLiteral("volume"), 0.5}});
    const auto mine = [&](const QString &name) { return WorkspaceFile::encode(backup, folder.markNamed(name)).value(); };
    const QByteArray theirs = WorkspaceFile::encode(backup, {dir.makeDir("other settings"), "Mine"}).value();
    const QByteArray moved = WorkspaceFile::encode(backup, {dir.filePath("moved away/PLIM Browser"), "Moved"}).value();
    const QByteArray older = AppBackup::makeBackupData(QVariantMap{}).value();

    QList<Workspace> workspaces{{numbered(1), "Active"}, {numbered(2), "Beats"}, {numbered(3), "Old"},
                                {numbered(4), "Broken"}, {numbered(5), "Gone"}, {numbered(6), "Left"}};
    put(folder.filePath(numbered(1)), theirs);
    put(folder.filePath(folder.spareFor(numbered(1))), mine("Active"));
    put(folder.filePath(folder.spareFor(numbered(6))), mine("Left"));
    put(folder.filePath(numbered(2)), mine("Beats"));
    put(folder.filePath(numbered(3)), older);
    put(folder.filePath(numbered(4)), "not a backup");
    put(folder.filePath(numbered(11)), mine("Beats"));
    put(folder.filePath(numbered(12)), mine(""));
    put(folder.filePath(numbered(13)), theirs);
    put(folder.filePath(numbered(14)), older);
    put(folder.filePath(numbered(15)), mine("Cut").chopped(40));
    put(folder.filePath(numbered(16)), moved);
    put(QDir(folder.path()).filePath("Beats.plim"), mine("Exported"));
    const QStringList before = QDir(folder.path()).entryList(QDir::Files);

    QList<QUuid> listed;
    for (const Workspace &workspace : std::as_const(workspaces))
        listed.append(workspace.id);
    const WorkspaceFileCheck::Found found = WorkspaceFileCheck::find(folder, listed, numbered(1));
    EXPECT_FALSE(found.unreachable.has_value());
    EXPECT_EQ(found.missing, (QList<QUuid>{numbered(5), numbered(6)}));
    ASSERT_EQ(found.unreadable.size(), 1);
    EXPECT_EQ(found.unreadable.first().first, numbered(4));
    EXPECT_TRUE(found.unreadable.first().second.contains(".unreadable-"));
    EXPECT_EQ(found.unlisted, (QList<std::pair<QUuid, QString>>{{numbered(11), "Beats"}, {numbered(12), ""}, {numbered(16), "Moved"}}));
    QStringList after = QDir(folder.path()).entryList(QDir::Files);
    after.removeAll(QFileInfo(found.unreadable.first().second).fileName());
    after.append(QFileInfo(folder.filePath(numbered(4))).fileName());
    after.sort();
    EXPECT_EQ(after, before);

    QUuid active = numbered(1);
    const QStringList said = WorkspaceFileCheck::apply(found, workspaces, active, folder);
    QStringList names;
    for (const Workspace &workspace : std::as_const(workspaces))
        names.append(workspace.name);
    EXPECT_EQ(names, (QStringList{"Active", "Beats", "Old", "Left", "Beats 2", "Recovered workspace", "Moved"}));
    EXPECT_EQ(active, folder.spareFor(numbered(1)));
    EXPECT_EQ(workspaces.first().id, active);
    EXPECT_EQ(workspaces.at(3).id, folder.spareFor(numbered(6)));
    EXPECT_EQ(said.size(), 5) << said.join('\n').toStdString();
}

// Whose a workspace file is, by the settings folder its mark names: another's only while that
// folder is there and is not this one, under any path. A folder gone (these settings moved), a
// file where it was, no mark at all (an older version's) or no file leave it these settings'.
TEST(WorkspaceFile, IsAnothersOnlyWhileTheFolderItNamesIsThere)
{
    TempDir dir;
    dir.makeDir("mine");
    const QString settings = WorkspaceFile::settingsFolderOf(dir.filePath("mine/defaults.plist"));
    const QString other = dir.makeDir("other");
    ASSERT_TRUE(QFile::link(dir.filePath("mine"), dir.filePath("link to mine")));
    const QString aFile = dir.writeFile("a file");
    const QVariantMap backup = AppBackup::backupValues({{QStringLiteral("volume"), 0.5}});
    const struct {
        const char *what;
        std::optional<QString> markedWith;
        bool anothers;
    } cases[] = {
        {"these settings", settings, false},
        {"these settings by a link", dir.filePath("link to mine"), false},
        {"another settings folder", other, true},
        {"a folder that is gone", dir.filePath("moved away/PLIM Browser"), false},
        {"a file where the folder was", aFile, false},
        {"below a file", aFile + "/PLIM Browser", false},
        {"no folder", QString(), false},
        {"no mark", std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath("workspace.plim");
        put(path, c.markedWith ? WorkspaceFile::encode(backup, {*c.markedWith, "Beats"}).value()
                               : AppBackup::makeBackupData(QVariantMap{}).value());
        EXPECT_EQ(WorkspaceFile::isAnothers(path, settings), c.anothers);
        ASSERT_TRUE(QFile::remove(path));
        EXPECT_FALSE(WorkspaceFile::isAnothers(path, settings));
    }
}
