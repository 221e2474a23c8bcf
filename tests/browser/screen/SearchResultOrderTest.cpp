#include "browser/screen/SearchResultOrder.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>
#include <QStringList>

#include <optional>
#include <utility>

namespace {

FileInfo file(const QString &name, std::optional<qint64> bpm, const QString &folder = QStringLiteral("/L"))
{
    FileInfo info;
    info.path = folder + u'/' + name;
    info.name = name;
    info.bpm = bpm;
    return info;
}

} // namespace

// The index hands over each search in the order of the detected BPMs; the rows show the user's
// BPMs, and so take their order from them, as the tree does.
TEST(SearchResultOrder, FilesGivenAnotherBPMTakeTheirPlaceByIt)
{
    const struct {
        const char *what;
        QString query;
        QList<FileInfo> indexOrder;
        QHash<QString, qint64> overrides;
        QSet<QString> cleared;
        bool sortByBPM;
        QStringList expected;
    } cases[] = {
        {"an override on a file without BPM", "loop",
         {file("Loop B 90.wav", 90), file("Loop A minor 128.wav", 128), file("Loop.wav", {})},
         {{"/L/Loop.wav", 77}}, {}, true,
         {"Loop.wav", "Loop B 90.wav", "Loop A minor 128.wav"}},
        {"an override raising a file's BPM", "loop",
         {file("Loop 70.wav", 70), file("Loop 100.wav", 100), file("Loop 120.wav", 120), file("Loop.wav", {})},
         {{"/L/Loop 70.wav", 110}}, {}, true,
         {"Loop 100.wav", "Loop 70.wav", "Loop 120.wav", "Loop.wav"}},
        {"a cleared BPM goes among the files without", "",
         {file("A 90.wav", 90), file("B 128.wav", 128)},
         {}, {"/L/A 90.wav"}, true,
         {"B 128.wav", "A 90.wav"}},
        {"a folder's override reaches its files without BPM", "kick",
         {file("Kick 100.wav", 100), file("Kick.wav", {}, "/L/Slow")},
         {{"/L/Slow", 60}}, {}, true,
         {"Kick.wav", "Kick 100.wav"}},
        {"the exact name stays first", "kick.wav",
         {file("Kick.wav", {}), file("Kick 100.wav", 100), file("Kick hard.wav", {})},
         {{"/L/Kick hard.wav", 50}}, {}, true,
         {"Kick.wav", "Kick hard.wav", "Kick 100.wav"}},
        {"MIDI files stay after audio files", "loop",
         {file("Loop 90.wav", 90), file("Loop.mid", {})},
         {{"/L/Loop.mid", 10}}, {}, true,
         {"Loop 90.wav", "Loop.mid"}},
        {"without BPM in the order nothing moves", "loop",
         {file("Loop B 90.wav", 90), file("Loop.wav", {})},
         {{"/L/Loop.wav", 77}}, {}, false,
         {"Loop B 90.wav", "Loop.wav"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MetadataInheritance snapshot;
        snapshot.bpmOverrides = c.overrides;
        snapshot.clearedBPM = c.cleared;
        ListingOptions options;
        options.names.sortByBPM = c.sortByBPM;
        const SearchResultRows ordered = SearchResultOrder::byEffectiveBPM(
            SearchResultRows(FileRows::fromInfos(c.indexOrder)), c.query, options, snapshot);
        QStringList names;
        for (const LightweightNode &row : ordered)
            names.append(row.name);
        EXPECT_EQ(names, c.expected);
    }
}
