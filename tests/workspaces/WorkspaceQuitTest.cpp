#include "platform/Defaults.h"
#include "workspaces/AppBackup.h"
#include "QuitOnSignal.h"
#include "TempDir.h"
#include "WorkspaceStores.h"
#include "WrittenVersions.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

constexpr int hiddenPaths = 300000;

// Every file below the folder whose name holds a write's temporary part.
QStringList leftoversBelow(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(".tmp"))
            found.append(path);
    }
    return found;
}

std::optional<QVariantMap> backupIn(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return AppBackup::decodeBackup(file.readAll());
}

qsizetype hiddenPathsIn(const QString &path)
{
    const std::optional<QVariantMap> decoded = backupIn(path);
    return decoded ? decoded->value("HiddenFilePaths").toList().size() : -1;
}

// What the next start reads: the workspaces listed in the defaults file, by name, and the name
// of the active one.
struct Listed {
    QStringList names;
    QString active;
    QStringList ids;
};

Listed listedIn(const QString &defaultsFile)
{
    Defaults stored(defaultsFile);
    const QJsonArray registry = QJsonDocument::fromJson(stored.data("WorkspaceRegistry").value_or(QByteArray())).array();
    const std::optional<QString> activeID = stored.string("ActiveWorkspaceID");
    Listed listed;
    for (const QJsonValue &entry : registry) {
        const QString name = entry.toObject().value("name").toString();
        const QString id = entry.toObject().value("id").toString();
        listed.names.append(name);
        listed.ids.append(id);
        if (activeID == id)
            listed.active = name;
    }
    return listed;
}

QVariantList manyPaths(int count)
{
    QVariantList paths;
    paths.reserve(count);
    for (int i = 0; i < count; ++i)
        paths.append(QStringLiteral("/Samples/Pack %1/Loop %2.wav").arg(i / 1000).arg(i));
    return paths;
}

} // namespace

