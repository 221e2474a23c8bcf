// The browser tree on one folder of 10,000 small WAV files on disk, indexed by a real store
// (CacheIndexStore behind StoreIndexQueries), the folder being the collection's only root.
//
// BM_BrowserTreeExpand: a tap's expansion from BrowserTree::loadChildren(id, true) until the full
// list is applied (the listing runs on the shared pool, the Qt event loop delivers both batches)
// and TreeRowsBuilder::build has turned the state into rows, then TreeListView::setRows on an
// offscreen view. Each iteration starts with the folder's children dropped, as for a folder never
// opened. Beside it, in the same run, a bare opendir/readdir/closedir of the folder.
//   p50_ms, p95_ms     loadChildren to the rows built and given to the view (the figure)
//   first_batch_ms     p50 to the first batch (at most 50 rows) applied
//   applied_ms         p50 to the full list applied
//   build_ms           p50 of TreeRowsInput::live and TreeRowsBuilder::build alone
//   view_ms            p50 of TreeListView::setRows alone (absent when the binary's application
//                      object was made by another benchmark without widgets)
//   readdir_ms         p50 of the bare readdir of the folder
//   x_readdir          p50_ms / readdir_ms
//   rows               rows built
//
// BM_BrowserTreeMotionFrame: the frames of a click's motion on the opened folder's row, closing
// and opening it in turn, each motion stepped by 16 ms on the list's clock (offscreen, 320 x 800).
//   p50_ms, p95_ms     one frame: the motion's step and the list's paint
//   rows_per_frame     the most rows one frame painted
//
// BM_BrowserTreeSelectAll: Ctrl+A through BrowserTree::handleKeyDown over the expanded folder
// (the root row and its 10,000 files), from a selection of one file.
//   p50_ms, selected
#include "BrowserModels.h"
#include "browser/screen/BrowserState.h"
#include "browser/tree/BrowserTree.h"
#include "library/store/CacheIndexStore.h"
#include "platform/Defaults.h"
#include "GeneratedLibrary.h"
#include "upkeep/HiddenFileManager.h"
#include "library/annotations/MetadataOverrideStore.h"
#include "upkeep/MissingFileTracker.h"
#include "ui/OverlayStatus.h"
#include "settings/SyncSettings.h"
#include "library/annotations/TagStore.h"
#include "browser/tree/views/TreeListView.h"
#include "browser/tree/TreeRowsBuilder.h"
#include "settings/UserSettings.h"
#include "WAVBytes.h"

#include "BenchApplication.h"
#include "BenchFigures.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using BenchFigures::Clock;
using BenchFigures::millisecondsBetween;
using BenchFigures::percentile;

constexpr qsizetype folderFiles = 10000;
const QUuid group = QUuid::fromString(QStringLiteral("6F2A1D3B-8E47-4C59-A0B2-5D9C7E3F1A24"));

// A pack's flat folder of one-shots with names as packs spell them, every file a bare WAV.
// Written once beside the generated libraries (aside, then renamed when complete) and reused.
QString ensureFlatFolder(qsizetype files)
{
    const QString base = GeneratedLibrary::defaultBase();
    const QString root = QStringLiteral("%1/flat-%2-v1").arg(base).arg(files);
    if (QFileInfo(root).isDir())
        return root;
    const QString partial = root + QStringLiteral(".partial");
    QDir(partial).removeRecursively();
    if (!QDir().mkpath(partial))
        return {};
    std::fprintf(stderr, "Writing a folder of %lld files to %s ...\n", qint64(files), qPrintable(root));
    using namespace WAVBytes;
    const QByteArray bytes = wav({fmt(88200), data(64)});
    const char *const instruments[] = {"Kick", "Snare", "Hat", "Clap", "Perc", "Tom", "Rim", "Crash"};
    const char *const descriptors[] = {"808", "Dry", "Punchy", "Room", "Tight", "Vinyl", "Wide", "Dusty", "Tape"};
    std::mt19937 engine(20240611);
    for (qsizetype i = 0; i < files; ++i) {
        const QString name = QStringLiteral("%1 %2 %3.wav")
                                 .arg(QString::fromLatin1(instruments[engine() % std::size(instruments)]),
                                      QString::fromLatin1(descriptors[engine() % std::size(descriptors)]))
                                 .arg(i + 1);
        const int fd = ::open(QFile::encodeName(partial + u'/' + name).constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        const bool written = fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size());
        if (fd < 0 || ::close(fd) != 0 || !written) {
            QDir(partial).removeRecursively();
            return {};
        }
    }
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(root).constData()) != 0) {
        QDir(partial).removeRecursively();
        return {};
    }
    return root;
}

// The folder and its index, made once for the run.
struct IndexedFolder {
    QString root;
    QTemporaryDir cacheFolder;
    std::unique_ptr<CacheIndexStore> store;

