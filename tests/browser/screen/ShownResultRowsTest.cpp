#include "BrowserFixture.h"
#include "browser/screen/SearchResultList.h"

#include <gtest/gtest.h>

namespace {

// Rows as the state made them before the published rows stayed compact: every published row
// made, the exclusion rule applied to the made rows, then (on a publish) the shuffle.
QList<LightweightNode> rowsMadeEachTime(const BrowserFixture &f, bool shuffle)
{
    QList<LightweightNode> rows;
    const SearchResultRows held = f.state->pipeline().resultsOfCollection(f.a).value_or(SearchResultRows{});
    for (qsizetype i = 0; i < held.size(); ++i)
        rows.append(held.at(i));
    const HiddenFileManager &hidden = f.hidden;
    if (hidden.isShowOnlyHiddenActive() || (!hidden.isHideModeActive() && !hidden.hiddenPaths().isEmpty())) {
        QList<LightweightNode> kept;
        for (const LightweightNode &node : rows) {
            if (!hidden.isExcluded(node.path))
                kept.append(node);
        }
        rows = kept;
    }
    if (const std::optional<quint64> seed = f.state->searchFilters().shuffleSeed; shuffle && seed)
        ResultFiltering::shuffleResults(rows, *seed);
    return rows;
}

struct ShownCase {
    const char *name;
    QString text;
    SearchFilters filters;
    QSet<QString> hidden;
    QSet<QString> missing;
    bool hideMode = false;
    bool onlyHidden = false;
};

SearchFilters withSeed(quint64 seed)
{
    SearchFilters filters;
    filters.shuffleSeed = seed;
    return filters;
}

SearchFilters byBPM(qint64 low, qint64 high, std::optional<quint64> seed = std::nullopt)
{
    SearchFilters filters;
    filters.minBPM = low;
    filters.maxBPM = high;
    filters.shuffleSeed = seed;
    return filters;
}

SearchFilters folders()
{
    SearchFilters filters;
    filters.mode = SearchFilters::Mode::Folder;
    return filters;
}

} // namespace

// A generated collection searched under a table of texts, filters and marks: the rows shown,
// their order and ids are the ones the made-rows path gave, and every shown row is found by
// its id without a row made per result.
TEST(ShownResultRows, CompactRowsShowWhatMadeRowsShowed)
{
    const QStringList words{"kick", "snare", "hat", "pad", "bass"};
    QList<FileInfo> files;
    QList<FolderEntry> entries;
    for (int i = 0; i < 240; ++i) {
        const QString folder = QStringLiteral("/A/f%1/s%2").arg(i % 6).arg(i % 4);
        files.append(fakeFile(QStringLiteral("%1/%2 %3.wav").arg(folder, words.at(i % 5)).arg(i), 80 + i % 60));
    }
    for (int i = 0; i < 6; ++i) {
        entries.append({QStringLiteral("/A/f%1").arg(i), QStringLiteral("pad folder %1").arg(i)});
        entries.append({QStringLiteral("/A/f%1/s%2").arg(i).arg(i % 4), QStringLiteral("sub %1").arg(i)});
    }

    const QSet<QString> hiddenSet{"/A/f1", "/A/f2/s2/hat 122.wav", "/A/f4/s0/pad 28.wav"};
    const QList<ShownCase> cases{
        {"broad", "a", {}, {}, {}},
        {"broad, hidden", "a", {}, hiddenSet, {}},
        {"broad, hidden, a missing folder inside", "a", {}, hiddenSet, {"/A/f1/s1"}},
        {"broad, hidden, hide mode", "a", {}, hiddenSet, {}, true},
        {"broad, only hidden", "a", {}, hiddenSet, {}, true, true},
        {"shuffled", "a", withSeed(7), {}, {}},
        {"shuffled, hidden", "a", withSeed(99), hiddenSet, {"/A/f1/s1"}},
        {"shuffled, only hidden", "s", withSeed(3), hiddenSet, {}, true, true},
        {"selective", "kick 1", {}, hiddenSet, {}},
        {"filter only", "", byBPM(90, 110), hiddenSet, {}},
        {"filter only, shuffled", "", byBPM(90, 110, 12345), hiddenSet, {"/A/f1"}},
        {"folders", "pad", folders(), {"/A/f3"}, {}},
        {"nothing found", "zzz", {}, hiddenSet, {}},
    };
    for (const ShownCase &c : cases) {
        SCOPED_TRACE(c.name);
        BrowserFixture f;
        f.index->files[f.a] = files;
        f.index->folders[f.a] = entries;
        f.hidden.setHiddenPaths(c.hidden);
        for (const QString &path : c.missing)
            f.missing.reportMissingFolder(QUrl::fromLocalFile(path));
        if (c.hideMode)
            f.hidden.toggleHideMode();
        if (c.onlyHidden)
            f.hidden.toggleShowOnlyHidden();
        f.state->handleAppear();
        f.state->setSearchFilters(c.filters);
        f.state->setSearchText(c.text);
        ASSERT_TRUE(waitUntil([&] { return searchDone(*f.state); }));

        const SearchResultRows &shown = f.state->tree().searchResults();
        const QList<LightweightNode> expected = rowsMadeEachTime(f, true);
        EXPECT_EQ(shown.toList(), expected);
        // Rows the list made are found by their id at once; any other id learns them all.
        const SearchResultList list(*f.state);
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const LightweightNode row = list.at(i);
            EXPECT_EQ(shown.pathAt(i), row.path);
            EXPECT_EQ(shown.idAt(i), row.id);
            EXPECT_EQ(shown.isDirectoryAt(i), row.isDirectory);
            EXPECT_EQ(list.indexOf(row.id), i);
        }
        EXPECT_EQ(list.indexOf(QUuid::createUuid()), -1);
        for (const LightweightNode &row : expected) {
            EXPECT_EQ(f.state->findNode(row.id), row);
            EXPECT_EQ(list.indexOf(row.id), expected.indexOf(row));
        }

        // A change of the marks filters the held rows again (without a new shuffle).
        f.hidden.setHiddenPaths(c.hidden + QSet<QString>{"/A/f0/s0"});
        f.state->refilterSearchResults();
        EXPECT_EQ(f.state->tree().searchResults().toList(), rowsMadeEachTime(f, false));
        f.state->handleDisappear();
    }
}

