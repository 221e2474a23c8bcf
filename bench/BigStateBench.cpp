// The window's thread with a big stored state: 200,000 files, 10,000 tags, 50,000 paths with
// tags of their own and 50,000 with a tempo set by the user (argument 0), or 800,000 hidden
// paths (argument 1). Each case starts its action from the event loop and runs the loop until
// the action's result is shown; a timer on the window's thread that should fire every
// millisecond measures how long the thread was held at a stretch.
//
// Cases and counters (milliseconds):
//   BM_BigStateTagEditorOpen  held_ms: the tag pop-up over one file, made and shown with the
//                             pills of its first rows and every tag's place measured
//   BM_BigStateWorkspaces     new_held_ms:    Workspaces > New from the big workspace
//                             switch_held_ms: switching back to the big workspace
//                             export_held_ms: Export of the big workspace to a file
//                             duplicate_held_ms: Workspaces > Duplicate of the big workspace
//                             popup_held_ms: a pop-up shown and dismissed
//                             (each also reported as _total_ms: from the click to the result)
//   BM_BigStateHideMode       with the 800,000 hidden paths inside the shown collection's root,
//                             whose tree is open on a pack, a kit and a folder of files not
//                             hidden, its rows rebuilt on each change as the browser's view does:
//                             hide_on_held_ms:  H pressed, hide mode turned on
//                             hide_one_held_ms: in hide mode, one file of that folder hidden
//                             hide_unhide_one_held_ms: in hide mode, the same file shown again
//                             hide_off_held_ms: H pressed again, hide mode turned off
//                             (each also reported as _total_ms: from the key to the rows shown;
//                             each half a second after the one before, as a person clicks)
// The toolbar's "H" follows the workspaces as in the window: it is told of the same changes and
// reads whether a hidden path lies inside the shown collection, whose roots here hold none of
// them (the longest answer to find).
#include "BenchApplication.h"
#include "BenchFigures.h"
#include "BigTagState.h"
#include "BrowserModels.h"
#include "WorkspaceStores.h"
#include "browser/screen/BrowserState.h"
#include "browser/tree/BrowserTree.h"
#include "browser/tree/FolderListing.h"
#include "browser/tree/TreeRowsBuilder.h"
#include "browser/tree/views/TreeListView.h"
#include "editors/TagEditPopUp.h"
#include "editors/TagGridView.h"
#include "library/index/StableFileID.h"
#include "upkeep/HiddenInsideRoots.h"
#include "workspaces/AppBackup.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <functional>
#include <optional>
#include <vector>

namespace {

using BenchFigures::Clock;
using BenchFigures::millisecondsBetween;
using BenchFigures::percentile;

using BigTagState::filePath;
using BigTagState::files;
constexpr int hiddenPaths = 800000;

// The longest stretch the window's thread went without running its event loop, while an
// action runs from the loop until done() holds (or two minutes pass).
struct HeldFigures {
    double heldMs = 0;
    double totalMs = 0;
    bool finished = false;
};

HeldFigures measureHeld(const std::function<void()> &start, const std::function<bool()> &done)
{
    HeldFigures figures;
    QTimer watchdog;
    watchdog.setTimerType(Qt::PreciseTimer);
    watchdog.setInterval(1);
    Clock::time_point last = Clock::now();
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        figures.heldMs = std::max(figures.heldMs, millisecondsBetween(last, now));
        last = now;
    });
    watchdog.start();
    const Clock::time_point begun = Clock::now();
    QTimer::singleShot(0, [&] { start(); });
    QElapsedTimer waited;
    waited.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    while (!done() && waited.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    figures.totalMs = millisecondsBetween(begun, Clock::now());
    // The loop turn that saw the result: its own stretch counts too.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    figures.finished = done();
    return figures;
}

struct BigState : WorkspaceStores {
    QList<QUuid> tagIDs;

    explicit BigState(bool hidden)
    {
        if (hidden) {
            QVariantList paths;
            paths.reserve(hiddenPaths);
            for (int i = 0; i < hiddenPaths; ++i)
                paths.append(filePath(i));
            defaults.set(QStringLiteral("HiddenFilePaths"), paths);
            this->hidden.reloadFromDefaults();
        } else {
            tagIDs = BigTagState::store(*this);
        }
        defaults.flush();
    }
};

