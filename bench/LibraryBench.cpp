// The index on generated libraries on disk (see GeneratedLibrary.h), each figure beside a
// baseline measured in the same run:
//   indexing           against `find ROOT -printf '%i %T@\n'` over the same tree
//   search             the answer in display order (record ids) against a lower-case substring
//                      scan over all names and a sort; records_p50_ms: the answer as file records;
//                      rows_p50_ms: the answer as the browser's search publishes it (compact rows)
//   rows               the store's collection rows for the browser's searches (text, filters
//                      with the user's folder tempos and keys) against the same naive scan
//   cache load / save  against a bare SAX parse of the file, read as the load reads it /
//                      writing the same bytes
//   memory             resident bytes per indexed file
// Counters ending in "_x" are the ratio to the baseline; "_cpu_x" the same in processor time,
// steadier than the clock on a busy machine.
#include "BenchFigures.h"
#include "library/store/CacheFileFormat.h"
#include "library/store/CacheIndexStore.h"
#include "GeneratedLibrary.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <rapidjson/filereadstream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using GeneratedLibrary::Content;
const QUuid group = QUuid::fromString(QStringLiteral("7D444840-9DC0-11D1-B245-5FFDCE74FAD2"));

double secondsOf(auto &&work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor time (user and system) of this process's threads, or of its waited-for children:
// on a busy machine a steadier measure of the work done than the time on the clock.
double cpuSeconds(int who = RUSAGE_SELF)
{
    rusage usage {};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The processor time of the work and the wall time, both in seconds.
std::pair<double, double> cpuAndWallOf(auto &&work)
{
    const double cpu = cpuSeconds();
    const double wall = secondsOf(work);
    return {cpuSeconds() - cpu, wall};
}

using BenchFigures::percentile;

QString libraryRoot(qsizetype files, Content content)
{
    static std::map<std::pair<qsizetype, Content>, QString> roots;
    QString &root = roots[{files, content}];
    if (root.isEmpty())
        root = GeneratedLibrary::ensure(GeneratedLibrary::defaultBase(), files, content);
    return root;
}

// find ROOT -printf '%i %T@\n' > /dev/null: what walking the tree and reading each item's
// inode and modification time costs, with nothing else.
bool runFind(const QString &root)
{
    const QByteArray path = QFile::encodeName(root);
    char *const arguments[] = {const_cast<char *>("find"), const_cast<char *>(path.constData()),
                               const_cast<char *>("-printf"), const_cast<char *>("%i %T@\n"), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "find", &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// An index of a generated library, built once per run and kept for the other benchmarks, with
// its cache file.
struct IndexedLibrary {
    QTemporaryDir folder;
    QString cachePath;
    std::unique_ptr<CacheIndexStore> store;
};

QList<ResolvedCollection> collectionOf(const QString &root)
{
    return {{group, {QUrl::fromLocalFile(root)}, {}}};
}

IndexedLibrary &indexedLibrary(qsizetype files, Content content)
{
    static std::map<std::pair<qsizetype, Content>, std::unique_ptr<IndexedLibrary>> libraries;
    auto &library = libraries[{files, content}];
    if (!library) {
        library = std::make_unique<IndexedLibrary>();
        library->cachePath = library->folder.filePath(QStringLiteral("SearchIndex.json"));
        library->store = std::make_unique<CacheIndexStore>(library->cachePath);
        library->store->buildIndex(collectionOf(libraryRoot(files, content)));
        library->store->saveCache(QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC));
    }
    return *library;
}

size_t residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? size_t(fields[1].toULongLong()) * size_t(::sysconf(_SC_PAGESIZE)) : 0;
}

// ---- Indexing ------------------------------------------------------------------------------

void BM_LibraryIndex(benchmark::State &state, Content content)
{
    const qsizetype files = state.range(0);
    const QString root = libraryRoot(files, content);
    if (root.isEmpty()) {
        state.SkipWithError("could not write the library");
        return;
    }
    QTemporaryDir folder;
    CacheIndexStore store(folder.filePath(QStringLiteral("SearchIndex.json")));
    // Once untimed, so that both sides find the tree and the files' first bytes in memory.
    runFind(root);
    store.buildIndex(collectionOf(root));
    double walk = 0;
    double index = 0;
    double walkCPU = 0;
    double indexCPU = 0;
    for (auto _ : state) {
        const double childCPU = cpuSeconds(RUSAGE_CHILDREN);
        walk += secondsOf([&] { runFind(root); });
        walkCPU += cpuSeconds(RUSAGE_CHILDREN) - childCPU;
        const auto [cpu, seconds] = cpuAndWallOf([&] { store.buildIndex(collectionOf(root)); });
        index += seconds;
        indexCPU += cpu;
        state.SetIterationTime(seconds);
    }
    const auto iterations = double(state.iterations());
    state.counters["files"] = double(files);
    state.counters["find_ms"] = walk / iterations * 1e3;
    state.counters["index_x"] = index / walk;
    // The same ratio in processor time (all threads of the index against find's), and both times.
    state.counters["index_cpu_x"] = indexCPU / walkCPU;
    state.counters["index_cpu_ms"] = indexCPU / iterations * 1e3;
    state.counters["find_cpu_ms"] = walkCPU / iterations * 1e3;
}
BENCHMARK_CAPTURE(BM_LibraryIndex, plain, Content::Plain)
    ->Arg(10000)->Arg(100000)->Arg(500000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibraryIndex, mixed, Content::Mixed)
    ->Arg(10000)->Arg(100000)->Arg(500000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- The cache file --------------------------------------------------------------------------

// Reads every event of the file and does nothing with it.
struct IgnoringHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, IgnoringHandler> {
};

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The bare SAX parse of a file read as the load reads it: piece by piece into one buffer of a
// mebibyte, reused from round to round. Read whole into fresh memory instead, the baseline pays
// a page fault for every 4 KiB of the file, which the load never does: on this kind of machine
// (a virtual one) that is over half the baseline and swings from run to run with the fault's
// cost, and a file under the allocator's mapping threshold (32 MiB) finds the buffer the round
// before freed, so the baseline measured faults at 100,000 files but not at 10,000.
bool parseStreamed(const QString &path)
{
    static std::vector<char> buffer(size_t(1) << 20);
    FILE *file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!file)
        return false;
    rapidjson::FileReadStream stream(file, buffer.data(), buffer.size());
    IgnoringHandler handler;
    rapidjson::Reader reader;
    const bool parsed = !reader.Parse(stream, handler).IsError();
    std::fclose(file);
    return parsed;
}

void BM_LibraryCacheLoad(benchmark::State &state)
{
    const qsizetype files = state.range(0);
    IndexedLibrary &library = indexedLibrary(files, Content::Mixed);
    double parse = 0;
    double load = 0;
    double parseCPU = 0;
    double loadCPU = 0;
    for (auto _ : state) {
        // A fresh store each time, as at start-up: the load fills empty maps, and freeing the
        // previous round's maps is no part of it.
        state.PauseTiming();
        auto store = std::make_unique<CacheIndexStore>(library.cachePath);
        state.ResumeTiming();
        const double cpu = cpuSeconds();
        bool parsed = false;
        parse += secondsOf([&] { parsed = parseStreamed(library.cachePath); });
        if (!parsed)
            state.SkipWithError("the cache file does not parse");
        parseCPU += cpuSeconds() - cpu;
        const auto [loadingCPU, seconds] = cpuAndWallOf([&] { store->loadCache(); });
        load += seconds;
        loadCPU += loadingCPU;
        state.SetIterationTime(seconds);
    }
    state.counters["file_MB"] = double(QFileInfo(library.cachePath).size()) / 1e6;
    state.counters["parse_ms"] = parse / double(state.iterations()) * 1e3;
    state.counters["load_x"] = load / parse;
    state.counters["load_cpu_x"] = loadCPU / parseCPU;
}
BENCHMARK(BM_LibraryCacheLoad)->Arg(10000)->Arg(100000)->Arg(500000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LibraryCacheSave(benchmark::State &state)
{
    const qsizetype files = state.range(0);
    IndexedLibrary &library = indexedLibrary(files, Content::Mixed);
    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    const QString copyPath = library.folder.filePath(QStringLiteral("copy.json"));
    double write = 0;
    double save = 0;
    double writeCPU = 0;
    double saveCPU = 0;
    for (auto _ : state) {
        const QByteArray bytes = readAll(library.cachePath);
        const auto [writingCPU, writing] = cpuAndWallOf([&] {
            QSaveFile file(copyPath);
            file.open(QIODevice::WriteOnly);
            file.write(bytes);
            file.commit();
        });
        write += writing;
        writeCPU += writingCPU;
        const auto [savingCPU, seconds] = cpuAndWallOf([&] { library.store->saveCache(stamp); });
        save += seconds;
        saveCPU += savingCPU;
        state.SetIterationTime(seconds);
    }
    state.counters["write_ms"] = write / double(state.iterations()) * 1e3;
    state.counters["save_x"] = save / write;
    state.counters["save_cpu_x"] = saveCPU / writeCPU;
}
BENCHMARK(BM_LibraryCacheSave)->Arg(10000)->Arg(100000)->Arg(500000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- Search ----------------------------------------------------------------------------------

// What a search without an index would do: every name lower-cased and scanned for the query,
// the matches sorted.
std::vector<QString> scanNames(const std::vector<QString> &names, const QString &query)
{
    std::vector<QString> found;
    for (const QString &name : names) {
        if (name.toLower().contains(query))
            found.push_back(name);
    }
    std::sort(found.begin(), found.end());
    return found;
}

void BM_LibrarySearch(benchmark::State &state, const char *text)
{
    const qsizetype files = state.range(0);
    const CacheIndexStore &store = *indexedLibrary(files, Content::Mixed).store;
    const QString query = QString::fromUtf8(text);
    std::vector<QString> names;
    for (const FileInfo &file : store.allFiles(group, false, {}))
        names.push_back(file.name);
    const ListingOptions options;
    std::vector<double> searches;
    std::vector<double> materialised;
    std::vector<double> compact;
    std::vector<double> scans;
    qsizetype results = 0;
    for (auto _ : state) {
        // Each answer is freed outside the timing: the search hands it on and the caller frees it.
        std::vector<QString> scanned;
        scans.push_back(secondsOf([&] { scanned = scanNames(names, query); }));
        // The index's answer in display order: record ids, as results stay until rows are made.
        std::vector<IndexData::Id> records;
        const double seconds = secondsOf([&] { records = store.searchOrder(query, group, true, options); });
        results = qsizetype(records.size());
        searches.push_back(seconds);
        state.SetIterationTime(seconds);
        // The same answer made into file records (paths, names, ids); freeing them is not timed.
        QList<FileInfo> infos;
        materialised.push_back(secondsOf([&] { infos = store.search(query, group, true, options); }));
        // The answer as the browser's search publishes it: compact rows, each made when shown.
        CollectionRows rows;
        MetadataInheritance none;
        compact.push_back(secondsOf([&] { rows = store.collectionRows({query, {}, options}, group, none); }));
        if (rows.files.size() != results)
            state.SkipWithError("the compact rows differ from the record ids");
    }
    state.counters["results"] = double(results);
    state.counters["p50_ms"] = percentile(searches, 50) * 1e3;
    state.counters["p95_ms"] = percentile(searches, 95) * 1e3;
    state.counters["records_p50_ms"] = percentile(materialised, 50) * 1e3;
    state.counters["rows_p50_ms"] = percentile(compact, 50) * 1e3;
    state.counters["rows_p95_ms"] = percentile(compact, 95) * 1e3;
    state.counters["scan_p50_ms"] = percentile(scans, 50) * 1e3;
    state.counters["scan_p95_ms"] = percentile(scans, 95) * 1e3;
    state.counters["p50_x"] = percentile(searches, 50) / percentile(scans, 50);
}
BENCHMARK_CAPTURE(BM_LibrarySearch, selective, "kick 808")
    ->Arg(10000)->Arg(100000)->Arg(500000)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibrarySearch, broad, "a")
    ->Arg(10000)->Arg(100000)->Arg(500000)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// What a user sets over time, as the pipeline benchmark sets it: a key on some folders and a
// tempo on others, which their files and subfolders inherit.
MetadataInheritance userOverrides(const CacheIndexStore &store)
{
    MetadataInheritance metadata;
    const QList<FolderEntry> folders = store.allFolders(group);
    for (qsizetype i = 0; i < folders.size(); ++i) {
        if (i % 50 == 0)
            metadata.keyOverrides.insert(folders.at(i).path, QStringLiteral("Am"));
        else if (i % 50 == 25)
            metadata.keyOverrides.insert(folders.at(i).path, QStringLiteral("C"));
        if (i % 40 == 7)
            metadata.bpmOverrides.insert(folders.at(i).path, 124);
    }
    return metadata;
}

struct RowsCase {
    const char *text;
    SearchFilters filters;
};

RowsCase bpmRange()
{
    SearchFilters filters;
    filters.minBPM = 120;
    filters.maxBPM = 130;
    return {"", filters};
}

RowsCase broadBPMRange()
{
    return {"a", bpmRange().filters};
}

RowsCase folderKey()
{
    SearchFilters filters;
    filters.mode = SearchFilters::Mode::Folder;
    filters.key = KeyFilter{9, true, true};
    return {"", filters};
}

// The store's rows for one of the browser's searches, as its worker asks for them: a fresh copy
// of the user's metadata each time (the search takes one when it starts).
void BM_LibraryRows(benchmark::State &state, RowsCase rowsCase)
{
    const qsizetype files = state.range(0);
    const CacheIndexStore &store = *indexedLibrary(files, Content::Mixed).store;
    const MetadataInheritance metadata = userOverrides(store);
    std::vector<QString> names;
    for (const FileInfo &file : store.allFiles(group, false, {}))
        names.push_back(file.name);
    const CollectionQuery query{QString::fromUtf8(rowsCase.text), rowsCase.filters, {}};
    std::vector<double> times;
    std::vector<double> scans;
    qsizetype rows = 0;
    for (auto _ : state) {
        std::vector<QString> scanned;
        scans.push_back(secondsOf([&] { scanned = scanNames(names, QStringLiteral("a")); }));
        MetadataInheritance snapshot = metadata;
        CollectionRows answer;
        const double seconds = secondsOf([&] { answer = store.collectionRows(query, group, snapshot); });
        times.push_back(seconds);
        state.SetIterationTime(seconds);
        rows = answer.files.size() + answer.folders.size();
    }
    state.counters["rows"] = double(rows);
    state.counters["p50_ms"] = percentile(times, 50) * 1e3;
    state.counters["p95_ms"] = percentile(times, 95) * 1e3;
    state.counters["scan_p50_ms"] = percentile(scans, 50) * 1e3;
    state.counters["p50_x"] = percentile(times, 50) / percentile(scans, 50);
}
BENCHMARK_CAPTURE(BM_LibraryRows, selective, RowsCase{"kick 808", {}})
    ->Arg(10000)->Arg(100000)->Arg(500000)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibraryRows, broad, RowsCase{"a", {}})
    ->Arg(10000)->Arg(100000)->Arg(500000)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibraryRows, bpm_filter, bpmRange())
    ->Arg(10000)->Arg(100000)->Arg(500000)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibraryRows, broad_bpm_filter, broadBPMRange())
    ->Arg(10000)->Arg(100000)->Arg(500000)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibraryRows, folder_key_filter, folderKey())
    ->Arg(10000)->Arg(100000)->Arg(500000)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- Memory ----------------------------------------------------------------------------------

// What the loaded index keeps resident, per file: the growth of the resident set from before
// the load to after it, once the load's passing buffers are handed back.
void BM_LibraryMemory(benchmark::State &state)
{
    const qsizetype files = state.range(0);
    const QString cachePath = indexedLibrary(files, Content::Mixed).cachePath;
    for (auto _ : state) {
        malloc_trim(0);
        const size_t before = residentBytes();
        const size_t heapBefore = BenchFigures::allocatedBytes();
        CacheIndexStore store(cachePath);
        store.loadCache();
        malloc_trim(0);
        const size_t after = residentBytes();
        const size_t heapAfter = BenchFigures::allocatedBytes();
        state.counters["bytes_per_file"] = double(after - std::min(after, before)) / double(files);
        // The part the index's allocations account for; the rest is the allocator's.
        state.counters["heap_per_file"] = double(heapAfter - std::min(heapAfter, heapBefore)) / double(files);
        benchmark::DoNotOptimize(store.isEmpty());
    }
}
BENCHMARK(BM_LibraryMemory)->Arg(10000)->Arg(100000)->Arg(500000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
