#include "platform/SingleInstance.h"

#include "TempDir.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// A start of the application itself on private folders, offscreen. runtime is where the lock
// and the socket of the running instance live.
struct AppStart {
    QProcess process;

    AppStart(const QString &runtime, const QString &home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("XDG_CONFIG_HOME", home + "/config");
        env.insert("XDG_DATA_HOME", home + "/data");
        env.insert("XDG_CACHE_HOME", home + "/cache");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(PLIM_BROWSER_EXE), {});
    }
    ~AppStart()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    // Runs this thread's events (a running instance in the test answers meanwhile) until the
    // process has ended.
    bool ended() { return waitUntil([&] { return process.state() == QProcess::NotRunning; }, 60000); }
};

QStringList entriesBelow(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(it.next());
    return entries;
}

} // namespace

TEST(SingleInstance, ALaterStartHandsItsRequestToTheRunningOneAndTouchesNoFile)
{
    TempDir runtime;
    TempDir home;
    SingleInstance running(runtime.path());
    ASSERT_EQ(running.start(), SingleInstance::Role::Primary);
    QSignalSpy asked(&running, &SingleInstance::activationRequested);

    AppStart second(runtime.path(), home.path());
    ASSERT_TRUE(second.ended());
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_EQ(asked.count(), 1);
    // Neither settings, nor workspaces, nor a cache: the running instance's state stays its own.
    EXPECT_EQ(entriesBelow(home.path()), QStringList());

    // The running instance keeps its lock.
    QLockFile again(running.lockPath());
    EXPECT_FALSE(again.tryLock(0));
}

TEST(SingleInstance, ALaterStartIsRefusedEvenWhenTheRunningOneDoesNotAnswer)
{
    TempDir runtime;
    TempDir home;
    // Held, but nobody listens: a running instance that hangs.
    QLockFile held(SingleInstance(runtime.path()).lockPath());
    ASSERT_TRUE(held.tryLock(0));

    AppStart second(runtime.path(), home.path());
    ASSERT_TRUE(second.ended());
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(second.process.exitCode(), 0);
    EXPECT_EQ(entriesBelow(home.path()), QStringList());
}

TEST(SingleInstance, TheLockOfAKilledInstanceIsTakenOver)
{
    TempDir runtime;
    TempDir home;
    SingleInstance probe(runtime.path());
    {
        AppStart killed(runtime.path(), home.path());
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(probe.socketPath()); }, 60000));
        killed.process.kill();
        ASSERT_TRUE(killed.ended());
    }
    ASSERT_TRUE(QFileInfo::exists(probe.lockPath())); // left behind by the killed process

    SingleInstance next(runtime.path());
    ASSERT_EQ(next.start(), SingleInstance::Role::Primary);
    QSignalSpy asked(&next, &SingleInstance::activationRequested);
    TempDir otherHome;
    AppStart later(runtime.path(), otherHome.path());
    ASSERT_TRUE(later.ended());
    EXPECT_EQ(later.process.exitCode(), 0);
    EXPECT_EQ(asked.count(), 1);
}