void BM_BigStateTagEditorOpen(benchmark::State &benchmarkState)
{
    ensureWidgetsApplication();
    BigState state(false);
    QWidget window;
    window.resize(1200, 800);
    window.show();
    // The window is on screen and drawn before the pop-up opens over it, as in the application.
    QElapsedTimer shown;
    shown.start();
    while (!window.windowHandle()->isExposed() && shown.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    window.repaint();
    std::vector<double> held;
    int round = 0;
    for (auto _ : benchmarkState) {
        TagEditPopUp *popUp = nullptr;
        const HeldFigures figures = measureHeld(
            [&] {
                popUp = new TagEditPopUp(state.settings, state.tags, state.overrides, state.popUps,
                                         {{filePath(round * 4 % files + 1)}, QStringLiteral("Loop"), false}, &window);
                popUp->show();
                popUp->repaint();
            },
            [&] {
                return popUp != nullptr && popUp->tagGrid()->pill(state.tagIDs.first()) != nullptr
                    && popUp->tagGrid()->hasMeasuredAllNames();
            });
        delete popUp;
        ++round;
        held.push_back(figures.heldMs);
        benchmarkState.SetIterationTime(figures.heldMs / 1e3);
    }
    benchmarkState.counters["held_p50_ms"] = percentile(held, 50);
    benchmarkState.counters["held_max_ms"] = percentile(held, 100);
}
BENCHMARK(BM_BigStateTagEditorOpen)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// What the toolbar does on the changes it is told of, for the colour of "H".
struct Toolbar {
    BigState &state;
    WorkspaceManager &manager;
    HiddenInsideRoots inside{state.hidden};
    bool orange = false;
    int refreshes = 0;

    Toolbar(BigState &state, WorkspaceManager &manager)
        : state(state)
        , manager(manager)
    {
        const auto refreshOn = [this](auto *sender, auto signal) {
            QObject::connect(sender, signal, &inside, [this] { refresh(); });
        };
        refreshOn(&inside, &HiddenInsideRoots::answerChanged);
        refreshOn(&state.hidden, &HiddenFileManager::modesChanged);
        refreshOn(&state.settings, &UserSettings::selectedGroupChanged);
        refreshOn(&state.settings, &UserSettings::bookmarksChanged);
        refreshOn(&state.popUps, &PopUpPresenter::configChanged);
        refreshOn(&manager, &WorkspaceManager::isLoadingChanged);
        inside.setRoots({QStringLiteral("/Samples/Pack 400"), QStringLiteral("/Loops")});
        refresh();
    }

    void refresh()
    {
        orange = inside.answer();
        ++refreshes;
    }
};

void BM_BigStateWorkspaces(benchmark::State &benchmarkState)
{
    ensureWidgetsApplication();
    BigState state(benchmarkState.range(0) == 1);
    WorkspaceManager manager(state.defaults, state.stores(), state.popUps, state.workspaces);
    Toolbar toolbar(state, manager);
    int rebuilds = 0;
    QObject::connect(&manager, &WorkspaceManager::rebuildRequested, [&] { ++rebuilds; });
    const QUuid big = manager.activeID();
    const auto loaded = [&](int wanted) {
        return [&, wanted] {
            if (rebuilds < wanted)
                return false;
            // The index would report its sync here.
            NotificationCenter::defaultCenter().post(UserSettings::pathsSyncedNotification);
            return !manager.isLoading();
        };
    };
    std::vector<double> created, switched, exported, duplicated, poppedUp, createdTotal, switchedTotal, exportedTotal,
        duplicatedTotal, poppedUpTotal;
    const QString exportPath = state.dir.filePath("export.plim");
    for (auto _ : benchmarkState) {
        const HeldFigures exporting = measureHeld(
            [&] { manager.exportLiveState(exportPath, [](bool) {}); }, [&] { return !manager.isExporting(); });
        // The copy of the big workspace becomes active; New leaves it, and the switch goes back
        // to the big workspace itself.
        std::optional<bool> copied;
        const HeldFigures duplicating = measureHeld(
            [&] { manager.duplicateWorkspace(QStringLiteral("Copy"), [&](bool done) { copied = done; }); },
            [&] { return copied.has_value(); });
        const HeldFigures creating = measureHeld([&] { manager.createWorkspace(QStringLiteral("New")); },
                                                 loaded(rebuilds + 1));
        const HeldFigures switching = measureHeld([&] { manager.switchTo(big); }, loaded(rebuilds + 1));
        bool dismissed = false;
        const HeldFigures poppingUp = measureHeld(
            [&] {
                AppPopUpConfig config;
                config.title = QStringLiteral("Notice");
                state.popUps.setConfig(config);
                QTimer::singleShot(0, [&] {
                    state.popUps.dismiss();
                    dismissed = true;
                });
            },
            [&] { return dismissed && !state.popUps.isShowing(); });
        if (!creating.finished || !switching.finished || !exporting.finished || !duplicating.finished
            || !poppingUp.finished || !copied.value_or(false) || manager.activeID() != big) {
            benchmarkState.SkipWithError("a workspace action did not finish");
            return;
        }
        created.push_back(creating.heldMs);
        switched.push_back(switching.heldMs);
        exported.push_back(exporting.heldMs);
        duplicated.push_back(duplicating.heldMs);
        poppedUp.push_back(poppingUp.heldMs);
        poppedUpTotal.push_back(poppingUp.totalMs);
        createdTotal.push_back(creating.totalMs);
        switchedTotal.push_back(switching.totalMs);
        exportedTotal.push_back(exporting.totalMs);
        duplicatedTotal.push_back(duplicating.totalMs);
        benchmarkState.SetIterationTime(
            std::max({creating.heldMs, switching.heldMs, exporting.heldMs, duplicating.heldMs, poppingUp.heldMs}) / 1e3);
    }
    benchmarkState.counters["new_held_ms"] = percentile(created, 50);
    benchmarkState.counters["switch_held_ms"] = percentile(switched, 50);
    benchmarkState.counters["export_held_ms"] = percentile(exported, 50);
    benchmarkState.counters["duplicate_held_ms"] = percentile(duplicated, 50);
    benchmarkState.counters["popup_held_ms"] = percentile(poppedUp, 50);
    benchmarkState.counters["new_total_ms"] = percentile(createdTotal, 50);
    benchmarkState.counters["switch_total_ms"] = percentile(switchedTotal, 50);
    benchmarkState.counters["export_total_ms"] = percentile(exportedTotal, 50);
    benchmarkState.counters["duplicate_total_ms"] = percentile(duplicatedTotal, 50);
    benchmarkState.counters["popup_total_ms"] = percentile(poppedUpTotal, 50);
}
BENCHMARK(BM_BigStateWorkspaces)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// An index with nothing to answer: the tree below is given to the state as loaded.
struct NoIndex : BrowserIndexQueries {
    QList<FileInfo> filesInFolder(const QString &, const ListingOptions &) const override { return {}; }
    CollectionRows collectionRows(const CollectionQuery &, const QUuid &, MetadataInheritance &, std::stop_token) const override
    {
        return {};
    }
};

LightweightNode fileRow(const QString &path)
{
    FileInfo info;
    info.path = path;
    info.name = path.section(u'/', -1);
    info.id = stableFileID(path);
    return LightweightNode::file(info);
}

// The browser screen of one collection whose root "/Samples" holds the 800,000 hidden files
// (400 packs of 100 kits of 20 loops) and a folder "Extra" of 20 files that are not hidden. The
// root, the first pack, its first kit and Extra are open. The rows are rebuilt and handed to a
// tree view on the event loop's next turn after each change, as the browser's view does, and
// the toolbar's check of hidden paths inside the collection follows the hidden paths.
struct HideScreen : BrowserModels {
    std::unique_ptr<BrowserState> state;
    std::unique_ptr<BrowserTree> tree;
    std::unique_ptr<HiddenInsideRoots> inside;
    TreeListView view{settings};
    QTimer rowsTimer;
    int builds = 0;
    bool rowsInHideMode = false;
    size_t rowCount = 0;
    QList<LightweightNode> extraFiles;

    HideScreen()
    {
        QVariantList paths;
        paths.reserve(hiddenPaths);
        for (int i = 0; i < hiddenPaths; ++i)
            paths.append(filePath(i));
        defaults.set(QStringLiteral("HiddenFilePaths"), paths);
        hidden.reloadFromDefaults();
        defaults.flush();

        const QUuid group = QUuid::createUuid();
        settings.setBookmarks({BookmarkGroup{group, QStringLiteral("Samples"), {}, QStringLiteral("EF5356")}});
        settings.setSelectedGroup(0);
        state = std::make_unique<BrowserState>(services(std::make_shared<NoIndex>()));
        tree = std::make_unique<BrowserTree>(*state);
        TreeState &treeState = state->tree();
        const LightweightNode root = FolderListing::folderNode(QStringLiteral("/Samples"));
        treeState.setRootNodes({root});
        QList<LightweightNode> packs;
        for (int pack = 0; pack < hiddenPaths / 2000; ++pack)
            packs.append(FolderListing::folderNode(QStringLiteral("/Samples/Pack %1").arg(pack)));
        const LightweightNode extra = FolderListing::folderNode(QStringLiteral("/Samples/Extra"));
        packs.prepend(extra);
        treeState.setChildren(root.id, packs);
        QList<LightweightNode> kits;
        for (int kit = 0; kit < 100; ++kit)
            kits.append(FolderListing::folderNode(QStringLiteral("/Samples/Pack 0/Kit %1").arg(kit)));
        treeState.setChildren(packs.at(1).id, kits);
        QList<LightweightNode> loops;
        for (int i = 0; i < 20; ++i)
            loops.append(fileRow(filePath(i)));
        treeState.setChildren(kits.first().id, loops);
        for (int i = 0; i < 20; ++i)
            extraFiles.append(fileRow(QStringLiteral("/Samples/Extra/One %1.wav").arg(i)));
        treeState.setChildren(extra.id, extraFiles);
        for (const QUuid &id : {root.id, extra.id, packs.at(1).id, kits.first().id})
            treeState.setExpanded(id, true);

        inside = std::make_unique<HiddenInsideRoots>(hidden);
        inside->setRoots({root.path});

        view.resize(320, 800);
        view.show();
        rowsTimer.setSingleShot(true);
        rowsTimer.setInterval(0);
        QObject::connect(&rowsTimer, &QTimer::timeout, [this] { refreshRows(); });
        const auto schedule = [this] {
            if (!rowsTimer.isActive())
                rowsTimer.start();
        };
        QObject::connect(state.get(), &BrowserState::changed, schedule);
        for (auto signal : {&HiddenFileManager::hiddenPathsChanged, &HiddenFileManager::skippedPathsChanged,
                            &HiddenFileManager::nestedSkipExemptPathsChanged, &HiddenFileManager::modesChanged})
            QObject::connect(&hidden, signal, schedule);
        refreshRows();
    }

    void refreshRows()
    {
        TreeRows rows = TreeRowsBuilder::build(TreeRowsInput::live(*state));
        rowCount = rows.rows.size();
        rowsInHideMode = rowCount > 0 && rows.rows.front().isHideMode;
        view.setRows(std::move(rows));
        ++builds;
    }

    // Half a second of the event loop, as between a person's clicks: the work a change leaves
    // to other threads (the settings' writer, the hidden files' worker) goes on meanwhile.
    static void pause()
    {
        QElapsedTimer paused;
        paused.start();
        while (paused.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }

    // The rows of the change are shown and nothing waits to follow it.
    bool shown(int buildsBefore) const
    {
        return builds > buildsBefore && !rowsTimer.isActive() && inside->isCurrent();
    }
};

void BM_BigStateHideMode(benchmark::State &benchmarkState)
{
    ensureWidgetsApplication();
    HideScreen screen;
    if (screen.rowCount == 0) {
        benchmarkState.SkipWithError("the tree has no rows");
        return;
    }
    std::vector<double> on, one, unhideOne, off, onTotal, oneTotal, unhideOneTotal, offTotal;
    int round = 0;
    for (auto _ : benchmarkState) {
        const LightweightNode &file = screen.extraFiles.at(round++ % screen.extraFiles.size());
        screen.pause();
        int before = screen.builds;
        const HeldFigures turningOn = measureHeld([&] { screen.hidden.toggleHideMode(); },
                                                  [&] { return screen.shown(before) && screen.rowsInHideMode; });
        screen.pause();
        before = screen.builds;
        const HeldFigures hiding = measureHeld([&] { screen.tree->toggleHidden(file, false); },
                                               [&] { return screen.shown(before) && screen.hidden.hiddenPaths().contains(file.path); });
        screen.pause();
        before = screen.builds;
        const HeldFigures unhiding = measureHeld([&] { screen.tree->toggleHidden(file, false); },
                                                 [&] { return screen.shown(before) && !screen.hidden.hiddenPaths().contains(file.path); });
        screen.pause();
        before = screen.builds;
        const HeldFigures turningOff = measureHeld([&] { screen.hidden.toggleHideMode(); },
                                                   [&] { return screen.shown(before) && !screen.rowsInHideMode; });
        if (!turningOn.finished || !hiding.finished || !unhiding.finished || !turningOff.finished) {
            benchmarkState.SkipWithError("a hide mode action did not finish");
            return;
        }
        on.push_back(turningOn.heldMs);
        one.push_back(hiding.heldMs);
        unhideOne.push_back(unhiding.heldMs);
        off.push_back(turningOff.heldMs);
        onTotal.push_back(turningOn.totalMs);
        oneTotal.push_back(hiding.totalMs);
        unhideOneTotal.push_back(unhiding.totalMs);
        offTotal.push_back(turningOff.totalMs);
        benchmarkState.SetIterationTime(
            std::max({turningOn.heldMs, hiding.heldMs, unhiding.heldMs, turningOff.heldMs}) / 1e3);
    }
    benchmarkState.counters["hide_on_held_ms"] = percentile(on, 50);
    benchmarkState.counters["hide_one_held_ms"] = percentile(one, 50);
    benchmarkState.counters["hide_unhide_one_held_ms"] = percentile(unhideOne, 50);
    benchmarkState.counters["hide_off_held_ms"] = percentile(off, 50);
    benchmarkState.counters["hide_on_total_ms"] = percentile(onTotal, 50);
    benchmarkState.counters["hide_one_total_ms"] = percentile(oneTotal, 50);
    benchmarkState.counters["hide_unhide_one_total_ms"] = percentile(unhideOneTotal, 50);
    benchmarkState.counters["hide_off_total_ms"] = percentile(offTotal, 50);
}
BENCHMARK(BM_BigStateHideMode)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
