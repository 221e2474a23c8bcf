#include "platform/SingleInstance.h"

#include "AppStart.h"
#include "CapturedConsole.h"
#include "StuckMount.h"
#include "TempDir.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>
#include <memory>

namespace {

QStringList entriesBelow(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(it.next());
    entries.sort();
    return entries;
}

// Whether all of the process has ended but for one thread (the one the kernel keeps in a wait).
bool endedButForOneThread(qint64 pid)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    int going = 0;
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + '/' + task + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype name = line.lastIndexOf(')');
        if (name >= 0 && line.size() > name + 2 && line[name + 2] != 'Z')
            ++going;
    }
    return going == 1;
}

// A later start from another home is handed to the instance, which is asked once to show itself.
void expectALaterStartIsHandedTo(SingleInstance &instance, const QString &runtime)
{
    QSignalSpy asked(&instance, &SingleInstance::activationRequested);
    TempDir otherHome;
    AppStart later(runtime, otherHome.path());
    ASSERT_TRUE(later.ended());
    EXPECT_EQ(later.process.exitCode(), 0);
    EXPECT_EQ(asked.count(), 1);
}

} // namespace

TEST(SingleInstance, ALaterStartHandsItsRequestToTheRunningOneAndTouchesNoFile)
{
    TempDir runtime;
    TempDir home;
    TempDir runningHome;
    SingleInstance running(runtime.path(), settingsOf(runningHome.path()));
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

// It says at once that it waits, and why it gives up in the end.
TEST(SingleInstance, ALaterStartIsRefusedEvenWhenTheRunningOneDoesNotAnswer)
{
    TempDir runtime;
    TempDir home;
    // Held, but nobody listens: a running instance that hangs.
    QLockFile held(SingleInstance(runtime.path(), settingsOf(home.path())).lockPath());
    ASSERT_TRUE(held.tryLock(0));

    AppStart second(runtime.path(), home.path(), QProcess::SeparateChannels);
    QByteArray said;
    ASSERT_TRUE(waitUntil([&] {
        said += second.process.readAllStandardError();
        return said.contains("does not answer yet") || second.process.state() == QProcess::NotRunning;
    }, 60000));
    EXPECT_EQ(second.process.state(), QProcess::Running) << "it said nothing while it waited: " << said.toStdString();
    EXPECT_EQ(said.count("does not answer yet"), 1) << said.toStdString();
    ASSERT_TRUE(second.ended());
    said += second.process.readAllStandardError();
    EXPECT_TRUE(said.contains("did not answer")) << said.toStdString();
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(second.process.exitCode(), 0);
    EXPECT_EQ(entriesBelow(home.path()), QStringList());
}

// A process that holds the locks and the socket but can never answer: its main thread has ended,
// and the kernel keeps the process for a thread that waits on a share that stopped answering
// (after the quit's watchdog ended it, or after it was killed), or until its parent collects it.
// A next start runs in its place, and answers a later one: the watchdog let go of the locks as it
// ended the process, or the next start takes them over, and says so where the process still
// holds them (one not collected has let go of them, as one whose process is gone).
TEST(SingleInstance, ALaterStartRunsInThePlaceOfOneThatCanNeverAnswer)
{
    struct Case {
        const char *name;
        const char *holding; // how the holder runs (InstanceHolder)
        int ended;           // the signal that ends the process whose thread waits
        bool letGo;          // whether its end let go of the locks and the socket
        bool told;           // whether the next start says it takes over
    };
    for (const Case &c : {Case{"ended by its quit's watchdog while a thread waits on a share", "--stuck", SIGTERM, true, false},
                          Case{"killed while a thread waits on a share", "--stuck", SIGKILL, false, true},
                          Case{"killed while its main thread waits on a share", "--stuck-main", SIGKILL, false, true},
                          Case{"ended, and not collected by its parent", "--zombie", 0, false, false}}) {
        SCOPED_TRACE(c.name);
        TempDir runtime;
        TempDir home;
        TempDir library;
        const QString share = library.makeDir("Share");
        // Goes after the share answers, should the test end with its thread still waiting.
        QProcess holder;
        std::unique_ptr<StuckMount> stuck;
        if (c.ended == 0) {
            holder.start(QStringLiteral(PLIM_INSTANCE_HOLDER_EXE), {c.holding, runtime.path(), settingsOf(home.path())});
        } else {
            stuck = std::make_unique<StuckMount>(share, QList<std::pair<QString, QByteArray>>{{"kick.wav", "x"}}, QStringList{"kick.wav"});
            if (!stuck->mounted())
                GTEST_SKIP() << "no file system can be mounted here";
            holder.start(QStringLiteral(PLIM_INSTANCE_HOLDER_EXE),
                         {c.holding, runtime.path(), settingsOf(home.path()), share + "/kick.wav", "1000"});
        }
        ASSERT_TRUE(waitUntil([&] { return holder.canReadLine() || holder.state() == QProcess::NotRunning; }, 60000));
        ASSERT_EQ(holder.readLine().trimmed(), "started");
        if (stuck) {
            ASSERT_TRUE(waitUntil([&] { return stuck->waitedOn() || holder.state() == QProcess::NotRunning; }, 60000));
            ASSERT_TRUE(stuck->waitedOn());
            ASSERT_EQ(::kill(pid_t(holder.processId()), c.ended), 0);
            ASSERT_TRUE(waitUntil([&] { return endedButForOneThread(holder.processId()) || holder.state() == QProcess::NotRunning; }, 60000))
                << "the process goes on";
            ASSERT_EQ(holder.state(), QProcess::Running) << "the kernel let the process go";
        }
        SingleInstance probe(runtime.path(), settingsOf(home.path()));
        for (const QString &left : {probe.lockPath(), probe.settingsLockPath(), probe.socketPath()})
            EXPECT_EQ(QFileInfo::exists(left), !c.letGo) << left.toStdString();

        CapturedConsole console;
        SingleInstance next(runtime.path(), settingsOf(home.path()));
        ASSERT_EQ(next.start(), SingleInstance::Role::Primary);
        EXPECT_TRUE(next.guardsSettings());
        const QStringList said = console.lines();
        EXPECT_EQ(!said.filter("can never answer").isEmpty(), c.told) << said.join('\n').toStdString();
        EXPECT_TRUE(said.filter("does not answer yet").isEmpty()) << said.join('\n').toStdString();
        expectALaterStartIsHandedTo(next, runtime.path());

        // The share answers the call that waits: what the kernel kept of the process goes.
        stuck.reset();
        if (c.ended == 0)
            holder.kill();
        ASSERT_TRUE(waitUntil([&] { return holder.state() == QProcess::NotRunning; }, 60000));
        if (c.ended == SIGTERM) {
            EXPECT_TRUE(holder.readAllStandardError().contains("The quit did not end in time"));
        }
    }
}

// A start that finds the lock held waits for the instance holding it. One in its quit answers no
// more, and ends as late as its watchdog lets it (ten seconds after the quit began): the start
// runs in its place once it has ended. One still starting answers once its window is up, later
// than a running one would: the start hands over to it, as to a running one.
TEST(SingleInstance, ALaterStartWaitsForTheOneThatQuitsOrStarts)
{
    struct Case {
        const char *name;
        int endsAfterMs; // once the later start has connected; never when negative
        int answersAfterMs;
    };
    for (const Case &c : {Case{"in its quit, ending at once", 0, -1}, Case{"in its quit, ending at its watchdog", 10000, -1},
                          Case{"starting", -1, 5000}}) {
        SCOPED_TRACE(c.name);
        TempDir runtime;
        TempDir home;
        SingleInstance probe(runtime.path(), settingsOf(home.path()));
        // It holds the lock and its socket takes a connection.
        QLockFile held(probe.lockPath());
        ASSERT_TRUE(held.tryLock(0));
        QLocalServer other;
        ASSERT_TRUE(other.listen(probe.socketPath()));
        int asked = 0;
        QObject::connect(&other, &QLocalServer::newConnection, [&] {
            QLocalSocket *socket = other.nextPendingConnection();
            if (c.endsAfterMs >= 0) {
                QTimer::singleShot(c.endsAfterMs, &other, [&other, &held, socket] {
                    delete socket;
                    other.close();
                    held.unlock();
                });
            }
            if (c.answersAfterMs >= 0) {
                QTimer::singleShot(c.answersAfterMs, socket, [&asked, socket] {
                    if (socket->readAll() == "activate\n") {
                        ++asked;
                        socket->write("ok\n");
                        socket->flush();
                    }
                });
            }
        });

        AppStart later(runtime.path(), home.path());
        if (c.endsAfterMs < 0) {
            ASSERT_TRUE(later.ended());
            EXPECT_EQ(later.process.exitCode(), 0);
            EXPECT_EQ(asked, 1);
            EXPECT_EQ(entriesBelow(home.path()), QStringList());
            continue;
        }
        ASSERT_TRUE(waitUntil([&] {
            return (!other.isListening() && QFileInfo::exists(probe.socketPath()))
                || later.process.state() == QProcess::NotRunning;
        }, 60000));
        ASSERT_EQ(later.process.state(), QProcess::Running) << "the later start gave up";
        TempDir otherHome;
        SingleInstance asking(runtime.path(), settingsOf(otherHome.path()));
        EXPECT_EQ(asking.start(), SingleInstance::Role::Secondary);
        EXPECT_TRUE(asking.handedOver());
        later.process.terminate();
        ASSERT_TRUE(later.ended());
        EXPECT_EQ(later.process.exitCode(), 0);
    }
}

// A process the kernel keeps after a kill still takes connections on its socket and never reads
// them. A start that reached it while another start took its place asks that one anew, and is
// handed over to it.
TEST(SingleInstance, ALaterStartWhoseConnectionIsNeverReadAsksTheOneThatTookThePlace)
{
    TempDir runtime;
    TempDir home;
    SingleInstance probe(runtime.path(), settingsOf(home.path()));
    QLockFile held(probe.lockPath());
    ASSERT_TRUE(held.tryLock(0));
    QLocalServer kept;
    ASSERT_TRUE(kept.listen(probe.socketPath()));

    AppStart later(runtime.path(), home.path());
    ASSERT_TRUE(kept.waitForNewConnection(60000));
    // The one that took the place replaces the socket file; the kept listener still listens.
    ASSERT_TRUE(QFile::remove(probe.socketPath()));
    QLocalServer taken;
    ASSERT_TRUE(taken.listen(probe.socketPath()));
    int asked = 0;
    QObject::connect(&taken, &QLocalServer::newConnection, [&] {
        QLocalSocket *socket = taken.nextPendingConnection();
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [&asked, socket] {
            if (socket->canReadLine() && socket->readLine() == "activate\n") {
                ++asked;
                socket->write("ok\n");
                socket->flush();
            }
        });
    });
    ASSERT_TRUE(later.ended());
    EXPECT_EQ(later.process.exitCode(), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(entriesBelow(home.path()), QStringList());
}

// The process the lock files name has ended, but a child it started holds the locks and the socket
// through the descriptors it inherited, and runs nothing of ours. A later start ends, naming that
// child (or saying that it cannot be told, without /proc), not the process that has ended; so
// does one refused by a live holder without /proc, saying why it cannot tell more.
TEST(SingleInstance, AStartRefusedByALockNamesWhatHoldsIt)
{
    TempDir runtime;
    TempDir home;
    QProcess holder;
    holder.start(QStringLiteral(PLIM_INSTANCE_HOLDER_EXE), {"--forked", runtime.path(), settingsOf(home.path())});
    ASSERT_TRUE(holder.waitForStarted(60000));
    const qint64 ended = holder.processId();
    ASSERT_TRUE(holder.waitForFinished(60000));
    const QByteArray started = holder.readAllStandardOutput().trimmed();
    ASSERT_TRUE(started.startsWith("started ")) << started.toStdString();
    const qint64 child = started.mid(8).toLongLong();
    ASSERT_GT(child, 0);
    const auto endChild = qScopeGuard([child] { ::kill(pid_t(child), SIGKILL); });
    SingleInstance probe(runtime.path(), settingsOf(home.path()));
    QLockFile lock(probe.lockPath());
    ASSERT_FALSE(lock.tryLock(0)) << "the child does not hold the lock";

    // A start in the same session waits for the lock, then ends naming the child.
    AppStart later(runtime.path(), home.path(), QProcess::SeparateChannels);

    TempDir otherRuntime;
    const QString childNamed = QStringLiteral("process %1 ").arg(child);
    const QString endedNamed = QStringLiteral("process %1").arg(ended);
    struct Case {
        const char *name;
        bool withProcessTable;
        QString said;
    };
    for (const Case &c : {Case{"from another session", true, childNamed}, Case{"without /proc", false, "cannot be told without /proc"}}) {
        SCOPED_TRACE(c.name);
        if (!c.withProcessTable)
            SingleInstance::setProcessTableForTesting(home.filePath("no proc"));
        const auto restore = qScopeGuard([] { SingleInstance::setProcessTableForTesting({}); });
        CapturedConsole console;
        SingleInstance other(otherRuntime.path(), settingsOf(home.path()));
        EXPECT_EQ(other.start(), SingleInstance::Role::Secondary);
        const QString said = console.lines().join('\n');
        EXPECT_TRUE(said.contains(c.said)) << said.toStdString();
        EXPECT_TRUE(said.contains(endedNamed + ", which took the lock, has ended")) << said.toStdString();
    }

    // Held by a live process that cannot be looked at without /proc: the refusal says so.
    TempDir liveHome;
    QLockFile live(SingleInstance(runtime.path(), settingsOf(liveHome.path())).settingsLockPath());
    ASSERT_TRUE(QDir().mkpath(settingsOf(liveHome.path())));
    ASSERT_TRUE(live.tryLock(0));
    {
        SingleInstance::setProcessTableForTesting(home.filePath("no proc"));
        const auto restore = qScopeGuard([] { SingleInstance::setProcessTableForTesting({}); });
        CapturedConsole console;
        SingleInstance other(otherRuntime.path(), settingsOf(liveHome.path()));
        EXPECT_EQ(other.start(), SingleInstance::Role::Secondary);
        const QString said = console.lines().join('\n');
        EXPECT_TRUE(said.contains(QStringLiteral("process %1, which may never answer: without /proc").arg(::getpid())))
            << said.toStdString();
    }

    ASSERT_TRUE(later.ended());
    const QString said = QString::fromLocal8Bit(later.process.readAllStandardError());
    EXPECT_NE(later.process.exitCode(), 0);
    EXPECT_TRUE(said.contains(probe.lockPath() + " is held by " + childNamed)) << said.toStdString();
    EXPECT_EQ(entriesBelow(home.path()), (QStringList{home.path() + "/config", settingsOf(home.path()),
                                                      probe.settingsLockPath()}));
}

TEST(SingleInstance, TheLockOfAKilledInstanceIsTakenOver)
{
    TempDir runtime;
    TempDir home;
    SingleInstance probe(runtime.path(), settingsOf(home.path()));
    {
        AppStart killed(runtime.path(), home.path());
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(probe.socketPath()); }, 60000));
        killed.process.kill();
        ASSERT_TRUE(killed.ended());
    }
    // Left behind by the killed process.
    ASSERT_TRUE(QFileInfo::exists(probe.lockPath()));
    ASSERT_TRUE(QFileInfo::exists(probe.settingsLockPath()));

    SingleInstance next(runtime.path(), settingsOf(home.path()));
    ASSERT_EQ(next.start(), SingleInstance::Role::Primary);
    expectALaterStartIsHandedTo(next, runtime.path());
}

