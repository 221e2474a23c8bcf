/*
 * Checks that a single call to the store's collectionRows gives the same rows, in the same order,
 * as a slower step-by-step reference built from the store's simpler listing and search calls. Each
 * of the tests that query a store writes a small library to a temporary folder and indexes it. The
 * main test then walks a grid of texts, filters, listing options and user values, and compares
 * both answers as lines of text, so order counts as well as content. Two further tests cover a
 * query whose stop was requested beforehand, and the compact row container without any store.
 */
#include "library/annotations/ResultFiltering.h"
#include "library/index/IndexOrder.h"
#include "library/index/StableFileID.h"
#include "library/store/CacheIndexStore.h"
#include "PathLists.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QHash>

namespace {

// A library written for the test: packs that share file names (so the name order has ties),
// names with tempos, keys, roman numerals and MIDI files, folders whose names state a key or a
// tempo, a folder of files no query but the broadest finds (so that most queries match few of
// the library's files, which the store orders its own way), and a second root for another
// collection.
struct GeneratedLibrary {
    // Declared before the store because members are initialised in declaration order and the
    // store's path is taken from this folder. Destruction runs the other way, so the store is gone
    // before its folder is.
    TempDir dir;
    QUuid collection = QUuid::createUuid();
    QUuid other = QUuid::createUuid();
    CacheIndexStore store{dir.filePath(QStringLiteral("SearchIndex.json"))};
    QString root;

    GeneratedLibrary()
    {
        const QStringList packs = {"Pack A", "Pack B 120 BPM", "Am Keys", "Drums/Kicks", "Drums/Kicks/808", "Loops 90",
                                   "Chords/IV", "Zed"};
        const QStringList names = {"Kick.wav", "kick.wav", "Kick 808.wav", "Loop 120 BPM.wav", "Loop 90 BPM Am.wav",
                                   "Snare C#m.aif", "IV Chord.mid", "ii Chord.mid", "Bass 124 BPM Am.wav", "a.wav",
                                   "Hat.MID", "Vox 128 BPM F.wav"};
        for (qsizetype p = 0; p < packs.size(); ++p) {
            for (qsizetype n = 0; n < names.size(); ++n) {
                // Leaves out every third name, shifted by one from pack to pack: pack 0 lacks
                // names 2, 5, 8 and 11, pack 1 lacks 1, 4, 7 and 10. Each pack so holds 8 of the
                // 12 names, 64 files in all, and every name still occurs in several packs.
                if ((p + n) % 3 != 2) // not every pack holds every name
                    dir.writeFile(QStringLiteral("Lib/%1/%2").arg(packs[p], names[n]));
            }
        }
        // Numbers are padded to three digits, Fill 000 to Fill 199. With the 64 files above, the
        // collection holds 264.
        for (int i = 0; i < 200; ++i)
            dir.writeFile(QStringLiteral("Lib/Fill/Fill %1.wav").arg(i, 3, 10, QLatin1Char('0')));
        // Shares its name with files under Lib, so a query for "kick" that ignored the collection
        // would show one row too many.
        dir.writeFile(QStringLiteral("Other/Kick.wav"));
        root = dir.filePath(QStringLiteral("Lib"));
        store.buildIndex({{collection, {QUrl::fromLocalFile(root)}, {}},
                          {other, {QUrl::fromLocalFile(dir.filePath(QStringLiteral("Other")))}, {}}});
    }

