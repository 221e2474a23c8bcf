#include "StuckMount.h"
#include "TempDir.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

// The end of the tests' stuck share lets go of every call on it whatever still uses it: here a
// process that keeps opening a stuck file from a folder of the share (its working folder, which
// keeps the unmounted file system alive), so that it asks again once its waiting open was
// answered. The end does not wait for that process, and the process can be ended afterwards (a
// thread waiting on a request the server took cannot be killed). The end runs on a thread of its
// own, so that a fault here fails the test.
TEST(StuckMount, ItsEndLetsGoOfEveryCallWhateverStillUsesTheShare)
{
    TempDir folder;
    const QString share = folder.makeDir("share");
    auto stuck = std::make_unique<StuckMount>(share, QList<std::pair<QString, QByteArray>>{{"kick.wav", "x"}}, QStringList{"kick.wav"});
    if (!stuck->mounted())
        GTEST_SKIP() << "no file system can be mounted here";
    QProcess asker;
    asker.setWorkingDirectory(share);
    asker.start(QStringLiteral("/bin/sh"), {"-c", "while :; do cat kick.wav; done"});
    ASSERT_TRUE(waitUntil([&] { return stuck->waitedOn() || asker.state() == QProcess::NotRunning; }, 60000));
    ASSERT_TRUE(stuck->waitedOn());

    const auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread([ended, mount = stuck.release()] {
        delete mount;
        ended->store(true);
    }).detach();
    EXPECT_TRUE(waitUntil([&] { return ended->load(); }, 30000)) << "the end of the share waits for what uses it";
    asker.kill();
    EXPECT_TRUE(asker.waitForFinished(30000));
}