// Runtime folders differ (a start without XDG_RUNTIME_DIR, a home shared by two machines), but
// the settings file is the same: the later start leaves before it reads or writes them.
TEST(SingleInstance, ALaterStartOnTheSameSettingsFromAnotherRuntimeFolderIsRefused)
{
    TempDir runtime;
    TempDir otherRuntime;
    TempDir home;
    SingleInstance running(runtime.path(), settingsOf(home.path()));
    ASSERT_EQ(running.start(), SingleInstance::Role::Primary);
    ASSERT_TRUE(running.guardsSettings());
    QSignalSpy asked(&running, &SingleInstance::activationRequested);

    AppStart second(otherRuntime.path(), home.path());
    ASSERT_TRUE(second.ended());
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(second.process.exitCode(), 0);
    EXPECT_EQ(asked.count(), 0);
    // Neither settings, nor workspaces, nor a cache; and the running instance keeps its lock.
    EXPECT_EQ(entriesBelow(home.path()), (QStringList{home.path() + "/config", settingsOf(home.path()),
                                                      running.settingsLockPath()}));
    QLockFile again(running.settingsLockPath());
    EXPECT_FALSE(again.tryLock(0));
}

// A logout or shutdown ends the application through its event loop: what is left to save is
// saved, and the locks are given back.
TEST(SingleInstance, ATerminatedInstanceQuitsAndGivesItsLocksBack)
{
    TempDir runtime;
    TempDir home;
    SingleInstance probe(runtime.path(), settingsOf(home.path()));
    AppStart running(runtime.path(), home.path());
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(probe.socketPath()); }, 60000));
    running.process.terminate();
    ASSERT_TRUE(running.ended());
    EXPECT_EQ(running.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(running.process.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(probe.lockPath()));
    EXPECT_FALSE(QFileInfo::exists(probe.settingsLockPath()));
}