    // What the user set: tempos and keys on folders and files, a cleared tempo, tags. The second
    // set puts values above the library's root and on a folder that is gone; the third clears
    // folders' keys and tempos below folders that have one.
    MetadataInheritance snapshot(const QUuid &tag, int set = 0) const
    {
        MetadataInheritance metadata;
        if (set == 1) {
            metadata.bpmOverrides = {{dir.path(), 90}, {root + "/Drums/Kicks", 128}};
            metadata.keyOverrides = {{dir.path(), "Am"}, {root + "/Gone", "C"}, {root + "/Drums/Kicks/808", "F"}};
            return metadata;
        }
        // Values nest here: the root has a key, Drums/Kicks clears it, and 808 below that sets its
        // own again. Drums has a tempo that Drums/Kicks clears.
        if (set == 2) {
            metadata.bpmOverrides = {{root + "/Drums", 128}, {root + "/Loops 90/Kick.wav", 90}};
            metadata.keyOverrides = {{root, "Am"}, {root + "/Drums/Kicks/808", "F"}};
            metadata.clearedBPM = {root + "/Pack B 120 BPM", root + "/Drums/Kicks"};
            metadata.clearedKey = {root + "/Am Keys", root + "/Drums/Kicks"};
            return metadata;
        }
        metadata.bpmOverrides = {{root + "/Pack A", 124}, {root + "/Zed/Kick.wav", 126}};
        metadata.keyOverrides = {{root + "/Drums", "Am"}, {root + "/Zed/Hat.MID", "C"}};
        metadata.clearedBPM = {root + "/Pack B 120 BPM/Loop 120 BPM.wav"};
        metadata.clearedKey = {root + "/Am Keys/Loop 90 BPM Am.wav"};
        // The tag is put on Drums and taken off again for the 808 folder two levels below, so a
        // tag filter meets both an assignment and an exclusion on one path.
        metadata.tagAssignments = {{root + "/Drums", {tag}}, {root + "/Zed/a.wav", {tag}}};
        metadata.tagExclusions = {{root + "/Drums/Kicks/808", {tag}}};
        return metadata;
    }
};

// The rows as the browser made them before the store answered in one pass: the text search's
// matches in path order sorted by collation keys, or the listing sorted after the filters, then
// the filters; folders sorted, filtered and collapsed.
CollectionRows referenceRows(const CacheIndexStore &store, const CollectionQuery &query, const QUuid &id,
                             MetadataInheritance snapshot)
{
    const QString lowered = query.text.toLower();
    const bool narrow = ResultFiltering::narrows(query.filters);
    CollectionRows rows;
    if (query.filters.mode == SearchFilters::Mode::Files) {
        QList<FileInfo> files;
        if (query.text.isEmpty()) {
            files = store.allFiles(id, false, query.options);
            // The listing is filtered before it is sorted, while the text branch below sorts first
            // and filters afterwards. Both keep the order the sort gives only if the filter leaves
            // the order of its input alone.
            if (narrow)
                files = ResultFiltering::fileMatchesFilters(files, query.filters, snapshot);
            IndexOrder::sortFileListing(files, query.options);
        } else {
            // The matches are put in a map by path and then picked out in the order of the indexed
            // paths. The sort below so starts from an order that owes nothing to the one search()
            // returned.
            QHash<QString, FileInfo> found;
            for (const FileInfo &file : store.search(lowered, id, true, query.options))
                found.insert(file.path, file);
            for (const QString &path : indexedFilePaths(store)) {
                if (found.contains(path))
                    files.append(found.value(path));
            }
            IndexOrder::sortSearchResults(files, lowered, query.options);
            if (narrow)
                files = ResultFiltering::fileMatchesFilters(files, query.filters, snapshot);
        }
        rows.files = FileRows::fromInfos(files);
        return rows;
    }
    // In folder mode, neither text nor a narrowing filter means no rows at all, not a list of
    // every folder.
    if (query.text.isEmpty() && !narrow)
        return rows;
    QList<FolderEntry> folders = query.text.isEmpty() ? store.allFolders(id) : store.searchFolders(lowered, id);
    if (narrow)
        folders = ResultFiltering::filterFolderResults(folders, query.filters, snapshot);
    // Collapsing comes last, on the folders that passed the filters. Done earlier, a parent that
    // then fails a filter could already have displaced a subfolder that passes.
    rows.folders = ResultFiltering::topMostFolders(folders);
    return rows;
}

QStringList described(const FileRows &rows)
{
    // A missing tempo or key becomes "-", while a tempo of 0 is written as "0", because the test
    // is for presence and not for the value. The id is checked against the path here, for each row
    // of either side, and so is not part of the line.
    QStringList lines;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const FileInfo file = rows.at(i);
        EXPECT_EQ(file.id, stableFileID(file.path));
        lines.append(file.path + " | " + file.name + " | " + (file.bpm ? QString::number(*file.bpm) : "-") + " | "
                     + file.key.value_or("-"));
    }
    return lines;
}

