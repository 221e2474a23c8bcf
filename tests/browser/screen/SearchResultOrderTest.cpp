#include "browser/screen/SearchResultOrder.h"

#include "library/annotations/MetadataResolution.h"
#include "library/index/IndexData.h"
#include "library/metadata/AudioFileTypes.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <random>
#include <utility>
#include <vector>

namespace {

FileInfo fileIn(const QString &name, std::optional<qint64> bpm, const QString &folder = QStringLiteral("/L"))
{
    FileInfo info;
    info.path = folder + u'/' + name;
    info.name = name;
    info.bpm = bpm;
    return info;
}

// The order worked out the plain way: every row's BPM resolved from its path, the moved files
// sorted by name, and each put after the kept files that do not come after it.
QStringList plainOrder(const SearchResultRows &rows, const QString &query, const ListingOptions &options,
                       MetadataInheritance snapshot)
{
    struct Placed {
        qsizetype place = 0;
        QString name;
        std::optional<qint64> bpm;
        bool exact = false;
        bool midi = false;
    };
    const QString lowered = query.toLower();
    const auto placed = [&](qsizetype place, std::optional<qint64> bpm) {
        Placed row{place, rows.at(place).name, bpm};
        row.exact = !lowered.isEmpty() && row.name.toLower() == lowered;
        row.midi = options.separateMIDIFiles && AudioFileTypes::isMIDIName(row.name);
        return row;
    };
    const NameComparator names(options.names);
    const auto before = [&](const Placed &a, const Placed &b) {
        if (a.exact != b.exact)
            return a.exact;
        if (a.midi != b.midi)
            return b.midi;
        return names.compare(a.name, a.bpm, b.name, b.bpm);
    };
    std::vector<qsizetype> kept;
    std::vector<Placed> moved;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const std::optional<qint64> bpm = inheritedBPMOverride(snapshot, rows.pathAt(i), rows.bpmAt(i));
        if (bpm == rows.bpmAt(i) || !options.names.sortByBPM)
            kept.push_back(i);
        else
            moved.push_back(placed(i, bpm));
    }
    std::stable_sort(moved.begin(), moved.end(), before);
    std::vector<qsizetype> order;
    auto from = kept.cbegin();
    for (const Placed &row : moved) {
        const auto at = std::upper_bound(from, kept.cend(), row, [&](const Placed &value, qsizetype place) {
            return before(value, placed(place, rows.bpmAt(place)));
        });
        order.insert(order.end(), from, at);
        order.push_back(row.place);
        from = at;
    }
    order.insert(order.end(), from, kept.cend());
    QStringList paths;
    for (const qsizetype place : order)
        paths.append(rows.pathAt(place));
    return paths;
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
         {fileIn("Loop B 90.wav", 90), fileIn("Loop A minor 128.wav", 128), fileIn("Loop.wav", {})},
         {{"/L/Loop.wav", 77}}, {}, true,
         {"Loop.wav", "Loop B 90.wav", "Loop A minor 128.wav"}},
        {"an override raising a file's BPM", "loop",
         {fileIn("Loop 70.wav", 70), fileIn("Loop 100.wav", 100), fileIn("Loop 120.wav", 120), fileIn("Loop.wav", {})},
         {{"/L/Loop 70.wav", 110}}, {}, true,
         {"Loop 100.wav", "Loop 70.wav", "Loop 120.wav", "Loop.wav"}},
        {"a cleared BPM goes among the files without", "",
         {fileIn("A 90.wav", 90), fileIn("B 128.wav", 128)},
         {}, {"/L/A 90.wav"}, true,
         {"B 128.wav", "A 90.wav"}},
        {"a folder's override reaches its files without BPM", "kick",
         {fileIn("Kick 100.wav", 100), fileIn("Kick.wav", {}, "/L/Slow")},
         {{"/L/Slow", 60}}, {}, true,
         {"Kick.wav", "Kick 100.wav"}},
        {"the exact name stays first", "kick.wav",
         {fileIn("Kick.wav", {}), fileIn("Kick 100.wav", 100), fileIn("Kick hard.wav", {})},
         {{"/L/Kick hard.wav", 50}}, {}, true,
         {"Kick.wav", "Kick hard.wav", "Kick 100.wav"}},
        {"MIDI files stay after audio files", "loop",
         {fileIn("Loop 90.wav", 90), fileIn("Loop.mid", {})},
         {{"/L/Loop.mid", 10}}, {}, true,
         {"Loop 90.wav", "Loop.mid"}},
        {"without BPM in the order nothing moves", "loop",
         {fileIn("Loop B 90.wav", 90), fileIn("Loop.wav", {})},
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

// The order found by folder and by the stretch of equal BPMs is the order the plain resolution
// of every row gives, over libraries that mix everything that moves a file: overrides on
// nested folders and on files, cleared BPMs, names equal in several folders, names exactly as
// the query, MIDI files, roman numerals, files at the top and files without a folder.
TEST(SearchResultOrder, FindsThePlacesThePlainResolutionGives)
{
    const QStringList folders = {"/Lib", "/Lib/Drums", "/Lib/Drums/Kicks", "/Lib/Drums/Kicks/Hard", "/Lib/Keys",
                                 "/Lib/Keys/MIDI", "/Other 124", ""};
    const QStringList names = {"Kick.wav",   "kick.wav",       "Kick 2.wav",    "Kick 10.wav", "II Chord.mid",
                               "IV Chord.wav", "V - Pad 90.wav", "Loop 120.wav", "Loop.wav",    "Ärger 90.wav",
                               "Loop.mid",   "bVII Stab.wav",  "Snare.aif",     "Kick",        "Pad.MIDI"};
    const std::optional<qint64> tempos[] = {std::nullopt, std::nullopt, 90, 120, 124, 128};
    const struct {
        const char *what;
        QString query;
        bool romanNumerals;
        bool separateMIDI;
    } cases[] = {
        {"a listing", "", false, true},
        {"a search with exact names", "kick.wav", false, true},
        {"roman numerals first", "kick", true, true},
        {"MIDI files not separated", "kick", false, false},
        {"numerals and MIDI mixed in", "loop.mid", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ListingOptions options;
        options.separateMIDIFiles = c.separateMIDI;
        options.names = {c.romanNumerals, true};
        std::mt19937 random(7);
        const auto pick = [&](const auto &from) { return from[std::uniform_int_distribution<size_t>(0, std::size(from) - 1)(random)]; };
        for (int library = 0; library < 60; ++library) {
            SCOPED_TRACE(library);
            QList<FileInfo> files;
            QSet<QString> paths;
            for (int i = 0; i < 80; ++i) {
                FileInfo info = fileIn(pick(names), pick(tempos), pick(folders));
                if (i % 37 == 0)
                    info.path = info.name; // a path without a folder
                if (!paths.contains(info.path)) {
                    paths.insert(info.path);
                    files.append(info);
                }
            }
            MetadataInheritance snapshot;
            for (const QString &folder : folders) {
                if (random() % 3 == 0)
                    snapshot.bpmOverrides.insert(folder, pick(std::vector<qint64>{90, 124, 128}));
                else if (random() % 4 == 0)
                    snapshot.clearedBPM.insert(folder);
            }
            for (const FileInfo &info : std::as_const(files)) {
                if (random() % 9 == 0)
                    snapshot.bpmOverrides.insert(info.path, pick(std::vector<qint64>{60, 90, 124}));
                else if (random() % 9 == 0)
                    snapshot.clearedBPM.insert(info.path);
            }
            IndexOrder::sortSearchResults(files, c.query, options);
            const SearchResultRows rows(FileRows::fromInfos(files));
            const QStringList expected = plainOrder(rows, c.query, options, snapshot);
            QStringList found;
            MetadataInheritance copy = snapshot;
            for (const LightweightNode &row : SearchResultOrder::byEffectiveBPM(rows, c.query, options, copy))
                found.append(row.path);
            ASSERT_EQ(found, expected);
            // The same rows seen through a list of places.
            std::vector<quint32> places(size_t(rows.size()));
            for (size_t i = 0; i < places.size(); ++i)
                places[i] = quint32(i);
            found.clear();
            copy = snapshot;
            for (const LightweightNode &row : SearchResultOrder::byEffectiveBPM(rows.picked(places), c.query, options, copy))
                found.append(row.path);
            ASSERT_EQ(found, expected);
        }
    }
}

// What a memo keeps from one search to the next changes no order: searches over one index that
// grows between them (its folder table growing in place or moved), under the user's BPMs kept,
// copied, edited or given anew, and now and then rows of another table, each give through the
// memo the order a call without one gives, and the plain resolution's.
TEST(SearchResultOrder, AMemoKeptAcrossSearchesChangesNoOrder)
{
    const QStringList folders = {"/Lib", "/Lib/Drums", "/Lib/Drums/Kicks", "/Lib/Drums/Kicks/Hard", "/Lib/Keys",
                                 "/Lib/Keys/MIDI", "/Other 124", "/Other 124/Loops"};
    const QStringList names = {"Kick.wav", "Kick 2.wav", "Kick 10.wav", "Loop 120.wav", "Loop.wav", "Loop.mid",
                               "Snare.aif", "Pad 90.wav"};
    const std::optional<qint64> tempos[] = {std::nullopt, std::nullopt, 90, 120, 124};
    const struct {
        const char *what;
        QString query;
        bool separateMIDI;
    } cases[] = {
        {"a listing", "", true},
        {"a search with exact names", "kick.wav", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ListingOptions options;
        options.separateMIDIFiles = c.separateMIDI;
        std::mt19937 random(11);
        const auto chance = [&](int in) { return random() % unsigned(in) == 0; };
        const auto pick = [&](const auto &from) { return from[std::uniform_int_distribution<size_t>(0, std::size(from) - 1)(random)]; };
        IndexData index;
        QList<FileInfo> files;
        QHash<QString, IndexData::Id> recordOf;
        MetadataInheritance kept;
        SearchResultOrder::FolderTempoMemo memo;
        for (int search = 0; search < 120; ++search) {
            SCOPED_TRACE(search);
            // The index grows: more files, now and then in a folder it did not hold.
            const int added = chance(3) ? 0 : 1 + int(random() % 12);
            for (int i = 0; i < added; ++i) {
                QString folder = pick(folders);
                if (chance(4))
                    folder += QStringLiteral("/New %1").arg(search);
                FileInfo info = fileIn(pick(names), pick(tempos), folder);
                if (recordOf.contains(info.path))
                    continue;
                recordOf.insert(info.path, index.addFileRecord(index.internFilePath(info.path), info.name, info.bpm, {}, {}));
                files.append(info);
            }
            // The user's BPMs: the same ones (shared), an equal copy of their own, or edited.
            const unsigned change = random() % 4;
            if (change == 1) {
                MetadataInheritance copy;
                for (auto own = kept.bpmOverrides.cbegin(); own != kept.bpmOverrides.cend(); ++own)
                    copy.bpmOverrides.insert(own.key(), own.value());
                for (const QString &cleared : std::as_const(kept.clearedBPM))
                    copy.clearedBPM.insert(cleared);
                kept = copy;
            } else if (change == 2 && !files.isEmpty()) {
                const QString path = chance(2) ? pick(files).path : pick(folders);
                if (kept.bpmOverrides.contains(path) || kept.clearedBPM.contains(path)) {
                    kept.bpmOverrides.remove(path);
                    kept.clearedBPM.remove(path);
                } else if (chance(3)) {
                    kept.clearedBPM.insert(path);
                } else {
                    kept.bpmOverrides.insert(path, pick(std::vector<qint64>{60, 90, 124}));
                }
            }
            // A search's rows: some of the files in the index's order, now and then in tables of
            // their own.
            QList<FileInfo> found;
            for (const FileInfo &info : std::as_const(files)) {
                if (!chance(3))
                    found.append(info);
            }
            IndexOrder::sortSearchResults(found, c.query, options);
            std::vector<IndexData::Id> records;
            for (const FileInfo &info : std::as_const(found))
                records.push_back(recordOf.value(info.path));
            const SearchResultRows rows(chance(8) ? FileRows::fromInfos(found) : FileRows::fromRecords(index, records));

            MetadataInheritance plain = kept;
            MetadataInheritance memoized = kept;
            QStringList expected;
            for (const LightweightNode &row : SearchResultOrder::byEffectiveBPM(rows, c.query, options, plain))
                expected.append(row.path);
            ASSERT_EQ(expected, plainOrder(rows, c.query, options, kept));
            QStringList through;
            for (const LightweightNode &row : SearchResultOrder::byEffectiveBPM(rows, c.query, options, memoized, &memo))
                through.append(row.path);
            ASSERT_EQ(through, expected);
        }
    }
}
