#include "app/ContentView.h"
#include "app/MainWindow.h"
#include "audition/AudioPlayerManager.h"
#include "audition/HotkeyManager.h"
#include "audition/views/FilePreviewStrip.h"
#include "audition/views/HotkeyBarView.h"
#include "audition/views/PreviewLoadingIndicator.h"
#include "audition/views/WaveformView.h"
#include "browser/screen/views/BrowserView.h"
#include "browser/tree/views/CollectionSections.h"
#include "browser/tree/views/TreeListView.h"
#include "indexing/LibraryIndexManager.h"
#include "library/store/CacheIndexStore.h"
#include "platform/Defaults.h"
#include "platform/FileReads.h"
#include "platform/FileThreads.h"
#include "settings/SyncSettings.h"
#include "settings/UserSettings.h"
#include "ui/PopUpPresenter.h"
#include "upkeep/HiddenFileManager.h"
#include "upkeep/MissingFileTracker.h"

#include "ShownRows.h"
#include "SineWav.h"
#include "TempDir.h"
#include "WatchedMount.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

// How a share comes into the library.
enum class Shape {
    rootInShare,   // a root is a folder of the share
    linkInRoot,    // a root on the disk holds a folder link into the share, which the walk follows
    rootIsLink,    // a root is a link on the disk to a folder of the share
    mountedInRoot, // the share is mounted on a folder inside a root on the disk
};

// What the share's server does.
enum class Trouble {
    answering,       // answers throughout
    stoppedAtStart,  // stopped before the application starts
    stopsWhileUsed,  // stops once the user has opened its folder
    slow,            // answers one request at a time, each slower than the patience's share
    answersAgain,    // stops while used, then answers again
};

std::string nameOf(Shape shape)
{
    switch (shape) {
    case Shape::rootInShare: return "RootInShare";
    case Shape::linkInRoot: return "LinkInRoot";
    case Shape::rootIsLink: return "RootIsLink";
    case Shape::mountedInRoot: return "MountedInRoot";
    }
    return {};
}

std::string nameOf(Trouble trouble)
{
    switch (trouble) {
    case Trouble::answering: return "Answering";
    case Trouble::stoppedAtStart: return "StoppedAtStart";
    case Trouble::stopsWhileUsed: return "StopsWhileUsed";
    case Trouble::slow: return "Slow";
    case Trouble::answersAgain: return "AnswersAgain";
    }
    return {};
}

// The generous deadline of everything that must happen whatever the share does.
constexpr int deadlineMs = 10000;
// Of what waits on the share: its slow answers (a preview takes some twenty requests), or its
// patience run out and a check after it.
constexpr int shareDeadlineMs = 60000;
// A slow share answers each request this long after it came: a call of ours that takes three of
// its requests outlasts the silence that marks a share as not answering.
constexpr auto slowAnswer = 800ms;

// The whole window over a library of a disk (a root "Disk" with "Hats/Hat 1.wav", "Hats/Hat 2.wav"
// and "Perc/Clap.wav") and a share ("Pack" with "Kick A.wav" to "Kick D.wav" and "Sub/Snare.wav")
// brought in by one of the shapes. The share notes what the window's thread asks of it. What the
// window shows is sampled all along, so that a state shown for a moment only is seen too.
struct ShareWindow {
    TempDir dir;
    Defaults defaults{dir.filePath("defaults.plist")};
    UserSettings settings{defaults, RootResolver::onFileThreads()};
    SyncSettings syncSettings{defaults};
    // The shared one, as the browser's rows follow it.
    MissingFileTracker &missing = MissingFileTracker::shared();
    HiddenFileManager hidden{defaults, missing};
    PopUpPresenter popUps;
    std::unique_ptr<WatchedMount> share;
    std::unique_ptr<LibraryIndexManager> index;
    ContentView *content = nullptr;
    std::unique_ptr<MainWindow> window;
    BrowserView *browser = nullptr;

    Shape shape;
    QStringList roots;
    QString shareRoot;   // the root on the share; empty when no root is
    QString shareFolder; // the share's "Pack" as the library reaches it
    QStringList openToShare; // the rows to open, in order, to list the share's samples

    // Sampled on the window's thread while it waits.
    QTimer sampler;
    bool sawNotAnswering = false;
    bool sawUnreachable = false;
    QStringList sawMissing;
    std::atomic<qint64> beat{0};
    // Should the window's thread stop turning (held in the kernel behind a request the share
    // holds), the share answers again so that the test goes on and fails.
    std::thread watchdog;
    std::atomic<bool> ending{false};
    std::atomic<bool> windowHeld{false};

