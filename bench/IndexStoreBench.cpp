#include "BenchFigures.h"
#include "library/store/CacheFileFormat.h"
#include "library/store/CacheIndexStore.h"
#include "library/index/IndexData.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

// The index of a big library: how much memory a file costs, how long the cache file takes to
// write and read, and how fast searches and listings answer.
namespace {

const QUuid group = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));

const QUuid sharingGroup = QUuid::fromString(QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7"));

// A library like a producer's: packs of categories of twenty files, a few thousand distinct
// words in the names. With sharedRoot, a second collection has the same root and no file of its
// own.
std::unique_ptr<IndexData> library(int64_t files, bool sharedRoot = false)
{
    static const char *const words[] = {"Kick", "Snare", "Hat", "Clap", "Loop", "Bass", "Pad", "Lead", "Vox", "FX",
                                         "Perc", "Tom", "Ride", "Crash", "Shaker", "Chord", "Stab", "Pluck", "Arp", "Drone"};
    auto index = std::make_unique<IndexData>();
    const QString root = QStringLiteral("/Volumes/Samples");
    index->groupRoots[group] = {root};
    if (sharedRoot)
        index->groupRoots[sharingGroup] = {root};
    IndexData::FolderRecord rootRecord;
    for (int64_t folderStart = 0; folderStart < files; folderStart += 20) {
        const int64_t folderNumber = folderStart / 20;
        const QString folder = QStringLiteral("%1/Pack %2/%3 %4").arg(root).arg(folderNumber / 10).arg(QLatin1String(words[folderNumber % 20])).arg(folderNumber % 10);
        const auto keywords = index->keywordTokens(folder, root);
        IndexData::FolderRecord record;
        record.lastModified = 1000;
        record.contentModified = 900;
        record.inode = quint64(folderNumber);
        for (int64_t i = folderStart; i < std::min(files, folderStart + 20); ++i) {
            const QString name = QStringLiteral("%1 %2 %3 Take%4.wav").arg(QLatin1String(words[i % 20]), QLatin1String(words[(i / 7) % 20])).arg(60 + i % 120).arg(i % 5000);
            const IndexData::Id file = index->addFileRecord(index->internFilePath(folder + u'/' + name), name, 60 + i % 120,
                                                            i % 3 == 0 ? std::optional<QString>(QStringLiteral("C#m")) : std::nullopt, 2.5);
            record.files.push_back(file);
            index->addToTokenIndexes(file, group, keywords);
        }
        rootRecord.subdirectories.push_back(index->internFolder(folder));
        index->setFolderRecord(index->internFolder(folder), std::move(record));
    }
    index->setFolderRecord(index->internFolder(root), std::move(rootRecord));
    return index;
}

void BM_IndexMemoryPerFile(benchmark::State &state)
{
    for (auto _ : state) {
        malloc_trim(0);
        const size_t before = BenchFigures::allocatedBytes();
        auto index = library(state.range(0));
        const size_t after = BenchFigures::allocatedBytes();
        state.counters["bytes_per_file"] = double(after - before) / double(state.range(0));
        benchmark::DoNotOptimize(index);
    }
}
BENCHMARK(BM_IndexMemoryPerFile)->Arg(500000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Takes whatever is written and keeps nothing: the encoder's own work, as a save hands it to
// the file.
class DiscardingDevice : public QIODevice {
public:
    DiscardingDevice() { open(QIODevice::WriteOnly); }
    qint64 written = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 size) override
    {
        written += size;
        return size;
    }
};

void BM_EncodeCache(benchmark::State &state)
{
    const auto index = library(state.range(0));
    DiscardingDevice device;
    for (auto _ : state)
        benchmark::DoNotOptimize(CacheFileFormat::encode(*index, 1000, device));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(device.written);
}
BENCHMARK(BM_EncodeCache)->Arg(10000)->Arg(500000)->Unit(benchmark::kMillisecond);

void BM_DecodeCache(benchmark::State &state)
{
    const QByteArray bytes = CacheFileFormat::encode(*library(state.range(0)), 1000);
    for (auto _ : state) {
        auto decoded = CacheFileFormat::decode(bytes);
        decoded.decoded->index->rebuildKeywordIndex();
        benchmark::DoNotOptimize(decoded);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["file_MB"] = double(bytes.size()) / 1e6;
}
BENCHMARK(BM_DecodeCache)->Arg(10000)->Arg(500000)->Unit(benchmark::kMillisecond);

// The same read each way (CacheFileFormat::Threads: 0 One, 2 LookupsHere, 3 LookupsOnPool), to
// weigh the ways against one another on either side of ownLookupPaths; the rebuild after is
// left out, being the same for all.
void BM_DecodeCacheThreads(benchmark::State &state)
{
    const QByteArray bytes = CacheFileFormat::encode(*library(state.range(0)), 1000);
    const auto threads = CacheFileFormat::Threads(state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(CacheFileFormat::decode(bytes, {}, threads));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecodeCacheThreads)
    ->ArgNames({"files", "threads"})
    ->ArgsProduct({{10000, 50000, 500000}, {int64_t(CacheFileFormat::Threads::One), int64_t(CacheFileFormat::Threads::LookupsHere),
                                            int64_t(CacheFileFormat::Threads::LookupsOnPool)}})
    ->Unit(benchmark::kMillisecond);

// A store loaded from a cache file of the given size, shared by the query benchmarks.
CacheIndexStore &loadedStore(int64_t files, bool sharedRoot = false)
{
    static QTemporaryDir dir;
    static std::map<std::pair<int64_t, bool>, std::unique_ptr<CacheIndexStore>> stores;
    auto &store = stores[{files, sharedRoot}];
    if (!store) {
        const QString path = dir.filePath(QStringLiteral("SearchIndex-%1-%2.json").arg(files).arg(int(sharedRoot)));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(CacheFileFormat::encode(*library(files, sharedRoot), 1000));
        file.close();
        store = std::make_unique<CacheIndexStore>(path);
        store->loadCache();
    }
    return *store;
}

void BM_Search(benchmark::State &state, const char *query)
{
    CacheIndexStore &store = loadedStore(state.range(0));
    const ListingOptions options;
    size_t found = 0;
    for (auto _ : state)
        found = size_t(store.search(QString::fromLatin1(query), group, true, options).size());
    state.counters["results"] = double(found);
}
BENCHMARK_CAPTURE(BM_Search, rare_word, "take4321")->Arg(500000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, two_words, "kick 120")->Arg(500000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, one_letter, "a")->Arg(500000)->Unit(benchmark::kMillisecond);

void BM_FilesInFolder(benchmark::State &state)
{
    CacheIndexStore &store = loadedStore(state.range(0));
    const QString folder = QStringLiteral("/Volumes/Samples/Pack 7/Kick 0");
    for (auto _ : state)
        benchmark::DoNotOptimize(store.filesInFolder(folder, {}));
}
BENCHMARK(BM_FilesInFolder)->Arg(500000)->Unit(benchmark::kMicrosecond);

void BM_AllFoldersSorted(benchmark::State &state)
{
    CacheIndexStore &store = loadedStore(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(store.allFolders(group));
}
BENCHMARK(BM_AllFoldersSorted)->Arg(500000)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// Every file of the collection, gathered, and gathered then put in listing order.
void BM_AllFiles(benchmark::State &state)
{
    CacheIndexStore &store = loadedStore(500000);
    const bool sorted = state.range(0) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.allFiles(group, sorted, {}));
}
BENCHMARK(BM_AllFiles)->ArgName("sorted")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same when another collection's root holds the collection's: each folder is asked whether
// the collection's own walk reached it.
void BM_AllFilesSharedRoot(benchmark::State &state)
{
    CacheIndexStore &store = loadedStore(500000, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(store.allFiles(group, false, {}));
}
BENCHMARK(BM_AllFilesSharedRoot)->Unit(benchmark::kMillisecond);

} // namespace