    static const IndexedFolder *shared()
    {
        static const std::unique_ptr<IndexedFolder> folder = [] {
            auto made = std::make_unique<IndexedFolder>();
            made->root = ensureFlatFolder(folderFiles);
            if (made->root.isEmpty())
                return std::unique_ptr<IndexedFolder>();
            made->store = std::make_unique<CacheIndexStore>(made->cacheFolder.filePath(QStringLiteral("SearchIndex.json")));
            made->store->buildIndex({{group, {QUrl::fromLocalFile(made->root)}, {}}});
            return made;
        }();
        return folder.get();
    }
};

// A browser screen's state over private settings with one collection whose only root is the
// folder, and its tree listing on the shared pool as in the application.
struct TreeScreen : BrowserModels {
    std::unique_ptr<BrowserState> state;
    std::unique_ptr<BrowserTree> tree;
    LightweightNode root;

    explicit TreeScreen(const IndexedFolder &indexed)
    {
        settings.setBookmarks({BookmarkGroup{group, QStringLiteral("Pack"), {}, QStringLiteral("EF5356")}});
        settings.setSelectedGroup(0);
        state = std::make_unique<BrowserState>(services(std::make_shared<StoreIndexQueries>(*indexed.store)));
        tree = std::make_unique<BrowserTree>(*state);
        root = FolderListing::folderNode(indexed.root);
        state->tree().setRootNodes({root});
    }

    // Runs the event loop until the tree has no load pending, or a minute has passed; calls
    // onBatch after each batch is applied. False on timeout.
    bool runUntilLoaded(const std::function<void()> &onBatch)
    {
        QEventLoop loop;
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        const QMetaObject::Connection applied =
            QObject::connect(tree.get(), &BrowserTree::childrenApplied, &loop, [&](const QUuid &) {
                onBatch();
                if (!tree->hasPendingLoads())
                    loop.quit();
            });
        timeout.start(60000);
        if (tree->hasPendingLoads())
            loop.exec();
        QObject::disconnect(applied);
        return !tree->hasPendingLoads();
    }

    // Opens the root with its full list, as after a tap and the load.
    bool expandRoot()
    {
        tree->loadChildren(root.id, true);
        return runUntilLoaded([] {});
    }
};

// Entries of the folder by a bare readdir, "." and ".." included.
qsizetype readdirCount(const QByteArray &path)
{
    DIR *dir = ::opendir(path.constData());
    if (!dir)
        return -1;
    qsizetype count = 0;
    while (const dirent *entry = ::readdir(dir)) {
        benchmark::DoNotOptimize(entry->d_type);
        ++count;
    }
    ::closedir(dir);
    return count;
}

void BM_BrowserTreeExpand(benchmark::State &benchmarkState)
{
    const bool widgets = ensureWidgetsApplication();
    const IndexedFolder *indexed = IndexedFolder::shared();
    if (!indexed) {
        benchmarkState.SkipWithError("could not write the folder");
        return;
    }
    TreeScreen screen(*indexed);
    BrowserState &state = *screen.state;
    std::unique_ptr<TreeListView> view;
    if (widgets) {
        view = std::make_unique<TreeListView>(screen.settings);
        view->resize(320, 800);
        view->show();
    }
    const QByteArray nativeRoot = QFile::encodeName(indexed->root);

    std::vector<double> totals, firstBatches, applies, builds, views, readdirs;
    size_t rows = 0;
    for (auto _ : benchmarkState) {
        // A folder never opened, an empty view.
        state.tree().removeChildren(screen.root.id);
        state.tree().setExpanded(screen.root.id, false);
        // Nor does the collection's saved state still hold the last iteration's list: the first
        // batch's save would free its rows on the window's thread, which a first opening never does.
        state.saveGroupState();
        if (view)
            view->setRows(TreeRowsBuilder::build(TreeRowsInput::live(state)));

        Clock::time_point firstBatch{};
        const Clock::time_point start = Clock::now();
        screen.tree->loadChildren(screen.root.id, true);
        const bool loaded = screen.runUntilLoaded([&] {
            if (firstBatch == Clock::time_point{})
                firstBatch = Clock::now();
        });
        const Clock::time_point applied = Clock::now();
        if (!loaded || state.tree().nodeChildren().value(screen.root.id).size() != folderFiles) {
            benchmarkState.SkipWithError("the folder's full list was not applied");
            return;
        }
        TreeRows built = TreeRowsBuilder::build(TreeRowsInput::live(state));
        const Clock::time_point builtAt = Clock::now();
        rows = built.rows.size();
        if (view)
            view->setRows(std::move(built));
        const Clock::time_point end = Clock::now();

        const double total = millisecondsBetween(start, end);
        totals.push_back(total);
        firstBatches.push_back(millisecondsBetween(start, firstBatch));
        applies.push_back(millisecondsBetween(start, applied));
        builds.push_back(millisecondsBetween(applied, builtAt));
        views.push_back(millisecondsBetween(builtAt, end));
        benchmarkState.SetIterationTime(total / 1e3);

        const Clock::time_point readdirStart = Clock::now();
        benchmark::DoNotOptimize(readdirCount(nativeRoot));
        readdirs.push_back(millisecondsBetween(readdirStart, Clock::now()));
    }
    benchmarkState.counters["rows"] = double(rows);
    benchmarkState.counters["p50_ms"] = percentile(totals, 50);
    benchmarkState.counters["p95_ms"] = percentile(totals, 95);
    benchmarkState.counters["first_batch_ms"] = percentile(firstBatches, 50);
    benchmarkState.counters["applied_ms"] = percentile(applies, 50);
    benchmarkState.counters["build_ms"] = percentile(builds, 50);
    if (view)
        benchmarkState.counters["view_ms"] = percentile(views, 50);
    benchmarkState.counters["readdir_ms"] = percentile(readdirs, 50);
    benchmarkState.counters["x_readdir"] = percentile(totals, 50) / percentile(readdirs, 50);
}

