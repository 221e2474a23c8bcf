#include "platform/SafeFile.h"

#include "SmallDisk.h"
#include "TempDir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

TEST(SafeFile, WritesReplaceTheFileWholeAndKeepItsPermissionsAndLinks)
{
    TempDir dir;
    const QString path = dir.writeFile("settings.plist", "old");
    ::chmod(QFile::encodeName(path).constData(), 0640);
    EXPECT_FALSE(SafeFile::write(path, "new contents"));
    EXPECT_EQ(contents(path), "new contents");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    // A link stays a link; the file it points to gets the bytes.
    const QString link = dir.filePath("link.plist");
    ASSERT_TRUE(QFile::link(path, link));
    EXPECT_FALSE(SafeFile::write(link, "through the link"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contents(path), "through the link");

    EXPECT_FALSE(SafeFile::write(dir.filePath("empty"), QByteArray()));
    EXPECT_EQ(QFileInfo(dir.filePath("empty")).size(), 0);
    EXPECT_EQ(filesIn(dir.path()), (QStringList{"empty", "link.plist", "settings.plist"}));
}

TEST(SafeFile, AnyFailedStepKeepsTheOldFileAndSaysWhy)
{
    const struct {
        SafeFile::Step step;
        int code;
        bool diskFull;
        bool readOnly;
    } cases[] = {
        {SafeFile::Step::Create, EROFS, false, true},
        {SafeFile::Step::Create, EACCES, false, true},
        {SafeFile::Step::Write, ENOSPC, true, false},
        {SafeFile::Step::Write, EDQUOT, true, false},
        {SafeFile::Step::Sync, ENOSPC, true, false},
        {SafeFile::Step::Sync, EIO, false, false},
        {SafeFile::Step::Rename, EROFS, false, true},
    };
    SafeFile::FaultResetForTesting reset;
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.step));
        SCOPED_TRACE(c.code);
        TempDir dir;
        const QString path = dir.writeFile("workspace.plim", "what the user had");
        SafeFile::setFaultForTesting([&](SafeFile::Step step, const QString &) { return step == c.step ? c.code : 0; });
        const std::optional<SafeFile::Error> error = SafeFile::write(path, QByteArray(100000, 'x'));
        SafeFile::setFaultForTesting({});
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, c.code);
        EXPECT_EQ(error->diskFull(), c.diskFull);
        EXPECT_EQ(error->readOnly(), c.readOnly);
        EXPECT_TRUE(error->message.contains(path)) << error->message.toStdString();
        EXPECT_TRUE(error->message.contains(QString::fromLocal8Bit(std::strerror(c.code))));
        EXPECT_EQ(contents(path), "what the user had");
        EXPECT_EQ(filesIn(dir.path()), QStringList{"workspace.plim"});
    }
}

// The real thing: a disk with no room left, and one that cannot be written at all.
TEST(SafeFile, AFullOrReadOnlyDiskKeepsTheOldFile)
{
    SmallDisk disk(64 * 1024);
    if (!disk.available())
        GTEST_SKIP() << "no right to mount a small disk here";
    const QString path = disk.filePath("defaults.plist");
    const QByteArray old(20 * 1024, 'o');
    ASSERT_FALSE(SafeFile::write(path, old));

    std::optional<SafeFile::Error> error = SafeFile::write(path, QByteArray(60 * 1024, 'n'));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->diskFull()) << error->message.toStdString();
    EXPECT_EQ(contents(path), old);
    EXPECT_EQ(filesIn(disk.path()), QStringList{"defaults.plist"});

    // The same through a writer that streams, in pieces.
    SafeFile::Writer writer(path);
    ASSERT_TRUE(writer.open());
    for (int i = 0; i < 60; ++i)
        writer.write(QByteArray(1024, 's'));
    error = writer.commit();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->diskFull());
    EXPECT_EQ(contents(path), old);

    ASSERT_TRUE(disk.makeReadOnly());
    error = SafeFile::write(path, "small");
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->readOnly()) << error->message.toStdString();
    EXPECT_EQ(contents(path), old);
}