// Places seen through places: a pick of a pick and removed paths keep the order they are given.
TEST(ShownResultRows, PicksComposeAndRemovedPathsLeave)
{
    QList<FileInfo> files;
    for (int i = 0; i < 6; ++i)
        files.append(fakeFile(QStringLiteral("/L/d%1/n%2.wav").arg(i % 2).arg(i)));
    const SearchResultRows rows(FileRows::fromInfos(files));
    const SearchResultRows picked = rows.picked({5, 3, 1, 0});
    const SearchResultRows twice = picked.picked({2, 0});
    EXPECT_EQ(twice.toList(), (QList<LightweightNode>{LightweightNode::file(files.at(1)), LightweightNode::file(files.at(5))}));
    const SearchResultRows left = picked.excludingPaths({files.at(3).path, "/elsewhere"});
    EXPECT_EQ(left.toList(), (QList<LightweightNode>{LightweightNode::file(files.at(5)), LightweightNode::file(files.at(1)),
                                                     LightweightNode::file(files.at(0))}));
    EXPECT_EQ(rows.excludingPaths({}).size(), 6);
    EXPECT_TRUE(SearchResultRows{}.picked({}).isEmpty());
}

// A focused result row stays focused, previewed and scrolled to when the next search still
// finds it, and stays as it was when the search leaves it out.
TEST(ShownResultRows, AFocusedResultFollowsIntoTheNextSearch)
{
    BrowserFixture f;
    f.state->handleAppear();
    f.state->setSearchText("kick");
    ASSERT_TRUE(waitUntil([&] { return searchDone(*f.state); }));
    const LightweightNode loop = f.state->tree().searchResults().at(1);
    ASSERT_EQ(loop.path, "/A/Loops/kick loop.wav");
    f.state->tree().setSelectedNodeId(loop.id);
    f.state->tree().setSelectedFile(TreeState::fileNodeFor(loop));

    f.state->setSearchText("loop");
    ASSERT_TRUE(waitUntil([&] { return searchDone(*f.state); }));
    EXPECT_EQ(f.resultPaths(), QStringList{loop.path});
    EXPECT_EQ(f.state->tree().selectedNodeId(), loop.id);
    EXPECT_EQ(f.state->tree().scrollTarget(), loop.id);
    EXPECT_EQ(f.state->tree().selectedFile()->path, loop.path);

    f.state->tree().setScrollTarget(std::nullopt);
    f.state->setSearchText("snare");
    ASSERT_TRUE(waitUntil([&] { return searchDone(*f.state); }));
    EXPECT_EQ(f.resultPaths(), QStringList{"/A/snare.wav"});
    EXPECT_EQ(f.state->tree().selectedNodeId(), loop.id);
    EXPECT_FALSE(f.state->tree().scrollTarget());
}
