/*
 * Drives the search through a whole BrowserState, with a fake index that counts its queries and
 * can hold answers back. A text or filter edit first waits out a delay, then one search asks the
 * collections, the selected one first; its rows are published at once and the others together at
 * the end. Later edits, a cleared text or the screen going away overtake or cancel a running
 * search. The tests therefore stop at a known point, with gate() and waitUntil, before they
 * interfere, and call open() to let the held answers go. The last text and filters are static and
 * outlive a single screen.
 */
#include "BrowserFixture.h"

#include <gtest/gtest.h>

TEST(SearchPipeline, KeystrokesWithinTheDelayStartOneSearchForTheWholeWord)
{
    BrowserFixture f;
    f.state->handleAppear();
    const quint64 before = f.state->pipeline().searchGeneration();
    // The event loop does not run between these calls, so the delay cannot end in the middle of
    // the word.
    for (const char *text : {"k", "ki", "kic", "kick"})
        f.state->setSearchText(text);
    // The state already reports a search while only the timer runs and the index has not been
    // asked.
    EXPECT_TRUE(f.state->isSearching());
    EXPECT_TRUE(f.state->pipeline().isSearchTimerActive());
    EXPECT_EQ(f.index->queries, 0);

    ASSERT_TRUE(waitUntil([&] { return searchDone(*f.state); }));
    // The generation moves by five over four texts and the one search they end in.
    EXPECT_EQ(f.state->pipeline().searchGeneration(), before + 5);
    EXPECT_EQ(f.index->queries, 3); // one task over the three collections
    EXPECT_EQ(f.resultPaths(), (QStringList{"/A/kick 120.wav", "/A/Loops/kick loop.wav"}));
    EXPECT_EQ(f.state->pipeline().currentSearchQuery(), "kick");
    EXPECT_EQ(f.state->pipeline().allSearchResults().value(f.c).size(), 1);
    EXPECT_EQ(SearchPipeline::lastSearchText, "kick");

    // The same query again, and a switch of collection, are answered from the held results.
    f.settings.setSelectedGroup(1);
    // There is no wait after the switch: the other collection's rows were already held, so they
    // show immediately and the query count stays at 3.
    EXPECT_FALSE(f.state->isSearching());
    EXPECT_EQ(f.resultPaths(), QStringList{"/B/kick b.wav"});
    EXPECT_EQ(f.index->queries, 3);
}

TEST(SearchPipeline, SelectedCollectionPublishesFirstAndTheRestTogetherAtTheEnd)
{
    BrowserFixture f;
    f.settings.setSelectedGroup(1);
    f.state->handleAppear();
    // The selected collection moves to the front and the others keep their order.
    EXPECT_EQ(f.state->pipeline().searchScope(), (QList<QUuid>{f.b, f.a, f.c}));

    // Holding the second collection in the scope freezes the search after the first has been
    // published.
    f.index->gate(f.a);
    f.state->setSearchText("kick");
    ASSERT_TRUE(waitUntil([&] { return !f.state->tree().searchResults().isEmpty(); }));
    EXPECT_EQ(f.resultPaths(), QStringList{"/B/kick b.wav"});
    EXPECT_TRUE(f.state->isSearching());
    EXPECT_EQ(f.state->pipeline().allSearchResults().keys(), QList<QUuid>{f.b});
    // The query is recorded only when all collections are in, so partial results do not pass for
    // the answer to "kick".
    EXPECT_TRUE(f.state->pipeline().currentSearchQuery().isEmpty());

    f.index->open();
    ASSERT_TRUE(waitUntil([&] { return !f.state->isSearching(); }));
    EXPECT_EQ(f.state->pipeline().allSearchResults().size(), 3);
    EXPECT_EQ(f.state->pipeline().currentSearchQuery(), "kick");
}

