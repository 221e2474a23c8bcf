// The check of the workspace files at start, over files of a big workspace (800,000 hidden
// paths, about 46 MB each): what looking at one file's ends and mark costs, beside its ends
// alone and beside decoding it, and the whole check over a folder of such files, half of them
// listed (argument: the number of files). The files are in the page cache, as after they were
// written.
#include "workspaces/AppBackup.h"
#include "workspaces/WorkspaceFile.h"
#include "workspaces/WorkspaceFileCheck.h"
#include "TempDir.h"

#include <QFile>

#include <benchmark/benchmark.h>

namespace {

constexpr int hiddenPaths = 800000;

struct BigFiles {
    TempDir dir;
    WorkspaceFolder folder{dir.makeDir(QStringLiteral("Workspaces")), QStringLiteral("/home/me/.config/PLIM Browser")};
    QByteArray bytes;

    BigFiles()
    {
        QVariantList paths;
        paths.reserve(hiddenPaths);
        for (int i = 0; i < hiddenPaths; ++i)
            paths.append(QStringLiteral("/Volumes/Samples/Pack %1/Loops/Loop %2.wav").arg(i / 1000).arg(i));
        const QVariantMap backup = AppBackup::backupValues({{QStringLiteral("HiddenFilePaths"), paths}});
        bytes = WorkspaceFile::encode(backup, folder.markNamed(QStringLiteral("Big"))).value();
    }
    QUuid write()
    {
        const QUuid id = QUuid::createUuid();
        QFile file(folder.filePath(id));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        return id;
    }
};

BigFiles &bigFiles()
{
    static BigFiles files;
    return files;
}

void BM_WorkspaceFileLook(benchmark::State &state)
{
    BigFiles &files = bigFiles();
    const QString path = files.folder.filePath(files.write());
    for (auto _ : state) {
        const WorkspaceFile::Look look = WorkspaceFile::look(path);
        benchmark::DoNotOptimize(look);
        if (!look.mark)
            state.SkipWithError("no mark read");
    }
    state.counters["file_mb"] = double(files.bytes.size()) / 1e6;
    QFile::remove(path);
}
BENCHMARK(BM_WorkspaceFileLook)->Unit(benchmark::kMicrosecond);

// A listed file's check: its ends alone, as before files carried a mark.
void BM_WorkspaceFileIsWhole(benchmark::State &state)
{
    BigFiles &files = bigFiles();
    const QString path = files.folder.filePath(files.write());
    for (auto _ : state)
        benchmark::DoNotOptimize(WorkspaceFile::isWhole(path));
    QFile::remove(path);
}
BENCHMARK(BM_WorkspaceFileIsWhole)->Unit(benchmark::kMicrosecond);

// Writing such a workspace's bytes: one file (a switch), or the two of a duplicate, which differ
// only in their names (argument: the number of files).
void BM_WorkspaceFileEncode(benchmark::State &state)
{
    QVariantList paths;
    for (int i = 0; i < hiddenPaths; ++i)
        paths.append(QStringLiteral("/Volumes/Samples/Pack %1/Loops/Loop %2.wav").arg(i / 1000).arg(i));
    const QVariantMap backup = AppBackup::backupValues({{QStringLiteral("HiddenFilePaths"), paths}});
    const QString settings = QStringLiteral("/home/me/.config/PLIM Browser");
    for (auto _ : state) {
        if (state.range(0) == 1)
            benchmark::DoNotOptimize(WorkspaceFile::encode(backup, {settings, QStringLiteral("Big")}));
        else
            benchmark::DoNotOptimize(WorkspaceFile::encodeNamed(backup, settings, {QStringLiteral("Big"), QStringLiteral("Big copy")}));
    }
}
BENCHMARK(BM_WorkspaceFileEncode)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5);

// What the check would cost if it decoded each file.
void BM_WorkspaceFileDecode(benchmark::State &state)
{
    BigFiles &files = bigFiles();
    for (auto _ : state)
        benchmark::DoNotOptimize(AppBackup::decodeBackup(files.bytes));
}
BENCHMARK(BM_WorkspaceFileDecode)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WorkspaceFileCheck(benchmark::State &state)
{
    BigFiles &files = bigFiles();
    QList<QUuid> listed;
    QList<QUuid> all;
    for (int i = 0; i < state.range(0); ++i) {
        all.append(files.write());
        if (i % 2 == 0)
            listed.append(all.last());
    }
    for (auto _ : state) {
        const WorkspaceFileCheck::Found found = WorkspaceFileCheck::find(files.folder, listed, QUuid());
        if (found.unlisted.size() != all.size() - listed.size())
            state.SkipWithError("an unlisted file was not found");
    }
    for (const QUuid &id : std::as_const(all))
        QFile::remove(files.folder.filePath(id));
}
BENCHMARK(BM_WorkspaceFileCheck)->Arg(8)->Unit(benchmark::kMicrosecond);

} // namespace