QStringList paths(const QList<FolderEntry> &folders)
{
    QStringList list;
    for (const FolderEntry &folder : folders)
        list.append(folder.path + " | " + folder.name);
    return list;
}

} // namespace

TEST(CollectionRows, GivesTheRowsAndOrderOfTheFormerPipelineForEveryQueryAndFilterSet)
{
    GeneratedLibrary library;
    const QUuid tag = QUuid::createUuid();
    // Each filter set starts from the defaults and changes only what its edit names, so the sets
    // do not affect one another.
    const auto filters = [&](auto edit) {
        SearchFilters set;
        edit(set);
        return set;
    };
    const QList<SearchFilters> filterSets = {
        {},
        filters([](SearchFilters &f) { f.minBPM = 120; f.maxBPM = 130; }),
        filters([](SearchFilters &f) { f.minBPM = 124; }),
        filters([](SearchFilters &f) { f.key = KeyFilter{9, true, true}; }),
        filters([&](SearchFilters &f) { f.tags = {tag}; }),
        filters([](SearchFilters &f) { f.minBPM = 80; f.maxBPM = 125; f.key = KeyFilter{9, true, false}; }),
        filters([](SearchFilters &f) { f.mode = SearchFilters::Mode::Folder; }),
        filters([](SearchFilters &f) { f.mode = SearchFilters::Mode::Folder; f.key = KeyFilter{9, true, true}; }),
        filters([](SearchFilters &f) { f.mode = SearchFilters::Mode::Folder; f.minBPM = 90; f.maxBPM = 130; }),
        filters([&](SearchFilters &f) { f.mode = SearchFilters::Mode::Folder; f.tags = {tag}; }),
    };
    // The store gets the text as typed, while the reference lowers it first, so "KICK.WAV" and
    // "Kick 808" also check that the store ignores case by itself. No file or folder name written
    // under Lib contains "zz" or "-".
    const QStringList texts = {"", "a", "kick", "Kick 808", "loop am", "iv", "KICK.WAV", "chord", "zz", "-"};
    const QList<ListingOptions> optionSets = {{true, {false, true}}, {false, {true, false}}, {true, {true, true}},
                                              {false, {false, false}}};
    int nonEmpty = 0;
    for (int set = 0; set < 3; ++set) {
        for (qsizetype o = 0; o < optionSets.size(); ++o) {
            for (qsizetype f = 0; f < filterSets.size(); ++f) {
                for (const QString &text : texts) {
                    // Names the combination in a failure message; filters, options and user values
                    // are given as positions in their lists.
                    SCOPED_TRACE(testing::Message() << "text \"" << text.toStdString() << "\", filters " << f
                                                    << ", options " << o << ", user values " << set);
                    const CollectionQuery query{text, filterSets[f], optionSets[o]};
                    MetadataInheritance snapshot = library.snapshot(tag, set);
                    const CollectionRows rows = library.store.collectionRows(query, library.collection, snapshot);
                    // The reference gets a freshly made snapshot, so nothing the store's call
                    // might do to the first one can reach the expected rows.
                    const CollectionRows expected =
                        referenceRows(library.store, query, library.collection, library.snapshot(tag, set));
                    EXPECT_EQ(described(rows.files), described(expected.files));
                    EXPECT_EQ(paths(rows.folders), paths(expected.folders));
                    nonEmpty += int(!rows.files.isEmpty() || !rows.folders.isEmpty());
                }
            }
        }
    }
    // The grid has 3 x 4 x 10 x 10 = 1200 combinations, so more than half must give rows.
    EXPECT_GT(nonEmpty, 600); // the table is not comparing empty answers
    // The plain search agrees with the rows of a text query without filters.
    const ListingOptions options{true, {false, true}};
    MetadataInheritance none;
    EXPECT_EQ(described(FileRows::fromInfos(library.store.search("kick", library.collection, true, options))),
              described(library.store.collectionRows({"kick", {}, options}, library.collection, none).files));
    // The order alone must count as many entries as the search that returns whole files.
    EXPECT_EQ(qsizetype(library.store.searchOrder("kick", library.collection, true, options).size()),
              library.store.search("kick", library.collection, true, options).size());
}

