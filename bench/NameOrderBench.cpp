/*
 * Times the ordering of sample names and three per-name operations: collation, reading a tempo and
 * detecting a key. Each benchmark builds its input with the same seeded generator before its loop
 * starts, so generation is not timed. The two sort benchmarks order the same items, one by handing
 * the comparator accessors for name and tempo, the other by calling its pairwise compare from a
 * stable sort. Both sort a fresh copy in each round, since a list already sorted would be
 * different work.
 */
#include "settings/BPMInName.h"
#include "settings/NameCollation.h"
#include "library/metadata/MusicalKey.h"
#include "settings/NameComparator.h"

#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <optional>
#include <random>
#include <vector>

namespace {

// The tempo is held apart from the name and may be empty even when the name spells one out.
struct NamedItem {
    QString name;
    std::optional<qint64> bpm;
};

// Sample names as libraries hold them: words, numbers, keys, tempos and extensions.
std::vector<NamedItem> sampleNames(qsizetype count)
{
    static const QStringList words = {"Kick", "snare", "Hat", "Perc", "Loop", "Pad", "Bass", "Lead", "Vox",
                                      "FX", "Chord", "Stab", "Riser", "Impact", "Groove", "Top", "Fill"};
    // Three of the ten entries are empty, so about 30% of the names carry no key and have a space
    // right before the dot, as in "Kick_Hat 12 .wav".
    static const QStringList keys = {"Am", "C#m", "F", "Eb", "G# minor", "8A", "Dm7", "", "", ""};
    static const QStringList extensions = {"wav", "aiff", "mid", "flac", "mp3"};
    // The fixed seed makes repeated calls with one count return the same list, which the
    // comparison between the two sorts rests on.
    std::mt19937 random(42);
    std::vector<NamedItem> items;
    items.reserve(size_t(count));
    for (qsizetype i = 0; i < count; ++i) {
        // Gives 70 to 179: a remainder of 0 makes 70, one of 109 makes 179.
        const int bpm = 70 + int(random() % 110);
        QString name = words[random() % words.size()] + (random() % 2 ? u'_' : u' ')
            + words[random() % words.size()] + u' ' + QString::number(random() % 40);
        if (random() % 2)
            name += QStringLiteral(" %1bpm").arg(bpm);
        name += u' ' + keys[random() % keys.size()] + u'.' + extensions[random() % extensions.size()];
        // About two items in three get a tempo, drawn independently of whether the name shows it;
        // where both are present they agree.
        items.push_back({name, random() % 3 ? std::optional<qint64>(bpm) : std::nullopt});
    }
    return items;
}

// Arguments: the number of names, and whether the roman-numeral and BPM criteria are on (when
// off, every comparison falls through to the names).
void BM_NameSortByKeys(benchmark::State &state)
{
    const std::vector<NamedItem> input = sampleNames(state.range(0));
    // The second argument switches both criteria together.
    const NameComparator comparator({state.range(1) != 0, state.range(1) != 0});
    for (auto _ : state) {
        // Copying the input and freeing the sorted list are not the sort.
        state.PauseTiming();
        std::vector<NamedItem> items = input;
        state.ResumeTiming();
        comparator.sort(items, [](const NamedItem &item) { return QStringView(item.name); },
                        [](const NamedItem &item) { return item.bpm; });
        benchmark::DoNotOptimize(items.data());
        state.PauseTiming();
        items = {};
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NameSortByKeys)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({500000, 0})
    ->Args({500000, 1})
    ->Unit(benchmark::kMillisecond);

void BM_NameSortByCompare(benchmark::State &state)
{
    const std::vector<NamedItem> input = sampleNames(state.range(0));
    const NameComparator comparator({state.range(1) != 0, state.range(1) != 0});
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<NamedItem> items = input;
        state.ResumeTiming();
        std::stable_sort(items.begin(), items.end(), [&](const NamedItem &a, const NamedItem &b) {
            return comparator.compare(a.name, a.bpm, b.name, b.bpm);
        });
        benchmark::DoNotOptimize(items.data());
        state.PauseTiming();
        items = {};
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// With the criteria on, only 10,000 names are sorted, so the 500,000 case of BM_NameSortByKeys has
// no counterpart here.
BENCHMARK(BM_NameSortByCompare)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({500000, 0})
    ->Unit(benchmark::kMillisecond);

void BM_CollationCompare(benchmark::State &state)
{
    // One name more than the pairs wanted: 10,001 names make 10,000 neighbouring pairs, in
    // generated rather than sorted order.
    const std::vector<NamedItem> input = sampleNames(10001);
    for (auto _ : state) {
        for (size_t i = 0; i + 1 < input.size(); ++i)
            benchmark::DoNotOptimize(NameCollation::compare(input[i].name, input[i + 1].name));
    }
    state.SetItemsProcessed(state.iterations() * qint64(input.size() - 1));
}
BENCHMARK(BM_CollationCompare);

void BM_BPMFromName(benchmark::State &state)
{
    const std::vector<NamedItem> input = sampleNames(10000);
    for (auto _ : state) {
        for (const NamedItem &item : input)
            benchmark::DoNotOptimize(BPMInName::bpmFromName(item.name));
    }
    state.SetItemsProcessed(state.iterations() * qint64(input.size()));
}
BENCHMARK(BM_BPMFromName);

void BM_DetectKey(benchmark::State &state)
{
    const std::vector<NamedItem> input = sampleNames(10000);
    for (auto _ : state) {
        for (const NamedItem &item : input)
            benchmark::DoNotOptimize(MusicalKey::detect(item.name, true));
    }
    state.SetItemsProcessed(state.iterations() * qint64(input.size()));
}
BENCHMARK(BM_DetectKey);

} // namespace
