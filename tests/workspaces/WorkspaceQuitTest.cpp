#include "platform/Defaults.h"
#include "workspaces/AppBackup.h"
#include "QuitOnSignal.h"
#include "TempDir.h"
#include "WorkspaceStores.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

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
// thread is done, by the time the quit returns.
TEST(WorkspaceQuitInProcess, AJobHandedToTheWorkerEndsBeforeTheQuitReturns)
{
    WorkspaceStores s;
    s.defaults.set(QStringLiteral("HiddenFilePaths"), manyPaths(hiddenPaths));
    s.hidden.reloadFromDefaults();
    WorkspaceManager manager(s.defaults, s.stores(), s.popUps, s.workspaces);
    std::optional<bool> duplicated, exported;
    manager.duplicateWorkspace(QStringLiteral("Copy"), [&](bool done) { duplicated = done; });
    manager.exportLiveState(s.dir.filePath("Export.plim"), [&](bool done) { exported = done; });

    quitOnSignal();
    EXPECT_EQ(duplicated, true);
    EXPECT_EQ(exported, true);
    EXPECT_EQ(leftoversBelow(s.dir.path()), QStringList());
    EXPECT_EQ(hiddenPathsIn(s.dir.filePath("Export.plim")), hiddenPaths);
    const Listed listed = listedIn(s.dir.filePath("defaults.plist"));
    ASSERT_EQ(listed.names, (QStringList{"Workspace 1", "Copy"}));
    EXPECT_EQ(listed.active, "Copy");
    EXPECT_EQ(hiddenPathsIn(s.workspaces + "/" + listed.ids.at(1) + ".plim"), hiddenPaths);
}
