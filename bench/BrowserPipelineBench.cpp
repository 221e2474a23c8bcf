// The browser's search pipeline end to end, on an index of a generated library (see
// GeneratedLibrary.h): a BrowserState is given a text or filters, the Qt event loop runs, and the
// time until the selected collection's rows are published is taken. Each iteration starts from
// cleared results, as after the user emptied the field; the user has set a key or a tempo on
// some folders (see addUserOverrides). Beside each figure, measured in the same run, the index
// store's own query for the same search: what the pipeline cannot do without.
//
// Counters:
//   p50_ms, p95_ms            from the edit to the selected collection's rows, timers included
//   beyond_p50_ms, _p95_ms    the same less the pipeline's fixed delays: the 0.05 s search timer,
//                             and for a filter edit the 0.1 s debounce before it
//   index_p50_ms, _p95_ms     the store's query alone, on the main thread
//   pool_index_p50_ms         the same on a thread of the shared pool, as the search runs it: the
//                             gap to index_p50_ms is what the thread's own allocator arena costs
//   rows                      rows published for the selected collection
#include "BenchApplication.h"
#include "BenchFigures.h"
#include "BrowserModels.h"
#include "browser/screen/BrowserState.h"
#include "library/store/CacheIndexStore.h"
#include "platform/Defaults.h"
#include "GeneratedLibrary.h"
#include "upkeep/HiddenFileManager.h"
#include "library/annotations/MetadataOverrideStore.h"
#include "upkeep/MissingFileTracker.h"
#include "ui/OverlayStatus.h"
#include "settings/SyncSettings.h"
#include "library/annotations/TagStore.h"
#include "settings/UserSettings.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

using BenchFigures::Clock;
using BenchFigures::millisecondsBetween;
using BenchFigures::percentile;

const QUuid group = QUuid::fromString(QStringLiteral("3B1C63E4-6C1E-4E0B-9B7A-2E4F5D0A9C11"));

// Timers and queued calls need an application object; the benchmark binary has none of its own.
// The index of a generated library, built once per size and kept for the run.
const CacheIndexStore *indexedLibrary(qsizetype files)
{
    struct Indexed {
        QTemporaryDir folder;
        std::unique_ptr<CacheIndexStore> store;
    };
    static std::map<qsizetype, std::unique_ptr<Indexed>> libraries;
    auto &library = libraries[files];
    if (!library) {
        const QString root = GeneratedLibrary::ensure(GeneratedLibrary::defaultBase(), files,
                                                      GeneratedLibrary::Content::Mixed);
        if (root.isEmpty())
            return nullptr;
        library = std::make_unique<Indexed>();
        library->store = std::make_unique<CacheIndexStore>(library->folder.filePath(QStringLiteral("SearchIndex.json")));
        library->store->buildIndex({{group, {QUrl::fromLocalFile(root)}, {}}});
    }
    return library->store.get();
}

// A browser screen's state over private settings, with one collection: the indexed library.
struct Screen : BrowserModels {
    std::unique_ptr<BrowserState> state;

    explicit Screen(const CacheIndexStore &store)
    {
        settings.setBookmarks({BookmarkGroup{group, QStringLiteral("Library"), {}, QStringLiteral("EF5356")}});
        settings.setSelectedGroup(0);
        addUserOverrides(store);
        state = std::make_unique<BrowserState>(services(std::make_shared<StoreIndexQueries>(store)));
    }

    // What a user sets over time: a key on some folders (packs without a key in their names)
    // and a tempo on others, which their files and subfolders inherit.
    void addUserOverrides(const CacheIndexStore &store)
    {
        QHash<QString, QString> keys;
        QHash<QString, qint64> tempos;
        const QList<FolderEntry> folders = store.allFolders(group);
        for (qsizetype i = 0; i < folders.size(); ++i) {
            if (i % 50 == 0)
                keys.insert(folders.at(i).path, QStringLiteral("Am"));
            else if (i % 50 == 25)
                keys.insert(folders.at(i).path, QStringLiteral("C"));
            if (i % 40 == 7)
                tempos.insert(folders.at(i).path, 124);
        }
        overrides.setKeyOverrides(keys);
        overrides.setBPMOverrides(tempos);
    }

    bool isIdle() const
    {
        return !state->isSearching() && !state->pipeline().isSearchTimerActive() && !state->pipeline().isFilterDebounceActive();
    }

    // Runs the event loop until the condition holds (checked after each change of the state) or
    // a minute has passed; false on timeout.
    bool runUntil(const std::function<bool()> &done)
    {
        if (done())
            return true;
        QEventLoop loop;
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        const auto check = [&] {
            if (done())
                loop.quit();
        };
        const QMetaObject::Connection changed = QObject::connect(state.get(), &BrowserState::changed, &loop, check);
        const QMetaObject::Connection results =
            QObject::connect(state.get(), &BrowserState::searchResultsChanged, &loop, check);
        timeout.start(60000);
        loop.exec();
        QObject::disconnect(changed);
        QObject::disconnect(results);
        return done();
    }
};

struct PipelineCase {
    QString text;
    SearchFilters filters;
};

// The store's own query for what the pipeline asks of it in this case.
qsizetype indexQuery(const CacheIndexStore &store, const PipelineCase &pipelineCase, const ListingOptions &options)
{
    const QString query = pipelineCase.text.trimmed().toLower();
    const bool narrow = pipelineCase.filters.minBPM || pipelineCase.filters.maxBPM || pipelineCase.filters.key
        || !pipelineCase.filters.tags.isEmpty();
    if (pipelineCase.filters.mode == SearchFilters::Mode::Folder)
        return query.isEmpty() ? store.allFolders(group).size() : store.searchFolders(query, group).size();
    if (query.isEmpty())
        return store.allFiles(group, !narrow, options).size();
    return store.search(query, group, true, options).size();
}

void BM_BrowserPipeline(benchmark::State &benchmarkState, PipelineCase pipelineCase)
{
    ensureWidgetsApplication();
    const qsizetype files = benchmarkState.range(0);
    const CacheIndexStore *store = indexedLibrary(files);
    if (!store) {
        benchmarkState.SkipWithError("could not write the library");
        return;
    }
    Screen screen(*store);
    BrowserState &state = *screen.state;
    const bool byFilters = !pipelineCase.filters.isEmpty();
    const double fixedDelayMs = SearchPipeline::searchDelayMs + (byFilters ? SearchPipeline::filterDebounceMs : 0);
    const ListingOptions options = ListingOptions::from(screen.settings);
    // Checked after the state's signals: the state's own work on the published rows (hiding,
    // shuffle, the selection kept in the results) runs before the event loop hands back, so it
    // is timed; the rows freed when the field is emptied between iterations are not.
    const auto published = [&] { return state.pipeline().allSearchResults().contains(group); };

    std::vector<double> latencies;
    std::vector<double> queries;
    std::vector<double> pooledQueries;
    std::vector<double> stateWork;
    std::vector<double> idIndex;
    qsizetype rows = 0;
    for (auto _ : benchmarkState) {
        // Cleared results and an idle worker, as after the user emptied the field.
        state.setSearchText(QString());
        state.setSearchFilters(SearchFilters{});
        if (!screen.runUntil([&] { return screen.isIdle() && state.pipeline().allSearchResults().isEmpty(); })) {
            benchmarkState.SkipWithError("the search did not settle");
            return;
        }

        const Clock::time_point start = Clock::now();
        if (byFilters)
            state.setSearchFilters(pipelineCase.filters);
        if (!pipelineCase.text.isEmpty())
            state.setSearchText(pipelineCase.text);
        const bool done = screen.runUntil(published);
        const double latency = millisecondsBetween(start, Clock::now());
        if (!done) {
            benchmarkState.SkipWithError("no rows were published");
            return;
        }
        latencies.push_back(latency);
        benchmarkState.SetIterationTime(latency / 1e3);
        rows = state.tree().searchResults().size();
        // The rest of the task (the final publish) is not part of the figure.
        screen.runUntil([&] { return screen.isIdle(); });

        // The state's share on the window's thread: the held rows made the shown rows again.
        const Clock::time_point stateStart = Clock::now();
        state.refreshSearchResults();
        stateWork.push_back(millisecondsBetween(stateStart, Clock::now()));
        // The first lookup of a result by an id no drawn row had learns every row's id once.
        const Clock::time_point idsStart = Clock::now();
        benchmark::DoNotOptimize(state.tree().resultPlace(QUuid()));
        idIndex.push_back(millisecondsBetween(idsStart, Clock::now()));

    }
    // The store's own query, as many times, after the pipeline's runs: the file records these
    // make and free would otherwise be tidied by the allocator in the middle of the next search.
    for (size_t i = 0; i < latencies.size(); ++i) {
        const Clock::time_point queryStart = Clock::now();
        benchmark::DoNotOptimize(indexQuery(*store, pipelineCase, options));
        queries.push_back(millisecondsBetween(queryStart, Clock::now()));

        // The same query on a thread of the shared pool, where the search runs it.
        std::promise<double> pooled;
        QThreadPool::globalInstance()->start([&] {
            const Clock::time_point pooledStart = Clock::now();
            benchmark::DoNotOptimize(indexQuery(*store, pipelineCase, options));
            pooled.set_value(millisecondsBetween(pooledStart, Clock::now()));
        });
        pooledQueries.push_back(pooled.get_future().get());
    }
    benchmarkState.counters["rows"] = double(rows);
    benchmarkState.counters["p50_ms"] = percentile(latencies, 50);
    benchmarkState.counters["p95_ms"] = percentile(latencies, 95);
    benchmarkState.counters["beyond_p50_ms"] = percentile(latencies, 50) - fixedDelayMs;
    benchmarkState.counters["beyond_p95_ms"] = percentile(latencies, 95) - fixedDelayMs;
    benchmarkState.counters["index_p50_ms"] = percentile(queries, 50);
    benchmarkState.counters["index_p95_ms"] = percentile(queries, 95);
    benchmarkState.counters["pool_index_p50_ms"] = percentile(pooledQueries, 50);
    benchmarkState.counters["state_p50_ms"] = percentile(stateWork, 50);
    benchmarkState.counters["state_p95_ms"] = percentile(stateWork, 95);
    benchmarkState.counters["ids_p50_ms"] = percentile(idIndex, 50);
}

PipelineCase textCase(const char *text)
{
    return {QString::fromUtf8(text), {}};
}

PipelineCase bpmCase()
{
    SearchFilters filters;
    filters.minBPM = 120;
    filters.maxBPM = 130;
    return {QString(), filters};
}

PipelineCase folderKeyCase()
{
    SearchFilters filters;
    filters.mode = SearchFilters::Mode::Folder;
    filters.key = KeyFilter{9, true, true}; // A minor, with C major
    return {QString(), filters};
}

BENCHMARK_CAPTURE(BM_BrowserPipeline, selective, textCase("kick 808"))
    ->Arg(10000)->Arg(100000)->Arg(500000)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BrowserPipeline, broad, textCase("a"))
    ->Arg(10000)->Arg(100000)->Arg(500000)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BrowserPipeline, bpm_filter, bpmCase())
    ->Arg(10000)->Arg(100000)->Arg(500000)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BrowserPipeline, folder_key_filter, folderKeyCase())
    ->Arg(10000)->Arg(100000)->Arg(500000)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