// A process told to quit (SIGTERM) while the workspace worker still writes a big state: the
// quit waits for the job and for what follows it, so the copy is listed and complete, and an
// export is written whole where the user chose, with no temporary file left.
TEST(WorkspaceQuit, AJobHandedToTheWorkerEndsBeforeTheProcess)
{
    for (const char *mode : {"duplicate", "export"}) {
        SCOPED_TRACE(mode);
        TempDir folder;
        QProcess process;
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setReadChannel(QProcess::StandardOutput);
        process.start(QStringLiteral(PLIM_QUIT_WHILE_WRITING_EXE), {folder.path(), mode, QString::number(hiddenPaths)});
        ASSERT_TRUE(waitUntil([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, 60000));
        ASSERT_EQ(process.readLine().trimmed(), "started");
        process.terminate();
        ASSERT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_EQ(leftoversBelow(folder.path()), QStringList());

        Defaults stored(folder.filePath("defaults.plist"));
        const QJsonArray registry = QJsonDocument::fromJson(stored.data("WorkspaceRegistry").value_or(QByteArray())).array();
        if (QLatin1String(mode) == QLatin1String("export")) {
            EXPECT_EQ(hiddenPathsIn(folder.filePath("Export.plim")), hiddenPaths);
            continue;
        }
        ASSERT_EQ(registry.size(), 2);
        const QJsonObject copy = registry.at(1).toObject();
        EXPECT_EQ(copy.value("name").toString(), "Copy");
        EXPECT_EQ(stored.string("ActiveWorkspaceID"), copy.value("id").toString());
        EXPECT_EQ(hiddenPathsIn(folder.filePath("Workspaces/" + copy.value("id").toString() + ".plim")), hiddenPaths);
    }
}

// The same quit, inside this process (the thread sanitizer's build cannot start the other): the
// jobs that a duplicate and an export handed to the worker end, and what follows them on this
// thread is done, by the time the quit returns. The copy is listed and made active in one write.
TEST(WorkspaceQuitInProcess, AJobHandedToTheWorkerEndsBeforeTheQuitReturns)
{
    WorkspaceStores s;
    s.defaults.set(QStringLiteral("HiddenFilePaths"), manyPaths(hiddenPaths));
    s.hidden.reloadFromDefaults();
    WorkspaceManager manager(s.defaults, s.stores(), s.popUps, s.workspaces);
    ASSERT_TRUE(s.defaults.flush());
    std::optional<WrittenVersions> written(std::in_place, s.dir.filePath("defaults.plist"));
    std::optional<bool> duplicated, exported;
    manager.duplicateWorkspace(QStringLiteral("Copy"), [&](bool done) { duplicated = done; });
    manager.exportLiveState(s.dir.filePath("Export.plim"), [&](bool done) { exported = done; });

    quitOnSignal();
    const QList<QVariantMap> versions = written->versions();
    written.reset();
    EXPECT_EQ(duplicated, true);
    EXPECT_EQ(exported, true);
    EXPECT_EQ(leftoversBelow(s.dir.path()), QStringList());
    EXPECT_EQ(hiddenPathsIn(s.dir.filePath("Export.plim")), hiddenPaths);
    const Listed listed = listedIn(s.dir.filePath("defaults.plist"));
    ASSERT_EQ(listed.names, (QStringList{"Workspace 1", "Copy"}));
    EXPECT_EQ(listed.active, "Copy");
    EXPECT_EQ(hiddenPathsIn(s.workspaces + "/" + listed.ids.at(1) + ".plim"), hiddenPaths);
    ASSERT_EQ(versions.size(), 1);
    EXPECT_EQ(versions.first().value("ActiveWorkspaceID").toString(), listed.ids.at(1));
}

// An action the user confirmed is done when a quit comes before it began: New, a switch, an
// Import and a Delete of the active workspace still waiting for their delay, and an import whose
// file is still being read again. The hotkey set was chosen before, a value stored from a
// literal. The defaults file is written once, with the new state whole: a process killed while
// the quit goes on finds either the workspace left or the new one, never one under the other's
// name.
TEST(WorkspaceQuitInProcess, AnActionConfirmedJustBeforeTheQuitIsDone)
{
    TempDir folder;
    Defaults other(folder.filePath("other.plist"));
    other.set("volume", 0.7);
    const QByteArray imported = AppBackup::makeBackupData(other).value();
    struct Case {
        const char *what;
        std::function<void(WorkspaceManager &)> act;
        Listed listed;
        // The live volume after the quit: a new workspace starts at 0.5.
        double volume;
    };
    const Case cases[] = {
        {"new", [](WorkspaceManager &m) { m.createWorkspace("Fresh"); }, {{"Workspace 1", "Second", "Fresh"}, "Fresh", {}}, 0.5},
        {"switch", [](WorkspaceManager &m) { m.switchTo(m.workspaces().first().id); },
         {{"Workspace 1", "Second"}, "Workspace 1", {}}, 0.2},
        {"import", [&](WorkspaceManager &m) { m.importWorkspace("Imported", imported); },
         {{"Workspace 1", "Second", "Imported"}, "Imported", {}}, 0.7},
        {"import read again",
         [&](WorkspaceManager &m) {
             m.importWorkspaceFrom("Imported", [imported] {
                 std::this_thread::sleep_for(std::chrono::milliseconds(300));
                 return std::optional(imported);
             });
         },
         {{"Workspace 1", "Second", "Imported"}, "Imported", {}}, 0.7},
        {"delete", [](WorkspaceManager &m) { m.deleteWorkspace(m.activeID()); }, {{"Workspace 1"}, "Workspace 1", {}}, 0.2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WorkspaceStores s;
        s.settings.setVolume(0.2f);
        WorkspaceManager manager(s.defaults, s.stores(), s.popUps, s.workspaces);
        manager.createWorkspace("Second");
        ASSERT_TRUE(waitUntil([&] { return manager.workspaces().size() == 2; }));
        NotificationCenter::defaultCenter().post(UserSettings::pathsSyncedNotification);
        ASSERT_FALSE(manager.isLoading());
        s.settings.setVolume(0.4f);
        s.hotkeys.chooseMode(HotkeyMode::global(1));

        ASSERT_TRUE(s.defaults.flush());
        std::optional<WrittenVersions> written(std::in_place, s.dir.filePath("defaults.plist"));
        c.act(manager);
        quitOnSignal();
        const QList<QVariantMap> versions = written->versions();
        written.reset();
        const Listed listed = listedIn(s.dir.filePath("defaults.plist"));
        EXPECT_EQ(listed.names, c.listed.names);
        EXPECT_EQ(listed.active, c.listed.active);
        EXPECT_NEAR(Defaults(s.dir.filePath("defaults.plist")).object("volume").toDouble(), c.volume, 1e-6);
        EXPECT_EQ(versions.size(), 1);
        for (const QVariantMap &version : versions) {
            EXPECT_EQ(version.value("ActiveWorkspaceID").toString(), listed.ids.value(listed.names.indexOf(c.listed.active)));
            EXPECT_NEAR(version.value("volume").toDouble(), c.volume, 1e-6);
        }
        EXPECT_EQ(leftoversBelow(s.dir.path()), QStringList());
        if (listed.ids.size() < 2)
            continue;
        // The workspace left keeps what it had, the hotkey set too.
        const std::optional<QVariantMap> second = backupIn(s.workspaces + "/" + listed.ids.value(1) + ".plim");
        ASSERT_TRUE(second.has_value());
        EXPECT_NEAR(second->value("volume").toDouble(), 0.4, 1e-6);
        EXPECT_EQ(second->value("hotkeyMode").toString(), "B");
    }
}
