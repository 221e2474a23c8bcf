#include "platform/Defaults.h"
#include "platform/SafeFile.h"
#include "workspaces/AppBackup.h"
#include "workspaces/WorkspaceWorker.h"
#include "QuitOnSignal.h"
#include "StuckMount.h"
#include "TempDir.h"
#include "WorkspaceStores.h"
#include "WrittenVersions.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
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

// An export to a share that stops answering, as the new file is made or as it is written, holds
// the quit a few seconds only: the process ends while the write still waits, by the quit's own
// road (not the watchdog's). The export stays remembered, so that the next start removes what
// it left once the share answers again.
TEST(WorkspaceQuit, AnExportToAShareThatStopsAnsweringHoldsTheQuitAFewSecondsOnly)
{
    using NewFiles = StuckMount::NewFiles;
    for (const NewFiles newFiles : {NewFiles::StuckAtCreate, NewFiles::StuckAtWrite}) {
        SCOPED_TRACE(newFiles == NewFiles::StuckAtCreate ? "stuck at the new file's creation" : "stuck as it is written");
        TempDir folder;
        const QString exported = folder.makeDir("share") + "/Export.plim";
        auto share = std::make_unique<StuckMount>(folder.filePath("share"),
                                                  QList<std::pair<QString, QByteArray>>{{"Export.plim", "old export"}}, QStringList(), newFiles);
        if (!share->mounted())
            GTEST_SKIP() << "no file system can be mounted here";
        QProcess process;
        process.setReadChannel(QProcess::StandardOutput);
        process.start(QStringLiteral(PLIM_QUIT_WHILE_WRITING_EXE), {folder.path(), "export", "10", exported});
        ASSERT_TRUE(waitUntil([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, 60000));
        ASSERT_EQ(process.readLine().trimmed(), "started");
        ASSERT_TRUE(waitUntil([&] { return share->waitedOn() || process.state() == QProcess::NotRunning; }, 60000));
        ASSERT_TRUE(share->waitedOn());

        process.terminate();
        const bool ended = waitUntil([&] { return StuckMount::hasEnded(process); }, 60000);
        EXPECT_TRUE(ended) << "the quit waits for the export";
        if (!ended)
            process.kill();
        const QDir records(WorkspaceManager::exportRecordsBeside(folder.filePath("Workspaces")));
        const QStringList recorded = records.entryList(QDir::Files);
        ASSERT_EQ(recorded.size(), 1);
        QFile record(records.filePath(recorded.first()));
        ASSERT_TRUE(record.open(QIODevice::ReadOnly));
        EXPECT_EQ(QFile::decodeName(record.readAll()), exported);
        share.reset();
        ASSERT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
    }
}

// A process killed while it exports leaves the export's new file in the user's folder, beside
// the file it was to replace; the next start's clean-up removes it, and the record of it, and
// leaves the old file as it was.
TEST(WorkspaceQuit, WhatAnExportCutShortByAKillLeftIsRemovedAtTheNextStart)
{
    TempDir folder;
    const QString exported = folder.writeFile("Desktop/Export.plim", "old export");
    QProcess process;
    process.setReadChannel(QProcess::StandardOutput);
    process.start(QStringLiteral(PLIM_QUIT_WHILE_WRITING_EXE), {folder.path(), "export and stop", "1000", exported});
    ASSERT_TRUE(waitUntil([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, 60000));
    ASSERT_EQ(process.readLine().trimmed(), "started");
    const QDir desktop(folder.filePath("Desktop"));
    const QString newFile = QStringLiteral("Export.plim.tmp-%1-*").arg(process.processId());
    ASSERT_TRUE(waitUntil([&] { return !desktop.entryList({newFile}, QDir::Files).isEmpty(); }, 60000));
    process.kill();
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString records = WorkspaceManager::exportRecordsBeside(folder.filePath("Workspaces"));
    ASSERT_EQ(QDir(records).entryList(QDir::Files).size(), 1);

    SafeFile::removeRememberedLeftovers(records, QDateTime::currentDateTime().addSecs(1));
    EXPECT_EQ(desktop.entryList(QDir::Files), QStringList{"Export.plim"});
    QFile old(exported);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old export");
    EXPECT_EQ(QDir(records).entryList(QDir::Files), QStringList());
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
    // An export in place is no longer remembered.
    EXPECT_EQ(QDir(WorkspaceManager::exportRecordsBeside(s.workspaces)).entryList(QDir::Files), QStringList());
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

// The quit's wait for the worker: a job that computes for longer than the patience is waited
// for, and its result taken, even while a write of the rest of the process takes no step for
// that long (as the index cache's does while it encodes a big index); a job whose own file write
// takes no step for that long (its disk or share does not answer) is not, and goes on running.
TEST(WorkspaceQuitInProcess, AJobThatComputesLongIsWaitedForAndOneWhoseWriteStallsIsNot)
{
    TempDir folder;
    std::atomic<bool> answering = false;
    SafeFile::FaultResetForTesting resetFault;
    SafeFile::setFaultForTesting([&](SafeFile::Step step, const QString &) {
        while (step == SafeFile::Step::Sync && !answering.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return 0;
    });
    const auto computing = [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        return true;
    };
    struct Case {
        const char *name;
        std::function<bool()> job;
        bool writeElsewhereStalls;
        bool finished;
    };
    const Case cases[] = {
        {"computing", computing, false, true},
        {"computing while a write elsewhere in the process stalls", computing, true, true},
        {"writing", [&] { return !SafeFile::write(folder.filePath("written"), "bytes"); }, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        answering = false;
        // Begun before the job, with a first part written, and then no step.
        std::optional<SafeFile::Writer> elsewhere;
        if (c.writeElsewhereStalls) {
            elsewhere.emplace(folder.filePath("elsewhere"));
            ASSERT_TRUE(elsewhere->open());
            ASSERT_EQ(elsewhere->write("first part"), 10);
        }
        WorkspaceWorker worker;
        std::optional<bool> result;
        worker.run(c.job, [&](bool done) { result = done; });
        EXPECT_EQ(worker.finishAll(std::chrono::milliseconds(100)), c.finished);
        EXPECT_EQ(result.has_value(), c.finished);
        // What still waits ends, before the worker goes.
        answering = true;
    }
}
