#include "library/checks/LibraryScan.h"
#include "library/annotations/MetadataResolution.h"
#include "library/scan/DiskProbe.h"
#include "library/checks/QuickRefreshDelta.h"
#include "library/store/CacheIndexStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

// Keeping a big library healthy: resolving effective values for a whole search result, and the
// quick refresh and the library check of a library on disk that did not change.
namespace {

// A search result: files in folders of twenty, a few folders with BPM and key overrides and tags.
struct SearchBatch {
    MetadataSnapshot snapshot;
    QStringList paths;

    explicit SearchBatch(int64_t files)
    {
        const QUuid tag = QUuid::createUuid();
        for (int64_t i = 0; i < files; ++i) {
            const QString folder = QStringLiteral("/home/alex/Samples/Pack %1/Kit %2").arg(i / 2000).arg(i / 20);
            paths.append(QStringLiteral("%1/Sample %2.wav").arg(folder).arg(i));
            if (i % 2000 == 0) {
                snapshot.bpmOverrides.insert(folder, 120);
                snapshot.keyOverrides.insert(folder, QStringLiteral("Am"));
                snapshot.tagAssignments.insert(folder, {tag});
            }
        }
    }
};

void BM_ResolveEffectiveMetadata(benchmark::State &state)
{
    const SearchBatch batch(state.range(0));
    for (auto _ : state) {
        MetadataSnapshot snapshot = batch.snapshot;
        int64_t found = 0;
        for (const QString &path : batch.paths) {
            found += inheritedBPMOverride(snapshot, path, std::nullopt).has_value();
            found += inheritedKeyOverride(snapshot, path, std::nullopt).has_value();
            found += resolvedTagIDs(snapshot, path).size();
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ResolveEffectiveMetadata)->Arg(100000)->Unit(benchmark::kMillisecond);

// A library on disk: folders of twenty files, and what the index holds of it.
struct DiskLibrary {
    QTemporaryDir dir;
    QString root = dir.path() + QStringLiteral("/Samples");
    QStringList filePaths;
    QList<DirectorySnapshot> snapshots;

    explicit DiskLibrary(int64_t files)
    {
        DirectorySnapshot top;
        top.path = root;
        for (int64_t folderStart = 0; folderStart < files; folderStart += 20) {
            DirectorySnapshot folder;
            folder.path = QStringLiteral("%1/Kit %2").arg(root).arg(folderStart / 20);
            QDir().mkpath(folder.path);
            top.subdirectoryPaths.insert(folder.path);
            for (int64_t i = folderStart; i < std::min(files, folderStart + 20); ++i) {
                const QString path = QStringLiteral("%1/Sample %2.wav").arg(folder.path).arg(i);
                QFile(path).open(QIODevice::WriteOnly);
                folder.filePaths.insert(path);
                filePaths.append(path);
            }
            snapshots.append(stamped(folder));
        }
        snapshots.append(stamped(top));
    }

    static DirectorySnapshot stamped(DirectorySnapshot snapshot)
    {
        const auto stamp = DiskProbe::folderStamp(snapshot.path);
        snapshot.contentModified = stamp->contentModified;
        snapshot.inode = quint64(stamp->inode);
        snapshot.device = quint64(stamp->device);
        return snapshot;
    }
};

void BM_QuickRefreshOfAnUnchangedLibrary(benchmark::State &state)
{
    const DiskLibrary library(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(computeQuickRefreshDelta(library.snapshots, {library.root}, {}));
    state.SetItemsProcessed(state.iterations() * library.snapshots.size());
}
BENCHMARK(BM_QuickRefreshOfAnUnchangedLibrary)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_LibraryCheckOfAnUnchangedLibrary(benchmark::State &state)
{
    const DiskLibrary library(state.range(0));
    ResolvedCollection collection;
    collection.urls = {QUrl::fromLocalFile(library.root)};
    for (auto _ : state)
        benchmark::DoNotOptimize(scanLibrary(library.filePaths, library.snapshots, {collection}, true, true));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LibraryCheckOfAnUnchangedLibrary)->Arg(20000)->Unit(benchmark::kMillisecond);

// The refresh of files that came into an indexed folder, each probed and read: in the temporary
// folder, and in memory (tmpfs), whose device has major 0 as the kernel's made-up file systems
// have, so that each file is asked about in the mount table. A file of 44 bytes, as a WAV header.
void BM_RefreshOfNewFiles(benchmark::State &state, const char *base)
{
    QTemporaryDir dir(QString::fromUtf8(base) + QStringLiteral("/plim-bench-XXXXXX"));
    const QString root = dir.path() + QStringLiteral("/Samples");
    const QString fresh = root + QStringLiteral("/Fresh");
    const QString aside = dir.path() + QStringLiteral("/Fresh aside");
    QDir().mkpath(fresh);
    QStringList files;
    for (int64_t i = 0; i < state.range(0); ++i) {
        files.append(QStringLiteral("%1/Sample %2.wav").arg(fresh).arg(i));
        QFile file(files.last());
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(44, '\0'));
    }
    const QUuid id = QUuid::createUuid();
    for (auto _ : state) {
        state.PauseTiming();
        // Indexed while the files were not there.
        CacheIndexStore store(dir.path() + QStringLiteral("/SearchIndex.json"));
        QDir().rename(fresh, aside);
        QDir().mkpath(fresh);
        store.buildIndex({ResolvedCollection{id, {QUrl::fromLocalFile(root)}, {}}});
        QDir().rmdir(fresh);
        QDir().rename(aside, fresh);
        state.ResumeTiming();
        store.refreshFolders(files, {});
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK_CAPTURE(BM_RefreshOfNewFiles, temporary_folder, "/tmp")->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RefreshOfNewFiles, in_memory, "/dev/shm")->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace
