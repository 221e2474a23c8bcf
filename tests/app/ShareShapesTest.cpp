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
#include "library/annotations/MetadataOverrideStore.h"
#include "library/annotations/TagStore.h"
#include "library/store/CacheIndexStore.h"
#include "platform/Defaults.h"
#include "platform/FileReads.h"
#include "platform/FileThreads.h"
#include "settings/SyncSettings.h"
#include "settings/UserSettings.h"
#include "ui/PopUpPresenter.h"
#include "upkeep/HiddenFileManager.h"
#include "upkeep/MissingFileTracker.h"
#include "workspaces/WorkspaceManager.h"

#include "CapturedConsole.h"
#include "ShownRows.h"
#include "SineWav.h"
#include "TempDir.h"
#include "WatchedMount.h"
#include "WindowActions.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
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

// The milliseconds left until the deadline, for a wait bounded by it.
int left(const QDeadlineTimer &until)
{
    return int(std::max<qint64>(0, until.remainingTime()));
}

// The whole window over a library of a disk (a root "Disk" with "Hats/Hat 1.wav", "Hats/Hat 2.wav"
// and "Perc/Clap.wav") and a share ("Pack" with "Kick A.wav" to "Kick D.wav", "Sub/Snare.wav" and
// "Sub/Deep/Tom.wav") brought in by one of the shapes. The share notes what the window's thread
// asks of it. What the window shows is sampled all along, so that a state shown for a moment only
// is seen too.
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
    // The index's clock runs this far ahead, so that a quick refresh is not held back by the
    // one before.
    qint64 clockAheadSecs = 0;
    ContentView *content = nullptr;
    std::unique_ptr<MainWindow> window;
    BrowserView *browser = nullptr;
    std::unique_ptr<WorkspaceManager> workspaces;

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
    // The folders a "Not answering" pop-up named.
    QStringList sawFolderNotAnswering;
    // How long a stopped share's sample took to say "Not answering", when that was measured.
    std::string notAnsweringAfter;
    // What the index said left it or came into it.
    QStringList removedPaths;
    QStringList addedPaths;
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
                                 "Source/Pack/Kick D.wav", "Source/Pack/Sub/Snare.wav", "Source/Pack/Sub/Deep/Tom.wav",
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
        workspaces.reset();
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
                                                      syncSettings, missing, [this] {
                                                          return QDateTime::currentDateTime().addSecs(clockAheadSecs);
                                                      });
        QObject::connect(index.get(), &LibraryIndexManager::libraryChanged,
                         [this](const QStringList &removed, const QStringList &added, bool) {
                             removedPaths += removed;
                             addedPaths += added;
                         });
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
        workspaces.reset();
        browser = nullptr;
        content = nullptr;
        window.reset();
        EXPECT_TRUE(index->shutDown());
        index.reset();
    }
    bool indexReady() const { return index->hasData() && !index->isInitializing(); }

    // The user comes back to the window: as the application does then, the roots are looked at
    // again and the index picks up what changed. Returns whether the quick refresh ran.
    bool returnToWindow()
    {
        settings.lookAgainAtRoots();
        clockAheadSecs += LibraryIndexManager::quickRefreshMinInterval;
        return index->quickRefresh(settings);
    }

    // The workspaces, wired as the application wires them; the live state is "Workspace 1".
    WorkspaceManager &workspaceManager()
    {
        if (!workspaces) {
            workspaces = std::make_unique<WorkspaceManager>(
                defaults,
                WorkspaceManager::Stores{settings, syncSettings, hidden, MetadataOverrideStore::shared(), TagStore::shared(),
                                         HotkeyManager::shared(), missing},
                popUps, dir.filePath("Workspaces"));
            wireWorkspaces(*workspaces, *index, settings, *content);
        }
        return *workspaces;
    }

    // Whether the path is the share's or below it, by whichever road the library reaches it.
    bool inShare(const QString &path) const
    {
        for (const QString &top : {shareFolder, dir.filePath("Mount"), dir.filePath("Source")}) {
            if (path == top || path.startsWith(top + u'/'))
                return true;
        }
        return false;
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
    // Opens the folders, in order, until the child row shows, as the user does: a folder shown
    // closed with nothing under way is clicked (again, should a reload of the tree have closed it
    // or dropped the click). A look under way is never clicked again.
    bool openUntil(const QStringList &folders, const QString &child, int ms)
    {
        return QTest::qWaitFor(
            [&] {
                if (row(child))
                    return true;
                for (const QString &folder : folders) {
                    const std::optional<TreeRow> found = row(folder);
                    if (!found || browser->tree().isLoadPending(found->node.id))
                        return false;
                    if (!found->isExpanded) {
                        tap(folder);
                        return false;
                    }
                }
                return false;
            },
            ms);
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
            const QHash<QUuid, LightweightNode> known = browser->tree().nodeIndexByID();
            for (const TreeRow &shown : list()->rows())
                rows << shown.node.name + (shown.isMissing ? QStringLiteral(" (missing)") : QString())
                        + (shown.isExpanded ? QStringLiteral(" (open)") : QString())
                        + (browser->tree().isLoadPending(shown.node.id) ? QStringLiteral(" (pending)") : QString())
                        + (browser->state().tree().loadingNodes().contains(shown.node.id) ? QStringLiteral(" (loading)")
                                                                                         : QString())
                        + (known.contains(shown.node.id) ? QString() : QStringLiteral(" (not in the tree)"));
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
            const SearchResultListView &results = browser->resultsView();
            QStringList found;
            for (int i = 0; i < results.rowCount(); ++i)
                found << results.rowAt(i).node.name;
            const auto *strip = browser->findChild<SearchStripView *>();
            said << QStringLiteral("search \"%1\"%2: %3")
                        .arg(strip ? strip->field()->text() : QString(),
                             results.isVisible() ? QString() : QStringLiteral(" (results hidden)"), found.join(u','));
        }
        if (workspaces)
            said << QStringLiteral("workspace loading %1").arg(workspaces->isLoading());
        if (!notAnsweringAfter.empty())
            said << QString::fromStdString(notAnsweringAfter);
        return said.join(QStringLiteral("; ")).toStdString();
    }

    void sample()
    {
        beat = QDateTime::currentMSecsSinceEpoch();
        if (!browser)
            return;
        sawNotAnswering = sawNotAnswering || notAnsweringShown();
        for (const PopUpPresenter *presenter : {&popUps, &PopUpPresenter::shared()}) {
            if (const std::optional<AppPopUpConfig> &shown = presenter->config();
                shown && shown->title == QStringLiteral("Not answering")) {
                const QString message = shown->message.value_or(QString());
                if (!sawFolderNotAnswering.contains(message))
                    sawFolderNotAnswering.append(message);
            }
        }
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

// On a stopped share: "Kick A.wav" is chosen, then one arrow goes to "Kick B.wav" and, after that,
// ten go on and back and forth as a user arrows along, ending on "Kick D.wav". After the first
// arrow and again after the last, the sample must say "Not answering"; how long that took is said
// on standard error and in the text of any failure of the row, never judged.
void arrowOverStoppedSamples(ShareWindow &w, const Row &r)
{
    const QString kickB = w.shareFolder + "/Kick B.wav";
    w.tap("Kick A.wav");
    QTest::qWait(3 * WaveformView::renderDelayMs);
    qint64 tookMs[2] = {-1, -1};
    QString shownOn[2];
    for (const int arrows : {1, 10}) {
        // Down to "Kick B.wav"; then on to "Kick D.wav" and back and forth to it.
        for (int i = 0; i < arrows; ++i) {
            if (i > 0)
                QTest::qWait(WaveformView::renderDelayMs / 2);
            w.key(i < 2 || i % 2 == 1 ? Qt::Key_Down : Qt::Key_Up);
        }
        // After the ten, whichever sample the preview shows: the player may still be on one
        // chosen before, whose open is out, and rows shown missing may be passed over.
        QElapsedTimer since;
        since.start();
        const bool shown = QTest::qWaitFor(
            [&] {
                const std::optional<FileNode> selected = w.browser->state().tree().selectedFile();
                return w.notAnsweringShown() && (arrows > 1 || (selected && selected->path == kickB));
            },
            FileReadWatch::patienceMs + shareDeadlineMs);
        const int at = arrows == 1 ? 0 : 1;
        tookMs[at] = shown ? since.elapsed() : -1;
        const std::optional<FileNode> selected = w.browser->state().tree().selectedFile();
        shownOn[at] = QStringLiteral("preview of %1, %2 selected")
                          .arg(QFileInfo(w.browser->player().currentFile().path().value_or(QString())).fileName(),
                               QFileInfo(selected ? selected->path.value_or(QString()) : QString()).fileName());
        w.notAnsweringAfter = "\"Not answering\" shown " + std::to_string(tookMs[0]) + " ms after 1 arrow ("
            + shownOn[0].toStdString() + "), " + std::to_string(tookMs[1]) + " ms after 10 (" + shownOn[1].toStdString()
            + "); -1: never or not yet";
        EXPECT_TRUE(shown) << "the stopped share's sample never said \"Not answering\" after " << arrows
                           << " arrows: " << w.state();
    }
    std::fprintf(stderr, "%s%s: %s\n", nameOf(r.shape).c_str(), nameOf(r.trouble).c_str(), w.notAnsweringAfter.c_str());
}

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
            arrowOverStoppedSamples(w, r);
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
            arrowOverStoppedSamples(w, r);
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
        if (r.trouble == Trouble::slow) {
            // A folder of the share that was never listed is clicked: its check and its listing
            // each wait their turns at the server, and it opens. Then one of its folders is
            // expanded, as a click's listing does. Neither is ever said not to answer: the tree
            // says so on the console too, as its pop-up may wait behind another.
            CapturedConsole console;
            w.tap("Sub");
            EXPECT_TRUE(w.waitForRow("Snare.wav", shareDeadlineMs) && w.waitForRow("Deep", shareDeadlineMs))
                << "the slow share's folder never listed: " << w.state();
            if (const std::optional<TreeRow> deep = w.row("Deep"); deep && !deep->isExpanded)
                w.browser->tree().loadChildren(deep->node.id, true);
            EXPECT_TRUE(w.waitForRow("Tom.wav", shareDeadlineMs)) << "the slow share's folder never expanded: " << w.state();
            QStringList toldNotAnswering;
            for (const QString &line : console.lines()) {
                std::fprintf(stderr, "%s\n", qPrintable(line));
                if (line.startsWith(QStringLiteral("The folder ")) && line.endsWith(QStringLiteral(" does not answer")))
                    toldNotAnswering.append(line);
            }
            EXPECT_TRUE(toldNotAnswering.isEmpty()) << "the slow share's folder was said not to answer: "
                                                    << toldNotAnswering.join(", ").toStdString();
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
        for (const char *name : {"Pack", "Sub", "Deep", "Kick A.wav", "Kick B.wav", "Kick C.wav", "Kick D.wav", "Snare.wav",
                                 "Tom.wav"})
            w.sawMissing.removeAll(name);
        EXPECT_TRUE(w.sawMissing.isEmpty()) << "rows of the disk shown missing: " << w.sawMissing.join(", ").toStdString();
    }
    if (!stopped) {
        EXPECT_TRUE(w.sawFolderNotAnswering.isEmpty()) << "a folder said not to answer while the share answers: "
                                                       << w.sawFolderNotAnswering.join(", ").toStdString();
    }
    EXPECT_FALSE(w.windowHeld) << "the window's thread was held by the share";
    EXPECT_TRUE(w.share->seen().isEmpty()) << "the window's thread asked the share: "
                                           << w.share->seen().join(", ").toStdString();
}

// Whatever the share does, the library's walks never wait on it for the disk's sake: after a
// first start with no saved index, after a workspace switch, after a build cancelled, and in a
// quick refresh and a library check, the disk's part of the library is listed, searchable and
// previewable within the deadline, and what changed on the disk is found; nothing of the share is
// said to have left the library. A share that answers again comes back into it. One window goes
// through the actions; between them the share answers and the index settles, so that an action
// that hangs fails alone.
TEST_P(ShareShapes, TheDisksLibraryLivesThroughBuildsAndChecks)
{
    const Row r = GetParam();
    // Rows the application does not pass yet, each for a fault known and still open (run them
    // with PLIM_RUN_KNOWN set): with a root on a stopped share, a first start's search finds none
    // of the disk's samples and after a switch the disk's root does not open; a build over a slow
    // share ends only when the whole share is walked, and the tree lists nothing meanwhile; what a
    // build passed by is not walked again once its share answers.
    const bool rootOnShare = r.shape == Shape::rootInShare || r.shape == Shape::rootIsLink;
    const bool knownFault = (rootOnShare && (r.trouble == Trouble::stoppedAtStart || r.trouble == Trouble::stopsWhileUsed))
        || (r.shape == Shape::mountedInRoot && r.trouble == Trouble::stoppedAtStart) || r.trouble == Trouble::slow
        || r.trouble == Trouble::answersAgain;
    if (knownFault && !qEnvironmentVariableIsSet("PLIM_RUN_KNOWN"))
        GTEST_SKIP() << "a known fault of the application, not fixed yet";
    ShareWindow w(r.shape);
    if (!w.mounted())
        GTEST_SKIP() << "mounting needs root and /dev/fuse";

    // The share as the row has it for an action: for one that stops while used, once its folder
    // has been opened.
    const auto troubleBefore = [&] {
        switch (r.trouble) {
        case Trouble::answering: w.share->setState(WatchedMount::State::answering); break;
        case Trouble::slow: w.share->setState(WatchedMount::State::slow, slowAnswer); break;
        case Trouble::stopsWhileUsed:
            for (const QString &name : std::as_const(w.openToShare)) {
                if (!w.waitForRow(name))
                    break;
                w.open(name);
            }
            w.waitForRow("Kick A.wav");
            w.share->setState(WatchedMount::State::stopped);
            break;
        case Trouble::stoppedAtStart:
        case Trouble::answersAgain: w.share->setState(WatchedMount::State::stopped); break;
        }
    };
    // The disk's part of the library is listed, previewable and searchable by the deadline.
    const auto diskWorks = [&](const QDeadlineTimer &until) {
        clearSearch(*w.browser);
        if (!w.openUntil({"Disk"}, "Hats", left(until))) {
            ADD_FAILURE() << "the disk's root did not list: " << w.state();
            return;
        }
        if (!w.openUntil({"Disk", "Hats"}, "Hat 2.wav", left(until))) {
            ADD_FAILURE() << "a folder of the disk did not list: " << w.state();
            return;
        }
        w.tap("Hat 2.wav");
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.previewed(w.dir.filePath("Disk/Hats/Hat 2.wav")); }, left(until)))
            << "a sample of the disk did not preview: " << w.state();
        EXPECT_TRUE(typeSearch(*w.browser, "Hat 2", "Hat 2.wav", left(until)))
            << "a search did not find a sample of the disk: " << w.state();
        // A share that answers throughout is in the library as well, by whichever road.
        if (r.trouble == Trouble::answering) {
            EXPECT_TRUE(typeSearch(*w.browser, "Kick A", "Kick A.wav", left(until)))
                << "a search did not find a sample of the share: " << w.state();
        }
        clearSearch(*w.browser);
    };
    // A share that answers again comes back: its samples are found again. Once that failed, the
    // later actions leave it unchecked rather than wait for it again.
    bool neverCameBack = false;
    const auto shareComesBack = [&] {
        if (r.trouble != Trouble::answersAgain)
            return;
        w.share->setState(WatchedMount::State::answering);
        w.returnToWindow();
        if (neverCameBack)
            return;
        neverCameBack = !typeSearch(*w.browser, "Kick A", "Kick A.wav", shareDeadlineMs);
        EXPECT_FALSE(neverCameBack) << "the share's samples never came back into the library once it answered: "
                                    << w.state();
        clearSearch(*w.browser);
    };
    // Between actions: the share answers, and whatever still waited on it ends.
    const auto settle = [&] {
        w.share->setState(WatchedMount::State::answering);
        w.popUps.dismiss();
        PopUpPresenter::shared().dismiss();
        clearSearch(*w.browser);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w.index->isInitializing() && !w.workspaceManager().isLoading(); },
                                    shareDeadlineMs))
            << "the index never settled once the share answered: " << w.state();
    };

    {
        SCOPED_TRACE("a first start with no saved index");
        if (r.trouble == Trouble::stopsWhileUsed) {
            // The share stops while the first build is in it.
            const int before = w.share->answered();
            w.start(WatchedMount::State::slow);
            EXPECT_TRUE(QTest::qWaitFor([&] { return w.share->answered() > before; }, deadlineMs))
                << "the first build never asked the share: " << w.state();
            w.share->setState(WatchedMount::State::stopped);
        } else {
            w.start(r.trouble == Trouble::slow ? WatchedMount::State::slow
                    : r.trouble == Trouble::answering ? WatchedMount::State::answering
                                                       : WatchedMount::State::stopped);
        }
        diskWorks(QDeadlineTimer(deadlineMs));
        shareComesBack();
        settle();
    }
    WorkspaceManager &workspaces = w.workspaceManager();
    const QUuid first = workspaces.activeID();
    // Shared: the copy may end after a failed wait, as the window goes.
    const auto copied = std::make_shared<bool>(false);
    workspaces.duplicateWorkspace(QStringLiteral("Same Roots"), [copied](bool done) { *copied = done; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return *copied; }, deadlineMs)) << "no second workspace: " << w.state();
    const QUuid second = workspaces.activeID();
    ASSERT_NE(first, second);
    {
        SCOPED_TRACE("Workspaces > another workspace holding the same roots");
        troubleBefore();
        const QDeadlineTimer until(deadlineMs);
        workspaces.switchTo(first);
        EXPECT_TRUE(workspaceLoaded(workspaces, *w.content, left(until))) << "the workspace never loaded: " << w.state();
        diskWorks(until);
        shareComesBack();
        settle();
    }
    {
        SCOPED_TRACE("Cancel of a build, then a folder of the disk opened");
        troubleBefore();
        const QDeadlineTimer until(deadlineMs);
        workspaces.switchTo(second);
        // The build shows with its Cancel, unless it has ended already.
        static_cast<void>(QTest::qWaitFor(
            [&] { return w.index->canCancelSync() || (!workspaces.isLoading() && w.indexReady()); }, left(until)));
        if (w.index->isInitializing())
            emit w.list()->cancelIndexRequested();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w.index->isInitializing() && !workspaces.isLoading(); }, left(until)))
            << "the build never ended after its Cancel: " << w.state();
        EXPECT_TRUE(w.openUntil({"Disk"}, "Perc", left(until))) << "the disk's root did not list: " << w.state();
        if (w.openUntil({"Disk", "Perc"}, "Clap.wav", left(until))) {
            w.tap("Clap.wav");
            EXPECT_TRUE(QTest::qWaitFor([&] { return w.previewed(w.dir.filePath("Disk/Perc/Clap.wav")); }, left(until)))
                << "a sample of the disk did not preview: " << w.state();
        } else {
            ADD_FAILURE() << "a folder of the disk did not list: " << w.state();
        }
        shareComesBack();
        settle();
        // The library is whole again for the checks.
        w.index->rebuildIndex(w.settings, false);
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.indexReady(); }, shareDeadlineMs)) << w.state();
    }
    const auto reported = [&](const QString &gone, const QString &come) {
        return w.removedPaths.contains(w.dir.filePath(gone)) && w.addedPaths.contains(w.dir.filePath(come));
    };
    {
        SCOPED_TRACE("a quick refresh, a file of the disk deleted and one added meanwhile");
        troubleBefore();
        const QDeadlineTimer until(deadlineMs);
        ASSERT_TRUE(QFile::remove(w.dir.filePath("Disk/Hats/Hat 1.wav")));
        writeSineWav(w.dir.filePath("Disk/Perc/Rim.wav"), 0.2);
        const bool ran = w.returnToWindow();
        EXPECT_TRUE(QTest::qWaitFor([&] { return reported("Disk/Hats/Hat 1.wav", "Disk/Perc/Rim.wav"); }, left(until)))
            << "the quick refresh (" << (ran ? "ran" : "did not run") << ") did not report the disk's changes: "
            << w.state();
        shareComesBack();
        settle();
    }
    {
        SCOPED_TRACE("a library check, a file of the disk deleted and one added meanwhile");
        troubleBefore();
        const QDeadlineTimer until(deadlineMs);
        ASSERT_TRUE(QFile::remove(w.dir.filePath("Disk/Perc/Clap.wav")));
        writeSineWav(w.dir.filePath("Disk/Hats/Hat 3.wav"), 0.2);
        std::optional<bool> checked;
        const QMetaObject::Connection finished =
            QObject::connect(w.index.get(), &LibraryIndexManager::libraryCheckFinished, [&](bool delivered) { checked = delivered; });
        w.index->checkLibrary(w.settings, true, true, true);
        EXPECT_TRUE(QTest::qWaitFor([&] { return reported("Disk/Perc/Clap.wav", "Disk/Hats/Hat 3.wav"); }, left(until)))
            << "the check (" << (checked ? (*checked ? "delivered" : "dropped") : "not ended")
            << ") did not report the disk's changes: " << w.state();
        QObject::disconnect(finished);
        shareComesBack();
        settle();
    }

    QStringList shareRemoved;
    for (const QString &path : std::as_const(w.removedPaths)) {
        if (w.inShare(path))
            shareRemoved.append(path);
    }
    EXPECT_TRUE(shareRemoved.isEmpty()) << "files of the share said to have left the library: "
                                        << shareRemoved.join(", ").toStdString();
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