TEST(SearchPipeline, ClearedQueryIsNeverRefilledByTheSearchItOvertook)
{
    BrowserFixture f;
    f.state->handleAppear();
    f.index->gate(f.a);
    f.state->setSearchText("kick");
    // The search must have reached the index; clearing any earlier would only stop a timer and
    // leave the race untested.
    ASSERT_TRUE(waitUntil([&] { return f.state->pipeline().hasSearchTask() && f.index->queries > 0; }));

    f.state->setSearchText("");
    EXPECT_FALSE(f.state->isSearching());
    EXPECT_TRUE(f.state->tree().searchResults().isEmpty());
    f.index->open();
    // Gives the released search time to deliver late rows, which would refill the cleared list if
    // they were accepted.
    QTest::qWait(100);
    EXPECT_TRUE(f.state->tree().searchResults().isEmpty());
    EXPECT_TRUE(f.state->pipeline().allSearchResults().isEmpty());
    EXPECT_TRUE(f.state->pipeline().currentSearchQuery().isEmpty());
}

TEST(SearchPipeline, AnOvertakenOrCancelledSearchPublishesNothing)
{
    BrowserFixture f;
    f.state->handleAppear();
    int published = 0;
    QObject::connect(&f.state->pipeline(), &SearchPipeline::resultsPublished, [&] { ++published; });

    // Overtaken by a new text while the index answers: only the new text's rows arrive.
    f.index->gate(f.a);
    f.state->setSearchText("kick");
    ASSERT_TRUE(waitUntil([&] { return f.index->queries > 0; }));
    f.state->setSearchText("snare");
    // Taken after the new text is set, so that only what is published once the index opens is
    // counted.
    const int beforeOpen = published;
    f.index->open();
    ASSERT_TRUE(waitUntil([&] { return searchDone(*f.state); }));
    // A late publication by the overtaken search would fall into this pause and upset the count
    // below.
    QTest::qWait(50);
    EXPECT_EQ(f.resultPaths(), QStringList{"/A/snare.wav"});
    EXPECT_EQ(f.state->pipeline().currentSearchQuery(), "snare");
    EXPECT_EQ(published - beforeOpen, 2); // the selected collection, then the rest

    // Cancelled as the screen goes away: the held rows stay as they were.
    f.index->gate(f.a);
    // The counter is already above zero from the earlier searches, so the wait compares with this
    // value instead.
    const int queries = f.index->queries;
    f.state->setSearchText("hat");
    ASSERT_TRUE(waitUntil([&] { return f.index->queries > queries; }));
    f.state->handleDisappear();
    const int beforeCancel = published;
    f.index->open();
    QTest::qWait(100);
    EXPECT_EQ(published, beforeCancel);
    EXPECT_EQ(f.resultPaths(), QStringList{"/A/snare.wav"});
    // The held query still names the search whose rows are shown, not the cancelled "hat".
    EXPECT_EQ(f.state->pipeline().currentSearchQuery(), "snare");
}

TEST(SearchPipeline, FilterEditsAreDebouncedAndASeedAloneReordersHeldRows)
{
    BrowserFixture f;
    // Four files share 120 BPM and one has 90, so a minimum of 120 leaves four rows for the seed
    // to reorder.
    f.index->files[f.a] = {fakeFile("/A/k1.wav", 120), fakeFile("/A/k2.wav", 120), fakeFile("/A/k3.wav", 120),
                           fakeFile("/A/k4.wav", 120), fakeFile("/A/k5.wav", 90)};
    f.state->handleAppear();
    SearchFilters filters;
    filters.minBPM = 120;
    f.state->setSearchFilters(filters);
    EXPECT_TRUE(f.state->pipeline().isFilterDebounceActive());
    // The shared filters change with the edit itself, before the debounce ends.
    EXPECT_EQ(SharedSearchState::filters, filters);
    ASSERT_TRUE(waitUntil([&] { return searchDone(*f.state); }));
    const QStringList ordered{"/A/k1.wav", "/A/k2.wav", "/A/k3.wav", "/A/k4.wav"};
    EXPECT_EQ(f.resultPaths(), ordered);
    // Neither setting nor clearing the seed may raise this count: both only rearrange the rows
    // already held.
    const int queries = f.index->queries;

    filters.shuffleSeed = 1;
    f.state->setSearchFilters(filters);
    ASSERT_TRUE(waitUntil([&] { return searchDone(*f.state); }));
    // A fixed seed must give this exact order, so a change to the shuffle itself shows up here.
    EXPECT_EQ(f.resultPaths(), (QStringList{"/A/k3.wav", "/A/k4.wav", "/A/k2.wav", "/A/k1.wav"}));
    filters.shuffleSeed.reset();
    f.state->setSearchFilters(filters);
    ASSERT_TRUE(waitUntil([&] { return searchDone(*f.state); }));
    EXPECT_EQ(f.resultPaths(), ordered);
    EXPECT_EQ(f.index->queries, queries);
}

