#include "platform/Defaults.h"
#include "workspaces/AppBackup.h"
#include "TempDir.h"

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

qsizetype hiddenPathsIn(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const std::optional<QVariantMap> decoded = AppBackup::decodeBackup(file.readAll());
    return decoded ? decoded->value("HiddenFilePaths").toList().size() : -1;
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