TEST(SafeFile, LeftoversOfSavesCutShortAreRemovedButNotThoseOfSavesRunningNow)
{
    TempDir dir;
    const QString folder = dir.path();
    const auto makeOld = [&](const QString &name) {
        const QString path = dir.writeFile(name, "partial");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        EXPECT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        return path;
    };
    for (const char *name : {"defaults.plist.tmp-1x9z", "SearchIndex.json.tmp-abc", "x.tmp-", "notes.tmp-ABC", "defaults.plist",
                             "defaults.plist.lock", "Sub/SearchIndex.json.tmp-abc"})
        makeOld(QString::fromLatin1(name));
    // A link is not a file of ours, whatever its name.
    ASSERT_EQ(::symlink("defaults.plist", QFile::encodeName(folder + "/link.tmp-1").constData()), 0);
    // A save running now.
    SafeFile::Writer running(folder + "/Workspace.plim");
    ASSERT_TRUE(running.open());
    running.write("begun");
    const QStringList runningFiles = filesIn(folder).filter(QStringLiteral("Workspace.plim.tmp-"));
    ASSERT_EQ(runningFiles.size(), 1);

    // Saves named after their process: one that ended, one of another process that still runs
    // (this test's parent) and one of this process, all older than the clean-up's start.
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const QString endedSave = QStringLiteral("defaults.plist.tmp-%1-k2").arg(ended);
    const QString otherSave = QStringLiteral("Workspace.plim.tmp-%1-k2").arg(::getppid());
    const QString ownSave = QStringLiteral("SearchIndex.json.tmp-%1-k2").arg(::getpid());
    for (const QString &name : {endedSave, otherSave, ownSave, QStringLiteral("y.tmp-12-"), QStringLiteral("z.tmp--k2")})
        makeOld(name);

    SafeFile::removeLeftovers(folder, QDateTime::currentDateTime().addSecs(-60));
    QStringList kept{"defaults.plist", "defaults.plist.lock", "link.tmp-1", "notes.tmp-ABC", runningFiles.first(),
                     otherSave,        ownSave,               "x.tmp-",     "y.tmp-12-",     "z.tmp--k2"};
    kept.sort();
    const auto sortedFilesIn = [](const QString &path) {
        QStringList files = filesIn(path);
        files.sort();
        return files;
    };
    EXPECT_EQ(sortedFilesIn(folder), kept);
    EXPECT_EQ(filesIn(folder + "/Sub"), QStringList{"SearchIndex.json.tmp-abc"});
    // However old they look (a clock set back), the saves of running processes stay.
    SafeFile::removeLeftovers(folder, QDateTime::currentDateTime().addSecs(60));
    EXPECT_EQ(sortedFilesIn(folder), kept);
}

namespace {

// A process that began to write the file, remembered in the records, and was killed before the
// write ended: its id. Not collected, it stays a zombie until the caller collects it.
pid_t killedWhileWriting(const QString &target, const QString &records, bool collected = true)
{
    const pid_t child = ::fork();
    if (child == 0) {
        SafeFile::Writer writer(target);
        writer.rememberIn(records);
        const bool begun = writer.open() && writer.write("partial") == 7;
        // Without the writer's end, as a kill leaves it.
        ::_exit(begun ? 0 : 1);
    }
    if (!collected) {
        // Ended, and left for the kernel to keep.
        siginfo_t info{};
        EXPECT_EQ(::waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT), 0);
        EXPECT_EQ(info.si_status, 0);
        return child;
    }
    int status = -1;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return child;
}

} // namespace