    explicit ShareWindow(Shape shape)
        : shape(shape)
    {
        // Nothing is left missing or queued by a row run before in the same process.
        missing.resetForWorkspaceSwitch();
        for (const char *name : {"Source/Pack/Kick A.wav", "Source/Pack/Kick B.wav", "Source/Pack/Kick C.wav",
                                 "Source/Pack/Kick D.wav", "Source/Pack/Sub/Snare.wav",
                                 "Disk/Hats/Hat 1.wav", "Disk/Hats/Hat 2.wav", "Disk/Perc/Clap.wav"}) {
            dir.makeDir(QFileInfo(QString::fromLatin1(name)).path());
            writeSineWav(dir.filePath(QString::fromLatin1(name)), 0.2);
        }
        const QString disk = dir.filePath("Disk");
        roots = {disk};
        switch (shape) {
        case Shape::rootInShare:
            share = std::make_unique<WatchedMount>(dir.makeDir("Mount"), dir.filePath("Source"));
            shareFolder = shareRoot = dir.filePath("Mount/Pack");
            roots.append(shareRoot);
            openToShare = {"Pack"};
            break;
        case Shape::linkInRoot:
            share = std::make_unique<WatchedMount>(dir.makeDir("Mount"), dir.filePath("Source"));
            QFile::link(dir.filePath("Mount/Pack"), dir.filePath("Disk/NAS"));
            shareFolder = dir.filePath("Disk/NAS");
            openToShare = {"Disk", "NAS"};
            break;
        case Shape::rootIsLink:
            share = std::make_unique<WatchedMount>(dir.makeDir("Mount"), dir.filePath("Source"));
            dir.makeDir("Home");
            QFile::link(dir.filePath("Mount/Pack"), dir.filePath("Home/Pack"));
            shareFolder = shareRoot = dir.filePath("Home/Pack");
            roots.append(shareRoot);
            openToShare = {"Pack"};
            break;
        case Shape::mountedInRoot:
            share = std::make_unique<WatchedMount>(dir.makeDir("Disk/Mounted"), dir.filePath("Source/Pack"));
            shareFolder = dir.filePath("Disk/Mounted");
            openToShare = {"Disk", "Mounted"};
            break;
        }
        QObject::connect(&sampler, &QTimer::timeout, [this] { sample(); });
        watchdog = std::thread([this] {
            while (!ending) {
                std::this_thread::sleep_for(100ms);
                const qint64 last = beat.load();
                if (last && QDateTime::currentMSecsSinceEpoch() - last > 15000 && !windowHeld) {
                    windowHeld = true;
                    share->setState(WatchedMount::State::answering);
                }
            }
        });
    }
    ~ShareWindow()
    {
        // Whatever the share holds is answered, so that what waits on it ends.
        share->setState(WatchedMount::State::answering);
        sampler.stop();
        window.reset();
        content = nullptr;
        browser = nullptr;
        if (index)
            index->waitForStoreJobs();
        FileThreads::pool().waitForDone();
        ending = true;
        watchdog.join();
    }

    bool mounted() const { return share->mounted(); }

    // The roots are added, and the share put in its state, before the window's thread is
    // watched: from there on, the index, the window and everything after.
    void start(WatchedMount::State shareState)
    {
        for (const QString &root : std::as_const(roots))
            ASSERT_TRUE(settings.addRoot(root, 0)) << root.toStdString();
        share->setState(shareState, slowAnswer);
        share->watchThisThread();
        beat = QDateTime::currentMSecsSinceEpoch();
        sampler.start(20);
        syncSettings.setUseCacheFirstLaunch(true);
        open();
    }
    void open()
    {
        index = std::make_unique<LibraryIndexManager>(std::make_unique<CacheIndexStore>(dir.filePath("SearchIndex.json")),
                                                      syncSettings, missing);
        // As the application does: a root that stops or starts answering again is checked.
        QObject::connect(&settings, &UserSettings::rootAnsweredAgain, index.get(),
                         [this] { index->runLibraryChecks(settings); });
        QObject::connect(&settings, &UserSettings::rootStoppedAnswering, index.get(),
                         [this] { index->runLibraryChecks(settings); });
        content = new ContentView(settings, missing, popUps, hidden, *index);
        window = std::make_unique<MainWindow>(content);
        window->resize(500, 800);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        browser = content->findChild<BrowserView *>();
        ASSERT_TRUE(browser);
    }
    // The application quits, its index saved.
    void quit()
    {
        browser = nullptr;
        content = nullptr;
        window.reset();
        EXPECT_TRUE(index->shutDown());
        index.reset();
    }
    bool indexReady() const { return index->hasData() && !index->isInitializing(); }