TEST(SearchPipeline, LoneSeedWithoutTextIsDroppedAtOnce)
{
    BrowserFixture f;
    f.state->handleAppear();
    SearchFilters seedOnly;
    seedOnly.shuffleSeed = 9;
    f.state->setSearchFilters(seedOnly);
    // Checked without a wait: the seed is gone when the setter returns, though the debounce it
    // started may still run out without starting a search.
    EXPECT_FALSE(f.state->searchFilters().shuffleSeed);
    ASSERT_TRUE(waitUntil([&] { return !f.state->pipeline().isFilterDebounceActive(); }));
    EXPECT_FALSE(f.state->isSearching());
    EXPECT_FALSE(f.state->pipeline().isSearchTimerActive());

    // Deleting the text drops a lone seed, folder mode or not.
    f.state->setSearchText("kick");
    seedOnly.mode = SearchFilters::Mode::Folder;
    f.state->setSearchFilters(seedOnly);
    // With a text there are rows to shuffle, so the seed stays until the text is deleted.
    EXPECT_TRUE(f.state->searchFilters().shuffleSeed);
    f.state->setSearchText("");
    EXPECT_FALSE(f.state->searchFilters().shuffleSeed);
    EXPECT_EQ(f.state->searchFilters().mode, SearchFilters::Mode::Folder);
}

TEST(SearchPipeline, BlankQueryListsEveryFileAndFolderModeWithoutFilterAsksNothing)
{
    BrowserFixture f;
    f.state->handleAppear();
    // Spaces are not an empty text here: they run a search that matches all three files of the
    // selected collection.
    f.state->setSearchText("   ");
    ASSERT_TRUE(waitUntil([&] { return searchDone(*f.state); }));
    EXPECT_EQ(f.state->tree().searchResults().size(), 3);

    f.state->setSearchText("");
    SearchFilters folders;
    folders.mode = SearchFilters::Mode::Folder;
    f.state->setSearchFilters(folders);
    const int queries = f.index->queries;
    // Each collection gets an entry in the results even though none was asked. Waiting for three
    // entries shows that the folder search ran to its end, so the unchanged query count is
    // meaningful.
    ASSERT_TRUE(waitUntil([&] { return searchDone(*f.state) && f.state->pipeline().allSearchResults().size() == 3; }));
    EXPECT_EQ(f.index->queries, queries);
    EXPECT_TRUE(f.state->tree().searchResults().isEmpty());
    EXPECT_TRUE(f.state->isSearchActive());
}