// A write outside the folders the start's clean-up looks at (an export into the user's folder)
// is remembered while it runs. At the next start, the new file of a remembered write whose process
// was killed is removed, and only that one: not one named after another process or another
// target, nor a link, nor a file changed since the start, nor what a write running now has made.
// A remembered write that ends, in place or not, is forgotten.
TEST(SafeFile, WhatARememberedWriteCutShortLeftIsRemovedAndNothingElse)
{
    TempDir dir;
    const QString records = dir.filePath("records");
    const QString desktop = dir.makeDir("Desktop");
    const QString target = dir.writeFile("Desktop/Beats.plim", "old");
    const pid_t killed = killedWhileWriting(target, records);
    const pid_t elsewhere = killedWhileWriting(dir.makeDir("Gone") + "/Missing.plim", records);
    ASSERT_TRUE(QDir(dir.filePath("Gone")).removeRecursively());
    ASSERT_EQ(QDir(records).entryList(QDir::Files).size(), 2);
    const QStringList killedFiles = QDir(desktop).entryList({QStringLiteral("Beats.plim.tmp-%1-*").arg(killed)}, QDir::Files);
    ASSERT_EQ(killedFiles.size(), 1);

    QStringList kept{"Beats.plim", QStringLiteral("Beats.plim.tmp-%1-k2").arg(elsewhere), QStringLiteral("Other.plim.tmp-%1-k2").arg(killed),
                     QStringLiteral("Beats.plim.tmp-%1-later").arg(killed), QStringLiteral("Beats.plim.tmp-%1-link").arg(killed)};
    dir.writeFile("Desktop/" + kept[1], "partial");
    dir.writeFile("Desktop/" + kept[2], "partial");
    QFile later(dir.writeFile("Desktop/" + kept[3], "partial"));
    ASSERT_TRUE(later.open(QIODevice::ReadWrite));
    ASSERT_TRUE(later.setFileTime(QDateTime::currentDateTime().addSecs(3600), QFileDevice::FileModificationTime));
    later.close();
    ASSERT_EQ(::symlink("Beats.plim", QFile::encodeName(desktop + "/" + kept[4]).constData()), 0);
    // A write of this process, running now.
    SafeFile::Writer running(desktop + "/Live.plim");
    running.rememberIn(records);
    ASSERT_TRUE(running.open());
    running.write("begun");
    const QStringList runningFiles = QDir(desktop).entryList({QStringLiteral("Live.plim.tmp-*")}, QDir::Files);
    ASSERT_EQ(runningFiles.size(), 1);
    kept.append(runningFiles.first());
    kept.sort();

    SafeFile::removeRememberedLeftovers(records, QDateTime::currentDateTime().addSecs(60));
    QStringList left = QDir(desktop).entryList(QDir::Files | QDir::System);
    left.sort();
    EXPECT_EQ(left, kept);
    EXPECT_EQ(contents(target), "old");
    EXPECT_EQ(QDir(records).entryList(QDir::Files).size(), 1);

    EXPECT_FALSE(running.commit());
    EXPECT_EQ(contents(desktop + "/Live.plim"), "begun");
    SafeFile::Writer discarded(desktop + "/Dropped.plim");
    discarded.rememberIn(records);
    ASSERT_TRUE(discarded.open());
    discarded.discard();
    EXPECT_EQ(QDir(records).entryList(QDir::Files), QStringList());
}

// A process the kernel still keeps but that runs no more (here ended and not collected; a thread
// waiting on a share that stopped answering keeps one so, as does a kill it has not left the kernel
// for) writes nothing more: the clean-ups at start remove what its writes left, in the folder of
// the settings and beside a remembered export, and forget its records.
TEST(SafeFile, WhatAProcessTheKernelStillKeepsLeftIsRemoved)
{
    TempDir dir;
    const QString records = dir.filePath("records");
    const QString desktop = dir.makeDir("Desktop");
    const QString target = dir.writeFile("Desktop/Beats.plim", "old");
    const pid_t zombie = killedWhileWriting(target, records, false);
    const auto collect = qScopeGuard([&] { ::waitpid(zombie, nullptr, 0); });
    ASSERT_EQ(QDir(desktop).entryList({QStringLiteral("Beats.plim.tmp-%1-*").arg(zombie)}, QDir::Files).size(), 1);
    ASSERT_EQ(QDir(records).entryList(QDir::Files).size(), 1);
    const QString settings = dir.makeDir("Settings");
    dir.writeFile(QStringLiteral("Settings/defaults.plist.tmp-%1-k2").arg(zombie), "partial");
    const QDateTime start = QDateTime::currentDateTime().addSecs(60);

    SafeFile::removeLeftovers(settings, start);
    SafeFile::removeRememberedLeftovers(records, start);
    EXPECT_EQ(filesIn(settings), QStringList());
    EXPECT_EQ(filesIn(desktop), QStringList{"Beats.plim"});
    EXPECT_EQ(contents(target), "old");
    EXPECT_EQ(filesIn(records), QStringList());
}
