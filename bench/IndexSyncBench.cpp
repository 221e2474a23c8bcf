#include "library/index/IndexData.h"
#include "library/index/IndexSync.h"

#include <benchmark/benchmark.h>

// Taking roots, folders and files out of a big index: what a cancelled import, a removed root
// folder and the removal of a missing item cost on a library of hundreds of thousands of files.
namespace {

const QUuid kept = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
const QUuid other = QUuid::fromString(QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7"));
const QString root = QStringLiteral("/media/user/Samples");
const char *const words[] = {"Kick", "Snare", "Hat", "Clap", "Loop", "Bass", "Pad", "Lead", "Vox", "FX"};

// Packs of ten folders of twenty files below one root, in two collections: the big one holds
// the root, the small one a single pack.
std::unique_ptr<IndexData> library(int64_t files)
{
    auto index = std::make_unique<IndexData>();
    index->groupRoots[kept] = {root};
    index->groupRoots[other] = {root + QStringLiteral("/Pack 0")};
    for (int64_t start = 0; start < files; start += 20) {
        const int64_t number = start / 20;
        const QString folder = QStringLiteral("%1/Pack %2/%3 %4").arg(root).arg(number / 10).arg(QLatin1String(words[number % 10])).arg(number % 10);
        const auto keywords = index->keywordTokens(folder, root);
        IndexData::FolderRecord record;
        for (int64_t i = start; i < std::min(files, start + 20); ++i) {
            const QString name = QStringLiteral("%1 %2 Take%3.wav").arg(QLatin1String(words[i % 10])).arg(60 + i % 120).arg(i % 5000);
            const IndexData::Id file = index->addFileRecord(index->internFilePath(folder + u'/' + name), name, std::nullopt,
                                                            std::nullopt, std::nullopt);
            record.files.push_back(file);
            index->addToTokenIndexes(file, kept, keywords);
            if (number / 10 == 0)
                index->addToTokenIndexes(file, other, keywords);
        }
        index->setFolderRecord(index->internFolder(folder), std::move(record));
    }
    return index;
}

void BM_RemoveRootOfOneCollection(benchmark::State &state)
{
    std::unique_ptr<IndexData> index;
    for (auto _ : state) {
        state.PauseTiming();
        index = library(state.range(0)); // the last one is freed here, untimed
        state.ResumeTiming();
        IndexSync::removeRoots(*index, {root + QStringLiteral("/Pack 0")}, other);
        benchmark::DoNotOptimize(index);
    }
}
BENCHMARK(BM_RemoveRootOfOneCollection)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);

void BM_DropDeletedCollection(benchmark::State &state)
{
    std::unique_ptr<IndexData> index;
    for (auto _ : state) {
        state.PauseTiming();
        index = library(state.range(0)); // the last one is freed here, untimed
        state.ResumeTiming();
        IndexSync::keepGroups(*index, {kept});
        benchmark::DoNotOptimize(index);
    }
}
BENCHMARK(BM_DropDeletedCollection)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);

void BM_RemoveFolder(benchmark::State &state)
{
    std::unique_ptr<IndexData> index;
    for (auto _ : state) {
        state.PauseTiming();
        index = library(state.range(0)); // the last one is freed here, untimed
        state.ResumeTiming();
        benchmark::DoNotOptimize(IndexSync::removeFolder(*index, root + QStringLiteral("/Pack 3")));
    }
}
BENCHMARK(BM_RemoveFolder)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);

void BM_RemoveFile(benchmark::State &state)
{
    std::unique_ptr<IndexData> index;
    int64_t i = 0;
    for (auto _ : state) {
        if (i % 20 == 0) {
            state.PauseTiming();
            index = library(state.range(0));
            state.ResumeTiming();
        }
        // The files of the folder "Pack 5/Pad 6", one by one.
        const int64_t file = 56 * 20 + i % 20;
        const QString path = QStringLiteral("%1/Pack 5/Pad 6/%2 %3 Take%4.wav")
                                 .arg(root, QLatin1String(words[file % 10]))
                                 .arg(60 + file % 120)
                                 .arg(file % 5000);
        benchmark::DoNotOptimize(IndexSync::removeFile(*index, path));
        ++i;
    }
}
BENCHMARK(BM_RemoveFile)->Arg(100000)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace
