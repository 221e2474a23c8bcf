// "Save" in the tag pop-up on a big library: 200,000 files in the search results, 10,000 tags,
// 50,000 paths with tags of their own and 50,000 with a tempo set by the user. Timed is what the
// window's thread does from the click to the screen showing the new tags: the tag store's
// writes, the screen's follow-up (BrowserState::finishMetadataEdit), the delayed write of the
// per-user defaults and the publishing of the search that runs again; the search itself runs
// on a worker and is waited for, untimed.
//
// Counters:
//   save_p50_ms, _p95_ms      the click: the tag store's writes and the screen's follow-up
//   store_p50_ms              of which the tag store's writes
//   defaults_p50_ms           the window's share of the per-user defaults' delayed save that follows
//   publish_p50_ms            the window's share when the search that runs again publishes
//   window_p50_ms, _p95_ms    the three together: how long the window does not answer
#include "BenchApplication.h"
#include "BenchFigures.h"
#include "BigTagState.h"
#include "BrowserModels.h"
#include "editors/TagEditModel.h"
#include "library/annotations/MetadataInheritance.h"
#include "library/annotations/ResultFiltering.h"
#include "library/index/StableFileID.h"

#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

namespace {

using BenchFigures::Clock;
using BenchFigures::millisecondsBetween;
using BenchFigures::percentile;

using BigTagState::filePath;
using BigTagState::files;
using BigTagState::tagCount;

// An index held in memory: a name matches when it holds the lower-cased text.
struct MemoryIndex : BrowserIndexQueries {
    QHash<QUuid, QList<FileInfo>> files;

    QList<FileInfo> filesInFolder(const QString &, const ListingOptions &) const override { return {}; }
    CollectionRows collectionRows(const CollectionQuery &query, const QUuid &collection, MetadataInheritance &snapshot,
                                  std::stop_token) const override
    {
        const QString lowered = query.text.toLower();
        QList<FileInfo> found;
        for (const FileInfo &info : files.value(collection)) {
            if (info.name.toLower().contains(lowered))
                found.append(info);
        }
        if (ResultFiltering::narrows(query.filters))
            found = ResultFiltering::fileMatchesFilters(found, query.filters, snapshot);
        CollectionRows rows;
        rows.files = FileRows::fromInfos(found);
        return rows;
    }
};

FileInfo fileAt(int i)
{
    FileInfo info;
    info.path = filePath(i);
    info.name = info.path.section(u'/', -1);
    info.id = stableFileID(info.path);
    info.bpm = 80 + i % 80;
    return info;
}

struct Library : BrowserModels {
    std::shared_ptr<MemoryIndex> index = std::make_shared<MemoryIndex>();
    QUuid group = QUuid::createUuid();
    QList<QUuid> tagIDs;
    std::unique_ptr<BrowserState> state;

    Library()
    {
        settings.setBookmarks({BookmarkGroup{group, QStringLiteral("Library"), {}, QStringLiteral("EF5356")}});
        settings.setSelectedGroup(0);
        QList<FileInfo> &list = index->files[group];
        list.reserve(files);
        for (int i = 0; i < files; ++i)
            list.append(fileAt(i));

        tagIDs = BigTagState::store(*this);
        defaults.flush();
        defaults.setSaveDelay(0);

        state = std::make_unique<BrowserState>(services(index));
        state->setSearchText(QStringLiteral("wav"));
        settle();
    }

    bool isIdle() const
    {
        return !state->isSearching() && !state->pipeline().isSearchTimerActive() && !state->pipeline().hasSearchTask();
    }

    // Runs the event loop until the search has published and nothing is pending, or a minute.
    bool settle()
    {
        QElapsedTimer waited;
        waited.start();
        while (!isIdle() && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        return isIdle();
    }
};

void BM_TagSave(benchmark::State &benchmarkState)
{
    ensureWidgetsApplication();
    Library library;
    std::vector<double> saves, stores, flushes, publishes, window;
    int round = 0;
    for (auto _ : benchmarkState) {
        // A pop-up over one file, one tag flipped on.
        TagEditModel model({filePath(round * 7 % files)});
        model.computeBaseline(library.tags, metadataSnapshot(library.overrides, library.tags));
        model.toggle(library.tagIDs.at(round * 13 % tagCount));
        ++round;

        int published = 0;
        const QMetaObject::Connection counting = QObject::connect(
            &library.state->pipeline(), &SearchPipeline::resultsPublished, library.state.get(), [&] { ++published; });
        const Clock::time_point start = Clock::now();
        model.save(library.tags);
        const Clock::time_point stored = Clock::now();
        library.state->finishMetadataEdit(BrowserState::EditedMetadata::tags);
        const double save = millisecondsBetween(start, Clock::now());
        stores.push_back(millisecondsBetween(start, stored));
        // The store's delayed save, as the event loop runs it (its delay set to nothing).
        const Clock::time_point flushStart = Clock::now();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        const double flush = millisecondsBetween(flushStart, Clock::now());
        if (!library.settle()) {
            benchmarkState.SkipWithError("the search did not settle");
            return;
        }
        QObject::disconnect(counting);
        // Each publish has the screen make its shown rows again from the held ones.
        const Clock::time_point publishStart = Clock::now();
        library.state->refreshSearchResults();
        const double publish = published * millisecondsBetween(publishStart, Clock::now());
        saves.push_back(save);
        flushes.push_back(flush);
        publishes.push_back(publish);
        window.push_back(save + flush + publish);
        benchmarkState.SetIterationTime((save + flush + publish) / 1e3);
    }
    benchmarkState.counters["save_p50_ms"] = percentile(saves, 50);
    benchmarkState.counters["save_p95_ms"] = percentile(saves, 95);
    benchmarkState.counters["store_p50_ms"] = percentile(stores, 50);
    benchmarkState.counters["defaults_p50_ms"] = percentile(flushes, 50);
    benchmarkState.counters["publish_p50_ms"] = percentile(publishes, 50);
    benchmarkState.counters["window_p50_ms"] = percentile(window, 50);
    benchmarkState.counters["window_p95_ms"] = percentile(window, 95);
}
BENCHMARK(BM_TagSave)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
