/*
 * Times three kinds of work on generated file lists: filtering, sorting with row building, and
 * shuffling. The list comes from one deterministic generator, so runs see the same input, and
 * nothing is read from disk. The filter benchmark pairs that list with a snapshot of folder-level
 * tempos, a key and a tag. List generation stays outside the timed loops.
 */
#include "browser/screen/LightweightNode.h"
#include "library/annotations/ResultFiltering.h"
#include "library/index/StableFileID.h"

#include <benchmark/benchmark.h>

// The search's worker-side steps on a big library: filtering by BPM, key and tags with folder
// inheritance, the order after a filter, row building; and the shuffle on the main thread.
namespace {

QList<FileInfo> library(int64_t count)
{
    // The index i % 8 is used for even i only, so files take C, Eb, A or Bb in turn.
    static const char *const keys[] = {"C", "Cm", "Eb", "F#m", "A", "Am", "Bb", "G"};
    QList<FileInfo> files;
    files.reserve(count);
    for (int64_t i = 0; i < count; ++i) {
        FileInfo info;
        info.path = QStringLiteral("/Volumes/Samples/Pack %1/Kit %2/Loop %3 %4.wav").arg(i / 2000).arg(i / 20).arg(i).arg(80 + i % 80);
        info.name = info.path.section(u'/', -1);
        info.id = stableFileID(info.path);
        // Every third file has no tempo of its own; file 4, for example, gets 84, matching the
        // number in its name.
        if (i % 3 != 0)
            info.bpm = 80 + i % 80;
        if (i % 2 == 0)
            info.key = QString::fromLatin1(keys[i % 8]);
        files.append(info);
    }
    return files;
}

MetadataInheritance snapshotFor(int64_t count)
{
    MetadataInheritance snapshot;
    // At 200,000 files there are packs 0 to 99, and 0, 3, 6 up to 99 get a tempo; below 2,000
    // files none does.
    for (int64_t pack = 0; pack < count / 2000; pack += 3)
        snapshot.bpmOverrides.insert(QStringLiteral("/Volumes/Samples/Pack %1").arg(pack), 120);
    snapshot.keyOverrides.insert(QStringLiteral("/Volumes/Samples/Pack 1"), QStringLiteral("Am"));
    // Set on the common parent folder and must equal the id in the benchmark's filter.
    snapshot.tagAssignments.insert(QStringLiteral("/Volumes/Samples"), {QUuid::fromString(QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950E})"))});
    return snapshot;
}

void BM_FilterBPMKeyAndTag(benchmark::State &state)
{
    const QList<FileInfo> files = library(state.range(0));
    SearchFilters filters;
    filters.minBPM = 110;
    filters.maxBPM = 130;
    filters.key = KeyFilter{9, true, true};
    filters.tags = {QUuid::fromString(QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950E})"))};
    for (auto _ : state) {
        // Built inside the timed loop, so its cost is part of the figure.
        MetadataInheritance snapshot = snapshotFor(state.range(0));
        benchmark::DoNotOptimize(ResultFiltering::fileMatchesFilters(files, filters, snapshot));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FilterBPMKeyAndTag)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_SortAndBuildRows(benchmark::State &state)
{
    const QList<FileInfo> files = library(state.range(0));
    for (auto _ : state) {
        // Sorting this copy leaves the source in generated order for the next iteration.
        QList<FileInfo> sorted = files;
        ResultFiltering::sortFiles(sorted, ListingOptions{true, NameOrderOptions{false, true}});
        QList<LightweightNode> rows;
        rows.reserve(sorted.size());
        for (const FileInfo &info : std::as_const(sorted))
            rows.append(LightweightNode::file(info));
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortAndBuildRows)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_Shuffle(benchmark::State &state)
{
    QList<LightweightNode> rows;
    for (const FileInfo &info : library(state.range(0)))
        rows.append(LightweightNode::file(info));
    // Rows stay shuffled between iterations, each using the next seed.
    quint64 seed = 1;
    for (auto _ : state)
        ResultFiltering::shuffleResults(rows, seed++);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Shuffle)->Arg(200000)->Unit(benchmark::kMillisecond);

} // namespace
