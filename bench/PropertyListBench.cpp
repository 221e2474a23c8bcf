#include "platform/Defaults.h"
#include "platform/PropertyList.h"
#include "platform/SafeFile.h"

#include "TempDir.h"

#include <QFile>

#include <benchmark/benchmark.h>

// Per-file metadata tables are written whole after each change: their encoding and decoding
// time on a big library decides how long an edit takes.
namespace {

QVariantMap overridesTable(int64_t count)
{
    QVariantMap table;
    for (int64_t i = 0; i < count; ++i)
        table.insert(QStringLiteral("/Volumes/Samples/Pack %1/Loops/Loop %2 120 BPM.wav").arg(i / 100).arg(i),
                     qint64(60 + i % 120));
    return table;
}

void BM_EncodeOverrides(benchmark::State &state)
{
    const QVariantMap table = overridesTable(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(PropertyList::encodeBinary(table));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncodeOverrides)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_DecodeOverrides(benchmark::State &state)
{
    const QByteArray bytes = PropertyList::encodeBinary(overridesTable(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(PropertyList::decode(bytes));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecodeOverrides)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Hidden paths and other long lists of the settings are read at every start.
void BM_DecodePathList(benchmark::State &state)
{
    QVariantList paths;
    for (int64_t i = 0; i < state.range(0); ++i)
        paths.append(QStringLiteral("/home/user/Samples/Pack %1/Hidden %2.wav").arg(i / 100).arg(i));
    const QByteArray bytes = PropertyList::encodeBinary(paths);
    for (auto _ : state)
        benchmark::DoNotOptimize(PropertyList::decode(bytes));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecodePathList)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A settings file of many hidden paths, the largest thing the settings hold.
QVariantMap settingsWithHiddenPaths(int64_t count)
{
    QVariantList paths;
    paths.reserve(count);
    for (int64_t i = 0; i < count; ++i)
        paths.append(QStringLiteral("/home/user/Samples/Pack %1/Hidden %2.wav").arg(i / 100).arg(i));
    return QVariantMap{{QStringLiteral("hiddenPaths"), paths},
                       {QStringLiteral("volume"), 0.5},
                       {QStringLiteral("selectedGroup"), qint64(0)}};
}

// Saving the settings after a change, as the store's writer thread does it: encode the values
// and put the file in place (written, synced, checked, renamed).
void BM_EncodeAndSaveSettings(benchmark::State &state)
{
    TempDir dir;
    const QString path = dir.filePath("defaults.plist");
    const QVariantMap settings = settingsWithHiddenPaths(state.range(0));
    for (auto _ : state) {
        const QByteArray bytes = PropertyList::encodeBinary(settings);
        if (SafeFile::write(path, bytes))
            state.SkipWithError("the save failed");
    }
    state.counters["bytes"] = double(QFile(path).size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncodeAndSaveSettings)->Arg(800000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline: a plain write of the same bytes, neither encoded nor synced.
void BM_PlainWriteOfTheSameBytes(benchmark::State &state)
{
    TempDir dir;
    const QString path = dir.filePath("defaults.plist");
    const QByteArray bytes = PropertyList::encodeBinary(settingsWithHiddenPaths(state.range(0)));
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            state.SkipWithError("the write failed");
    }
    state.counters["bytes"] = double(bytes.size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainWriteOfTheSameBytes)->Arg(800000)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the window's thread pays for a change to those settings: storing the value and taking
// the copy the writer encodes (a shared copy, not the encoding).
void BM_ChangeOnTheWindowThread(benchmark::State &state)
{
    TempDir dir;
    Defaults defaults(dir.filePath("defaults.plist"));
    const QVariantMap settings = settingsWithHiddenPaths(state.range(0));
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        defaults.set(it.key(), it.value());
    defaults.flush();
    qint64 group = 0;
    for (auto _ : state)
        defaults.set(QStringLiteral("selectedGroup"), ++group);
    defaults.flush();
}
BENCHMARK(BM_ChangeOnTheWindowThread)->Arg(800000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
