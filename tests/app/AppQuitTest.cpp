#include "platform/Defaults.h"
#include "platform/SingleInstance.h"
#include "settings/UserSettings.h"

#include "AppStart.h"
#include "StuckMount.h"
#include "TempDir.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// The file's bytes; none when there is no file.
std::optional<QByteArray> contentsOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace

// The application told to quit (SIGTERM) while its index waits for a sample that never answers,
// on a share that stopped: in the collection's first walk, or in the read of a file new since
// the last index. It ends once its writes are done, while the read still waits; the index file
// is still the last whole one (none before the first walk ended), the settings are whole, and the
// next start runs.
TEST(AppQuit, AQuitEndsWhileTheIndexWaitsForAFileThatDoesNotAnswer)
{
    struct Case {
        const char *name;
        bool indexedBefore;
    };
    for (const Case &c : {Case{"the first walk", false}, Case{"a file new since the index", true}}) {
        SCOPED_TRACE(c.name);
        TempDir runtime;
        TempDir home;
        TempDir library;
        const QString share = library.makeDir("Share");
        const QString defaultsPath = settingsOf(home.path()) + "/defaults.plist";
        {
            Defaults defaults(defaultsPath);
            UserSettings settings(defaults);
            ASSERT_TRUE(settings.addRoot(share, 0));
            ASSERT_TRUE(defaults.flush());
        }
        const QString cache = home.path() + "/data/PLIM Browser/SearchIndex.json";
        QList<std::pair<QString, QByteArray>> files{{"kick.wav", "x"}};
        QStringList stuckFiles{"kick.wav"};
        if (c.indexedBefore) {
            StuckMount answering(share, files, {});
            if (!answering.mounted())
                GTEST_SKIP() << "no file system can be mounted here";
            AppStart first(runtime.path(), home.path());
            ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(cache); }, 60000));
            first.process.terminate();
            ASSERT_TRUE(first.ended());
            files.append(std::pair<QString, QByteArray>("new.wav", "x"));
            stuckFiles = QStringList{"new.wav"};
        }
        const std::optional<QByteArray> cacheBefore = contentsOf(cache);
        auto stuck = std::make_unique<StuckMount>(share, files, stuckFiles);
        if (!stuck->mounted())
            GTEST_SKIP() << "no file system can be mounted here";
        AppStart app(runtime.path(), home.path());
        ASSERT_TRUE(waitUntil([&] { return stuck->waitedOn() || app.process.state() == QProcess::NotRunning; }, 60000));
        ASSERT_TRUE(stuck->waitedOn());

        app.process.terminate();
        ASSERT_TRUE(waitUntil([&] { return StuckMount::hasEnded(app.process); }, 60000)) << "the quit waits for the file";
        EXPECT_EQ(contentsOf(cache), cacheBefore);
        Defaults stored(defaultsPath);
        EXPECT_FALSE(stored.unreadableFileSetAside());
        EXPECT_EQ(UserSettings(stored).bookmarks().first().paths.size(), 1);

        // The next start runs, and answers a later one.
        AppStart next(runtime.path(), home.path());
        SingleInstance probe(runtime.path(), settingsOf(home.path()));
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(probe.socketPath()); }, 60000));
        TempDir otherHome;
        SingleInstance asking(runtime.path(), settingsOf(otherHome.path()));
        EXPECT_EQ(asking.start(), SingleInstance::Role::Secondary);
        EXPECT_TRUE(asking.handedOver());
        next.process.terminate();
        ASSERT_TRUE(waitUntil([&] { return StuckMount::hasEnded(next.process); }, 60000));

        // Once the file answers, what the kernel held of them ends too, as a quit does.
        stuck.reset();
        for (AppStart *start : {&app, &next}) {
            ASSERT_TRUE(start->ended());
            EXPECT_EQ(start->process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(start->process.exitCode(), 0);
        }
    }
}