TEST(SearchPipeline, SearchPendingWhenTheScreenWentAwayRunsAgainWhenItReturns)
{
    BrowserFixture f;
    f.state->handleAppear();
    f.state->setSearchText("kick");
    EXPECT_TRUE(f.state->isSearching());
    // The screen leaves while the delay still runs, so no query has been sent yet.
    f.state->handleDisappear();
    EXPECT_FALSE(f.state->isSearching());
    EXPECT_FALSE(f.state->pipeline().isSearchTimerActive());
    // A timer that survived the disappearance would fire in this pause and fill the results.
    QTest::qWait(100);
    EXPECT_TRUE(f.state->tree().searchResults().isEmpty());

    f.state->handleAppear();
    // Appearing starts the search again without a new text, because it was still marked as
    // pending; the mark goes once the search completes.
    EXPECT_TRUE(f.state->isSearching());
    ASSERT_TRUE(waitUntil([&] { return searchDone(*f.state); }));
    EXPECT_EQ(f.state->pipeline().currentSearchQuery(), "kick");
    EXPECT_EQ(f.state->tree().searchResults().size(), 2);
    EXPECT_FALSE(f.state->pipeline().isSearchPending());
}

TEST(SearchPipeline, NewScreenStartsFromTheLastTextAndFilters)
{
    BrowserFixture f;
    f.state->handleAppear();
    f.state->setSearchText("snare");
    SearchFilters filters;
    filters.maxBPM = 100;
    f.state->setSearchFilters(filters);
    ASSERT_TRUE(waitUntil([&] { return searchDone(*f.state); }));
    f.state->handleDisappear();

    // A second state over the same services picks up text and filters in its constructor, before
    // it appears.
    BrowserState next(f.state->services());
    EXPECT_EQ(next.searchText(), "snare");
    EXPECT_EQ(next.searchFilters(), filters);
    next.handleAppear();
    EXPECT_FALSE(next.pipeline().isSearchTimerActive()); // equal filters: nothing to apply at appearance
}

TEST(SearchPipeline, HiddenRowsAreLeftOutUnlessHideModeOrOnlyHiddenSaysOtherwise)
{
    BrowserFixture f;
    f.state->handleAppear();
    // Hiding the folder also hides the loop inside it, though the file itself was not marked.
    f.hidden.setHidden(true, {"/A/Loops"});
    f.state->setSearchText("kick");
    ASSERT_TRUE(waitUntil([&] { return searchDone(*f.state); }));
    EXPECT_EQ(f.resultPaths(), QStringList{"/A/kick 120.wav"});

    f.hidden.toggleHideMode();
    // The hide modes refilter the held rows synchronously, so no wait is needed from here on.
    EXPECT_EQ(f.resultPaths(), (QStringList{"/A/kick 120.wav", "/A/Loops/kick loop.wav"}));
    f.hidden.toggleShowOnlyHidden();
    EXPECT_EQ(f.resultPaths(), QStringList{"/A/Loops/kick loop.wav"});
    f.hidden.toggleHideMode(); // ends both modes
    EXPECT_EQ(f.resultPaths(), QStringList{"/A/kick 120.wav"});
}

TEST(SearchPipeline, SelectionFollowsItsFileIntoTheResultsAndBackToTheTree)
{
    BrowserFixture f;
    f.state->handleAppear();
    const LightweightNode folder = LightweightNode::folder({"/A/Loops", "Loops"});
    // Built from the same path as the index's file, which is what lets the result row match this
    // tree row by id.
    const LightweightNode loop = LightweightNode::file(fakeFile("/A/Loops/kick loop.wav"));
    f.state->tree().setRootNodes({folder});
    f.state->tree().setNodeChildren({{folder.id, {loop}}});
    f.state->tree().setSelectedNodeId(loop.id);
    f.state->addToSelection(loop.id);

    f.state->setSearchText("kick");
    ASSERT_TRUE(waitUntil([&] { return !f.state->isSearching(); }));
    EXPECT_EQ(f.state->tree().selectedNodeId(), loop.id); // a file's result row carries its tree id
    EXPECT_EQ(f.state->tree().scrollTarget(), loop.id);
    // The multiple selection is dropped on entering the results; only the single selected file is
    // carried over.
    EXPECT_TRUE(f.state->tree().selectedNodeIds().isEmpty());
    ASSERT_TRUE(f.state->tree().selectedFile());
    EXPECT_EQ(f.state->tree().selectedFile()->path, loop.path);

    // Loaded in the tree: the tree row takes the selection back.
    f.state->tree().setScrollTarget(std::nullopt);
    f.state->setSearchText("");
    EXPECT_EQ(f.state->tree().selectedNodeId(), loop.id);
    // The target was cleared just before the text, so this value comes from the return to the
    // tree.
    EXPECT_EQ(f.state->tree().scrollTarget(), loop.id);
    EXPECT_FALSE(f.state->tree().phantomSelectionURL());

    // Not loaded: the file stays as the phantom selection and in the preview.
    f.state->setSearchText("snare");
    ASSERT_TRUE(waitUntil([&] { return !f.state->isSearching(); }));
    // Only the Loops folder was put in the tree, so this file has no row there to go back to.
    const LightweightNode snare = f.state->tree().searchResults().value(0);
    f.state->tree().setSelectedNodeId(snare.id);
    f.state->setSearchText("");
    EXPECT_FALSE(f.state->tree().selectedNodeId());
    // Without a row there is no selected id; the file is remembered by its URL and name instead.
    EXPECT_EQ(f.state->tree().phantomSelectionURL(), QUrl::fromLocalFile("/A/snare.wav"));
    EXPECT_EQ(f.state->tree().phantomSelectionName(), "snare.wav");
    ASSERT_TRUE(f.state->tree().selectedFile());
    EXPECT_EQ(f.state->tree().selectedFile()->path, "/A/snare.wav");
}