    // The user comes back to the window: as the application does then, the roots are looked at
    // again and the index picks up what changed.
    void returnToWindow()
    {
        settings.lookAgainAtRoots();
        index->quickRefresh(settings);
    }

    TreeListView *list() const { return browser->sections().list(0); }
    std::optional<TreeRow> row(const QString &name) const
    {
        return shownRow(list()->rows(), name);
    }
    bool waitForRow(const QString &name, int ms = deadlineMs) const
    {
        return QTest::qWaitFor([&] { return row(name).has_value(); }, ms);
    }
    void tap(const QString &name)
    {
        if (const std::optional<TreeRow> found = row(name))
            emit list()->nodeTapped(found->node, false, false, false);
        else
            ADD_FAILURE() << "no row " << name.toStdString();
    }
    // Opens a folder row unless it is open.
    void open(const QString &name)
    {
        if (const std::optional<TreeRow> found = row(name); found && !found->isExpanded)
            tap(name);
    }
    void key(Qt::Key key, const QString &text = {})
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(browser, &press);
    }

    WaveformView *waveform() const { return content->findChild<WaveformView *>(); }
    bool notAnsweringShown() const
    {
        const QList<PreviewLoadingIndicator *> indicators = content->findChildren<PreviewLoadingIndicator *>();
        return std::any_of(indicators.begin(), indicators.end(), [](const PreviewLoadingIndicator *indicator) {
            return indicator->isVisible() && indicator->message() == PreviewLoadingIndicator::notAnsweringText;
        });
    }
    // The file is chosen, open, and its waveform drawn.
    bool previewed(const QString &path)
    {
        AudioPlayerManager &player = browser->player();
        const WaveformView *picture = waveform();
        return player.currentFile().path() == path && !player.isOpening() && picture && picture->hasImage()
            && !picture->isRendering();
    }
    // A root of the share shows as unreachable: the card's issue is queued and the root's row
    // is drawn missing.
    bool shareRootUnreachable() const
    {
        if (shareRoot.isEmpty())
            return false;
        const QList<SyncIssue> &queue = missing.promptQueue();
        const bool queued = std::any_of(queue.begin(), queue.end(), [&](const SyncIssue &issue) {
            return issue.kind == SyncIssue::Kind::unreachableDrive && issue.path == shareRoot;
        });
        const std::optional<TreeRow> root = row("Pack");
        return queued && root && root->isMissing;
    }

    // What the window and the share are at: for a failure's message.
    std::string state()
    {
        QStringList said;
        for (const QString &root : roots) {
            const RootResolver::Answer answer = settings.rootAnswer(root.toUtf8());
            said << QStringLiteral("root %1: %2").arg(root.mid(dir.path().size() + 1)).arg(int(answer.kind));
        }
        for (const SyncIssue &issue : missing.promptQueue())
            said << QStringLiteral("issue %1 %2").arg(int(issue.kind)).arg(issue.path.mid(dir.path().size() + 1));
        for (const QString &path : missing.missingPaths())
            said << QStringLiteral("missing %1").arg(path.mid(dir.path().size() + 1));
        said << QStringLiteral("index initializing %1").arg(index && index->isInitializing());
        said << QStringLiteral("share answered %1, queued %2").arg(share->answered()).arg(share->queued());
        QStringList rows;
        if (browser) {
            for (const TreeRow &shown : list()->rows())
                rows << shown.node.name + (shown.isMissing ? QStringLiteral(" (missing)") : QString());
        }
        said << QStringLiteral("rows: ") + rows.join(u',');
        if (browser) {
            AudioPlayerManager &player = browser->player();
            const WaveformView *picture = waveform();
            said << QStringLiteral("preview %1%2%3%4")
                        .arg(player.currentFile().path().value_or(QString()).mid(dir.path().size() + 1),
                             player.isOpening() ? QStringLiteral(" opening") : QString(),
                             picture && picture->hasImage() ? QStringLiteral(" drawn") : QString(),
                             picture && picture->isRendering() ? QStringLiteral(" drawing") : QString());
            said << QStringLiteral("not answering shown %1").arg(notAnsweringShown());
        }
        return said.join(QStringLiteral("; ")).toStdString();
    }

    void sample()
    {
        beat = QDateTime::currentMSecsSinceEpoch();
        if (!browser)
            return;
        sawNotAnswering = sawNotAnswering || notAnsweringShown();
        for (const SyncIssue &issue : missing.promptQueue())
            sawUnreachable = sawUnreachable || issue.kind == SyncIssue::Kind::unreachableDrive;
        for (const TreeRow &shown : list()->rows()) {
            if (shown.kind == TreeRow::Kind::Node && shown.isMissing && !sawMissing.contains(shown.node.name))
                sawMissing.append(shown.node.name);
        }
    }
};