// A screen over the shared folder with its root opened; none (the run marked skipped) when
// the folder could not be written or did not load.
std::unique_ptr<TreeScreen> openedScreen(benchmark::State &benchmarkState)
{
    if (!ensureWidgetsApplication()) {
        benchmarkState.SkipWithError("needs an application object with widgets");
        return nullptr;
    }
    const IndexedFolder *indexed = IndexedFolder::shared();
    if (!indexed) {
        benchmarkState.SkipWithError("could not write the folder");
        return nullptr;
    }
    auto screen = std::make_unique<TreeScreen>(*indexed);
    if (!screen->expandRoot()) {
        benchmarkState.SkipWithError("the folder did not load");
        return nullptr;
    }
    return screen;
}

void BM_BrowserTreeSelectAll(benchmark::State &benchmarkState)
{
    const std::unique_ptr<TreeScreen> opened = openedScreen(benchmarkState);
    if (!opened)
        return;
    TreeScreen &screen = *opened;
    BrowserState &state = *screen.state;
    const LightweightNode first = state.tree().nodeChildren().value(screen.root.id).constFirst();

    std::vector<double> samples;
    qsizetype selected = 0;
    for (auto _ : benchmarkState) {
        state.clearSelection();
        state.tree().setSelectedNodeId(first.id);

        const Clock::time_point start = Clock::now();
        screen.tree->handleKeyDown(Qt::Key_A, Qt::ControlModifier);
        const double elapsed = millisecondsBetween(start, Clock::now());
        samples.push_back(elapsed);
        benchmarkState.SetIterationTime(elapsed / 1e3);
        selected = state.tree().selectedNodeIds().size();
    }
    if (selected != folderFiles + 1) {
        benchmarkState.SkipWithError("select-all missed rows");
        return;
    }
    benchmarkState.counters["selected"] = double(selected);
    benchmarkState.counters["p50_ms"] = percentile(samples, 50);
}

void BM_BrowserTreeMotionFrame(benchmark::State &benchmarkState)
{
    const std::unique_ptr<TreeScreen> opened = openedScreen(benchmarkState);
    if (!opened)
        return;
    TreeScreen &screen = *opened;
    BrowserState &state = *screen.state;
    qint64 now = 0;
    TreeListView view(screen.settings);
    view.setMotionClock([&now] { return now; });
    view.resize(320, 800);
    view.show();
    for (int i = 0; i < 100 && !(view.windowHandle() && view.windowHandle()->isExposed()); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QObject::connect(screen.tree.get(), &BrowserTree::expansionAnimated, &view, &TreeListView::animateExpansion);
    auto draw = [&] { view.setRows(TreeRowsBuilder::build(TreeRowsInput::live(state))); };
    draw();

    std::vector<double> samples;
    int rowsPerFrame = 0;
    for (auto _ : benchmarkState) {
        if (!view.isMoving()) {
            screen.tree->handleNodeTap(screen.root, false, false, false);
            draw();
        }
        now += 16;
        const Clock::time_point start = Clock::now();
        view.advanceMotion();
        view.viewport()->repaint();
        const double elapsed = millisecondsBetween(start, Clock::now());
        samples.push_back(elapsed);
        benchmarkState.SetIterationTime(elapsed / 1e3);
        rowsPerFrame = std::max(rowsPerFrame, view.rowsPaintedInLastPaint());
    }
    benchmarkState.counters["p50_ms"] = percentile(samples, 50);
    benchmarkState.counters["p95_ms"] = percentile(samples, 95);
    benchmarkState.counters["rows_per_frame"] = double(rowsPerFrame);
}

BENCHMARK(BM_BrowserTreeExpand)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrowserTreeMotionFrame)->Iterations(64)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrowserTreeSelectAll)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