TEST(SearchPipeline, ClosingTheStripClearsTextFiltersAndPanel)
{
    BrowserFixture f;
    f.state->handleAppear();
    f.state->toggleSearch();
    EXPECT_TRUE(f.state->showSearch());
    EXPECT_TRUE(f.state->isSearchFieldFocused());
    f.state->setSearchText("kick");
    SearchFilters filters;
    filters.maxBPM = 100;
    f.state->setSearchFilters(filters);
    f.overlays.setIsFilterPanelOpen(true);

    f.state->toggleSearch();
    EXPECT_FALSE(f.state->showSearch());
    EXPECT_FALSE(f.state->isSearchFieldFocused());
    EXPECT_FALSE(f.overlays.isFilterPanelOpen());
    EXPECT_TRUE(f.state->searchText().isEmpty());
    EXPECT_TRUE(f.state->searchFilters().isEmpty());
    // The cleared filters pass through the debounce too, so the empty results are checked only
    // after it has settled.
    ASSERT_TRUE(waitUntil([&] { return searchDone(*f.state); }));
    EXPECT_TRUE(f.state->tree().searchResults().isEmpty());
    EXPECT_FALSE(f.state->pipeline().isSearchPending());
}

TEST(SearchPipeline, ResultsFollowTheBPMsTheUserGaveTheirFiles)
{
    BrowserFixture f;
    f.state->handleAppear();
    f.state->setSearchText("kick");
    ASSERT_TRUE(waitUntil([&] { return searchDone(*f.state); }));
    EXPECT_EQ(f.resultPaths(), (QStringList{"/A/kick 120.wav", "/A/Loops/kick loop.wav"}));

    // The loop set to 100 BPM comes before the file of 120, in a search run anew as in the tree.
    f.overrides.setBPM(100, {"/A/Loops/kick loop.wav"});
    // The same query would be answered from the held rows; clearing them forces a search that
    // sorts with the new BPM.
    f.state->pipeline().clearResults();
    f.state->pipeline().performSearch(f.state->searchText());
    ASSERT_TRUE(waitUntil([&] { return searchDone(*f.state); }));
    EXPECT_EQ(f.resultPaths(), (QStringList{"/A/Loops/kick loop.wav", "/A/kick 120.wav"}));
    // Keeps a copy of the order to compare with: re-sorting held rows must agree with the order a
    // fresh search gives, 100 before 120.
    QList<LightweightNode> tree = f.state->tree().searchResults().toList();
    f.state->resortForSettings();
    EXPECT_EQ(f.state->tree().searchResults().toList(), tree);
}