struct Row {
    Shape shape;
    Trouble trouble;
};

class ShareShapes : public testing::TestWithParam<Row> {};

} // namespace

// A share brought into the library by any road: the window's thread never asks it anything; a
// sample and a folder of the disk still open while the share holds every request or answers
// slowly; the share's samples say "Not answering" when it is stopped and never else; a root on
// the share shows as unreachable when it is stopped and never else, and nothing else shows
// missing.
TEST_P(ShareShapes, TheDiskWorksAndTheShareIsShownAsItIs)
{
    const Row r = GetParam();
    ShareWindow w(r.shape);
    if (!w.mounted())
        GTEST_SKIP() << "mounting needs root and /dev/fuse";
    const bool stopped = r.trouble == Trouble::stoppedAtStart || r.trouble == Trouble::stopsWhileUsed
        || r.trouble == Trouble::answersAgain;
    const QString kickA = w.shareFolder + "/Kick A.wav";
    const QString kickB = w.shareFolder + "/Kick B.wav";
    const QString kickD = w.shareFolder + "/Kick D.wav";

    w.start(WatchedMount::State::answering);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.indexReady(); }, shareDeadlineMs))
        << "the index never finished its first build: " << w.state();
    ASSERT_TRUE(w.waitForRow("Disk", shareDeadlineMs));
    if (r.trouble == Trouble::stoppedAtStart) {
        // The library was indexed by an earlier run; the share stopped before this one.
        w.quit();
        w.share->setState(WatchedMount::State::stopped);
        w.open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.indexReady(); }, shareDeadlineMs))
            << "the index never loaded: " << w.state();
        ASSERT_TRUE(w.waitForRow("Disk", shareDeadlineMs));
    }

    // The user opens the share's folder and chooses its samples, one after the other.
    if (r.trouble == Trouble::stoppedAtStart) {
        // As far as its rows can be listed; should they not be, its sample is played from a
        // hotkey kept from before.
        for (const QString &name : std::as_const(w.openToShare)) {
            if (!w.waitForRow(name))
                break;
            w.open(name);
        }
        if (w.waitForRow("Kick A.wav")) {
            w.open("Sub");
            w.tap("Kick A.wav");
            for (int i = 0; i < 3; ++i) {
                QTest::qWait(3 * WaveformView::renderDelayMs);
                w.key(Qt::Key_Down);
            }
        } else {
            // The pop-up saying its folder does not answer is closed, and the sample played from
            // the hotkey bar.
            PopUpPresenter::shared().dismiss();
            HotkeyManager::shared().assign(kickA, 2);
            HotkeyBarView *bar = w.content->findChild<HotkeyBarView *>();
            ASSERT_TRUE(bar);
            emit bar->triggered(2);
        }
    } else {
        for (const QString &name : std::as_const(w.openToShare)) {
            ASSERT_TRUE(w.waitForRow(name)) << name.toStdString();
            w.open(name);
        }
        ASSERT_TRUE(w.waitForRow("Kick B.wav"));
        if (r.trouble == Trouble::slow) {
            w.share->setState(WatchedMount::State::slow, slowAnswer);
            w.returnToWindow();
        }
        if (r.trouble == Trouble::stopsWhileUsed || r.trouble == Trouble::answersAgain)
            w.share->setState(WatchedMount::State::stopped);
        if (r.trouble == Trouble::slow) {
            // One click: each of its sample's steps waits its turn at the server.
            w.tap("Kick B.wav");
            EXPECT_TRUE(QTest::qWaitFor([&] { return w.browser->player().currentFile().path() == kickB; }, deadlineMs))
                << w.state();
        } else if (stopped) {
            // A folder of the share is opened, and its samples arrowed through, each drawn as it
            // is chosen: more reads of the share than a mount runs at once.
            w.open("Sub");
            w.tap("Kick A.wav");
            for (int i = 0; i < 3; ++i) {
                QTest::qWait(3 * WaveformView::renderDelayMs);
                w.key(Qt::Key_Down);
            }
            EXPECT_TRUE(QTest::qWaitFor([&] { return w.browser->player().currentFile().path() == kickD; }, deadlineMs))
                << w.state();
        } else {
            w.tap("Kick A.wav");
            w.key(Qt::Key_Down);
            EXPECT_TRUE(QTest::qWaitFor([&] { return w.browser->player().currentFile().path() == kickB; }, deadlineMs))
                << w.state();
        }
        if (r.trouble == Trouble::answering || r.trouble == Trouble::slow) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return w.previewed(kickB); }, shareDeadlineMs))
                << "the share's sample never previewed: " << w.state();
        }
    }
    if (stopped) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.notAnsweringShown(); }, FileReadWatch::patienceMs + shareDeadlineMs))
            << "the share's sample never said it does not answer: " << w.state();
        // The user comes back to the window after a while.
        w.returnToWindow();
        if (!w.shareRoot.isEmpty()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return w.shareRootUnreachable(); }, shareDeadlineMs))
                << "the root on the share never showed as unreachable: " << w.state();
        }
    }

    // Meanwhile a folder and a sample of the disk open.
    w.open("Disk");
    EXPECT_TRUE(w.waitForRow("Hats") && w.waitForRow("Perc")) << "the disk's root did not list: " << w.state();
    w.open("Hats");
    if (w.waitForRow("Hat 2.wav")) {
        w.tap("Hat 2.wav");
    } else {
        ADD_FAILURE() << "a folder of the disk did not list: " << w.state();
        // Its sample is played from a hotkey, to tell the preview apart.
        HotkeyManager::shared().assign(w.dir.filePath("Disk/Hats/Hat 2.wav"), 4);
        w.key(Qt::Key_5, "5");
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.previewed(w.dir.filePath("Disk/Hats/Hat 2.wav")); }, deadlineMs))
        << "a sample of the disk did not preview: " << w.state();
    w.open("Perc");
    EXPECT_TRUE(w.waitForRow("Clap.wav")) << "a folder of the disk did not list: " << w.state();

    if (r.trouble == Trouble::answersAgain) {
        w.share->setState(WatchedMount::State::answering);
        w.returnToWindow();
        if (!w.shareRoot.isEmpty()) {
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    const std::optional<TreeRow> root = w.row("Pack");
                    return !w.shareRootUnreachable() && root && !root->isMissing;
                },
                shareDeadlineMs))
                << "the root on the share still shows as unreachable: " << w.state();
        }
        w.tap("Kick B.wav");
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.previewed(kickB); }, shareDeadlineMs))
            << "the share's sample never previewed: " << w.state();
        EXPECT_FALSE(w.notAnsweringShown());
    }
    if (r.trouble == Trouble::slow) {
        // Left a while, and looked at again as the user comes back.
        QTest::qWait(2 * FileReadWatch::patienceMs);
        w.returnToWindow();
        w.tap("Kick A.wav");
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.previewed(kickA); }, shareDeadlineMs))
            << "the share's sample never previewed: " << w.state();
        QTest::qWait(2 * FileReadWatch::patienceMs);
    }

    EXPECT_EQ(w.sawNotAnswering, stopped) << "\"Not answering\" shown while the share answers, or never while it is stopped: "
                                          << w.state();
    if (w.shareRoot.isEmpty() || !stopped) {
        EXPECT_FALSE(w.sawUnreachable) << "a drive shown as unreachable while the share answers or holds no root: "
                                       << w.state();
        EXPECT_TRUE(w.sawMissing.isEmpty()) << "rows shown missing: " << w.sawMissing.join(", ").toStdString();
    } else {
        // Only the root on the share and its rows.
        for (const char *name : {"Pack", "Sub", "Kick A.wav", "Kick B.wav", "Kick C.wav", "Kick D.wav", "Snare.wav"})
            w.sawMissing.removeAll(name);
        EXPECT_TRUE(w.sawMissing.isEmpty()) << "rows of the disk shown missing: " << w.sawMissing.join(", ").toStdString();
    }
    EXPECT_FALSE(w.windowHeld) << "the window's thread was held by the share";
    EXPECT_TRUE(w.share->seen().isEmpty()) << "the window's thread asked the share: "
                                           << w.share->seen().join(", ").toStdString();
}

std::vector<Row> everyRow()
{
    std::vector<Row> rows;
    for (const Shape shape : {Shape::rootInShare, Shape::linkInRoot, Shape::rootIsLink, Shape::mountedInRoot}) {
        for (const Trouble trouble : {Trouble::answering, Trouble::stoppedAtStart, Trouble::stopsWhileUsed, Trouble::slow,
                                      Trouble::answersAgain})
            rows.push_back({shape, trouble});
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(, ShareShapes, testing::ValuesIn(everyRow()), [](const testing::TestParamInfo<Row> &info) {
    return nameOf(info.param.shape) + nameOf(info.param.trouble);
});
