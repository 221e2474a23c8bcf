#include "platform/PropertyList.h"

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

} // namespace

BENCHMARK_MAIN();