TEST(CollectionRows, AStoppedQueryAnswersNothing)
{
    GeneratedLibrary library;
    std::stop_source stop;
    // Requested before any query runs, so each call below that takes the token sees it stopped
    // from the start.
    stop.request_stop();
    // Without user values, the tempo and key filters can match only what the library itself
    // states, such as the 124 in "Bass 124 BPM Am.wav", which lies between 100 and 130.
    MetadataInheritance none;
    SearchFilters bpm;
    bpm.minBPM = 100;
    bpm.maxBPM = 130;
    SearchFilters folders;
    folders.mode = SearchFilters::Mode::Folder;
    SearchFilters folderKey = folders;
    folderKey.key = KeyFilter{9, true, true};
    SearchFilters key;
    key.key = KeyFilter{9, true, true};
    for (const CollectionQuery &query : {CollectionQuery{"a", {}, {}}, CollectionQuery{"kick", {}, {}},
                                         CollectionQuery{"a", key, {}}, CollectionQuery{"", bpm, {}},
                                         CollectionQuery{"kick", folders, {}}, CollectionQuery{"", folderKey, {}}}) {
        // Without the token each query must give at least one row; otherwise the empty answers
        // expected below would prove nothing.
        ASSERT_FALSE(library.store.collectionRows(query, library.collection, none).files.isEmpty()
                     && library.store.collectionRows(query, library.collection, none).folders.isEmpty());
        const CollectionRows rows = library.store.collectionRows(query, library.collection, none, stop.get_token());
        EXPECT_TRUE(rows.files.isEmpty());
        EXPECT_TRUE(rows.folders.isEmpty());
    }
}

TEST(CollectionRows, CompactRowsGiveBackWhatTheyWereMadeFromAndDropRemovedPaths)
{
    const auto file = [](const QString &path, const QString &name, std::optional<qint64> bpm, std::optional<QString> key) {
        FileInfo info;
        info.path = path;
        info.name = name;
        info.id = stableFileID(path);
        info.bpm = bpm;
        info.key = std::move(key);
        return info;
    };
    // The rows cover a folder shared by two files, letters outside ASCII, a shown name that
    // differs from the file's own, a file directly under "/", a path without any slash, and a
    // tempo of 0, which must not come back as no tempo.
    const QList<FileInfo> files = {
        file("/L/Drums/Kick.wav", "Kick.wav", 120, "Am"),
        file("/L/Drums/Snare.wav", "Snare.wav", std::nullopt, std::nullopt),
        file("/L/Pads/Ära Ünd.wav", "Ära Ünd.wav", std::nullopt, "C"),
        file("/L/Pads/Shown.wav", "Shown Differently.wav", 90, "Am"),
        file("/top.wav", "top.wav", std::nullopt, std::nullopt),
        file("loose.mid", "loose.mid", 0, std::nullopt),
    };
    const FileRows rows = FileRows::fromInfos(files);
    ASSERT_EQ(rows.size(), files.size());
    for (qsizetype i = 0; i < files.size(); ++i) {
        const FileInfo made = rows.at(i);
        EXPECT_EQ(made.path, files[i].path);
        EXPECT_EQ(made.name, files[i].name);
        EXPECT_EQ(made.id, files[i].id);
        EXPECT_EQ(made.bpm, files[i].bpm);
        EXPECT_EQ(made.key, files[i].key);
    }
    // Three of these are paths of rows. Absent.wav names no row though its folder has some, and
    // "/L/Pads" is a folder: paths are matched whole, so Shown.wav inside it must stay. Six rows
    // less three leaves three, in their former order.
    const QSet<QString> removed = {"/L/Drums/Snare.wav", "/L/Pads/Ära Ünd.wav", "loose.mid", "/L/Drums/Absent.wav", "/L/Pads"};
    const FileRows kept = rows.excludingPaths(removed);
    EXPECT_EQ(described(kept), (QStringList{"/L/Drums/Kick.wav | Kick.wav | 120 | Am", "/L/Pads/Shown.wav | Shown Differently.wav | 90 | Am",
                                            "/top.wav | top.wav | - | -"}));
    // A set that matches no row must give back all six, unchanged.
    EXPECT_EQ(described(rows.excludingPaths({"/elsewhere.wav"})), described(rows));
    EXPECT_EQ(rows.size(), files.size()); // the original is left as it was
}
