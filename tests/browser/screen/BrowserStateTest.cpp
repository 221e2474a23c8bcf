/*
 * Drives a BrowserState through collection switches, library changes, notifications and visibility
 * changes, and checks the tree it shows and the snapshots it keeps for each collection. The tests
 * let the state appear before the changes they check, because its observers live only while it is
 * shown. Trees are mostly set by hand, with nodes whose ids follow from their paths. Searches
 * finish later, so the tests wait for them before reading results.
 */
#include "BrowserFixture.h"

#include "platform/Bookmark.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace {

LightweightNode folderNode(const QString &path)
{
    return LightweightNode::folder({path, path.section(u'/', -1)});
}

// Built from the same helper as the index's rows, so a node made here has the id of the search
// result with that path.
LightweightNode fileNode(const QString &path)
{
    return LightweightNode::file(fakeFile(path));
}

} // namespace

// Changing the selected group puts the shown tree aside under the collection being left and brings
// in the one entered. Each part of the tree is given a value first, so that a part forgotten by
// the save or by the restore shows up.
TEST(BrowserCollections, SwitchingAwayAndBackRestoresEachCollectionsTree)
{
    BrowserFixture f;
    f.state->handleAppear();
    const LightweightNode folder = folderNode("/A/Loops");
    const LightweightNode loop = fileNode("/A/Loops/kick loop.wav");
    f.state->tree().setRootNodes({folder});
    f.state->tree().setNodeChildren({{folder.id, {loop}}});
    f.state->tree().setExpandedFolders({folder.id});
    // The single selected node and the multiple selection are held apart, so both are set.
    f.state->tree().setSelectedNodeId(loop.id);
    f.state->addToSelection(loop.id);

    f.settings.setSelectedGroup(1);
    EXPECT_EQ(f.state->currentGroupIndex(), 1);
    EXPECT_TRUE(f.state->tree().rootNodes().isEmpty());
    EXPECT_TRUE(f.state->tree().expandedFolders().isEmpty());
    EXPECT_FALSE(f.state->tree().selectedNodeId()); // a collection never shown, no search text
    EXPECT_TRUE(f.state->tree().selectedNodeIds().isEmpty());

    f.settings.setSelectedGroup(0);
    EXPECT_EQ(f.state->tree().rootNodes(), QList<LightweightNode>{folder});
    EXPECT_EQ(f.state->tree().nodeChildren().value(folder.id), QList<LightweightNode>{loop});
    EXPECT_EQ(f.state->tree().expandedFolders(), QSet<QUuid>{folder.id});
    EXPECT_EQ(f.state->tree().selectedNodeId(), loop.id);
    EXPECT_EQ(f.state->tree().selectionOrder(), QList<QUuid>{loop.id});

    // Another collection's selection counts; the shown one's does not.
    EXPECT_TRUE(f.state->otherGroupHasSelection(f.b, GroupCacheData{{}, {}, {}, loop.id, {}, {}}));
    // A snapshot's fields are the roots, the children, the expanded folders and the selected node,
    // with the search results last. The same data is passed twice and only the collection differs:
    // A is the one shown again by now.
    EXPECT_FALSE(f.state->otherGroupHasSelection(f.a, GroupCacheData{{}, {}, {}, loop.id, {}, {}}));
}

// Saving while the search text is empty must not wipe the results that an earlier save stored with
// a text.
TEST(BrowserCollections, ResultsSavedWithTextSurviveASaveWithout)
{
    BrowserFixture f;
    f.state->handleAppear();
    f.state->setSearchText("kick");
    // The search answers later. ASSERT ends the test here if it never does, rather than comparing
    // half-finished state.
    ASSERT_TRUE(waitUntil([&] { return !f.state->isSearching(); }));
    f.state->saveGroupState(0);
    const SearchResultRows held = f.state->groupCache().value(f.a).searchResults;
    // Two of A's three names hold the text: "kick 120.wav" and "kick loop.wav".
    EXPECT_EQ(held.size(), 2);
    f.state->setSearchText("");
    f.state->saveGroupState(0);
    EXPECT_EQ(f.state->groupCache().value(f.a).searchResults, held);

    // Out of range: nothing is saved, no roots are built.
    f.settings.setSelectedGroup(7);
    // The index is taken over as it is, although no collection stands at 7.
    EXPECT_EQ(f.state->currentGroupIndex(), 7);
    EXPECT_TRUE(f.state->tree().rootNodes().isEmpty());
    f.state->saveGroupState(7);
    // A's snapshot is still the only one: neither leaving A for 7 nor saving 7 added an entry.
    EXPECT_EQ(f.state->groupCache().size(), 1);
}

// A path can be held in the shown results, in the pipeline's results, in a loaded child list and
// in the snapshots of other collections. Removing it has to reach them all and leave its
// neighbours alone.
TEST(BrowserLibraryChanges, RemovedPathsLeaveEveryHeldCopy)
{
    BrowserFixture f;
    f.state->handleAppear();
    f.state->setSearchText("kick");
    ASSERT_TRUE(waitUntil([&] { return !f.state->isSearching(); }));
    const LightweightNode folder = folderNode("/A/Loops");
    const LightweightNode loop = fileNode("/A/Loops/kick loop.wav");
    const LightweightNode other = fileNode("/A/Loops/other.wav");
    f.state->tree().setRootNodes({folder});
    f.state->tree().setNodeChildren({{folder.id, {loop, other}}});
    // B's snapshot holds the file twice, as a child and as a search result. The result list also
    // holds a second file, which has to stay.
    f.state->storeGroupState(f.b, GroupCacheData{{}, {{folder.id, {loop}}}, {}, {}, {}, {loop, other}});
    // The search selected nothing by itself, so the selection checked below is the one set here.
    ASSERT_EQ(f.state->tree().selectedNodeId(), std::nullopt);
    f.state->tree().setSelectedNodeId(loop.id);
    f.state->addToSelection(loop.id);

    // Added paths alone take nothing away.
    f.state->handleLibraryChanged({}, {"/A/Loops/new.wav"}, false);
    EXPECT_EQ(f.state->tree().searchResults().size(), 2);

    // The arguments are the removed paths, the added paths and the reindex flag.
    f.state->handleLibraryChanged({"/A/Loops/kick loop.wav"}, {}, false);
    EXPECT_EQ(f.resultPaths(), QStringList{"/A/kick 120.wav"});
    EXPECT_EQ(f.state->pipeline().allSearchResults().value(f.a).size(), 1);
    EXPECT_EQ(f.state->tree().nodeChildren().value(folder.id), QList<LightweightNode>{other});
    EXPECT_EQ(f.state->groupCache().value(f.b).searchResults, QList<LightweightNode>{other});
    // This passes for an emptied list as well as for a dropped one, since value() gives an empty
    // list for an unknown key.
    EXPECT_TRUE(f.state->groupCache().value(f.b).nodeChildren.value(folder.id).isEmpty());
    EXPECT_FALSE(f.state->tree().selectedNodeId());
    // Only the single selection is cleared; the multiple selection keeps the id of the removed
    // file.
    EXPECT_TRUE(f.state->tree().selectedNodeIds().contains(loop.id));
}

// Loops and the folder Deep inside it are both loaded and open, with Kits beside them as the
// folder that must not change. The same tree is shown in A and stored for B, so both go through
// one removal.
TEST(BrowserLibraryChanges, ARemovedFolderTakesItsLoadedListsAndExpansionAlongToAnyDepth)
{
    BrowserFixture f;
    f.state->handleAppear();
    const LightweightNode root = folderNode("/A");
    const LightweightNode loops = folderNode("/A/Loops");
    const LightweightNode deep = folderNode("/A/Loops/Deep");
    const LightweightNode kits = folderNode("/A/Kits");
    // Kits has an entry with no children, which means loaded but empty. That differs from having
    // no entry, which means never loaded.
    const QHash<QUuid, QList<LightweightNode>> lists{
        {root.id, {loops, kits}}, {loops.id, {deep}}, {deep.id, {fileNode("/A/Loops/Deep/x.wav")}}, {kits.id, {}}};
    const QSet<QUuid> open{root.id, loops.id, deep.id, kits.id};
    f.state->tree().setRootNodes({root});
    f.state->tree().setNodeChildren(lists);
    f.state->tree().setExpandedFolders(open);
    f.state->storeGroupState(f.b, GroupCacheData{{root}, lists, open, {}, {}, {}});

    // Deep itself is not named among the removed paths. Its list and its expansion have to go
    // because it lies below Loops.
    f.state->handleLibraryChanged({"/A/Loops/Deep/x.wav", "/A/Loops"}, {}, false);
    // Shown or kept aside, the folder comes back (at the same place, with the same id) closed and
    // is listed afresh.
    const QHash<QUuid, QList<LightweightNode>> kept{{root.id, {kits}}, {kits.id, {}}};
    // The whole map is compared, so an empty list left behind under a removed folder's id would
    // fail too.
    EXPECT_EQ(f.state->tree().nodeChildren(), kept);
    EXPECT_EQ(f.state->tree().expandedFolders(), (QSet<QUuid>{root.id, kits.id}));
    EXPECT_EQ(f.state->groupCache().value(f.b).nodeChildren, kept);
    EXPECT_EQ(f.state->groupCache().value(f.b).expandedFolders, (QSet<QUuid>{root.id, kits.id}));
}

// New files matter to the tree only where their folder has been loaded; a folder never opened will
// be listed when it is opened. A reindex starts the search again only when there is a search text.
TEST(BrowserLibraryChanges, AddedPathsReloadLoadedParentsOnceAndReindexRerunsTextSearches)
{
    BrowserFixture f;
    QList<std::pair<QUuid, bool>> loads;
    QObject::connect(f.state.get(), &BrowserState::childrenRequested, [&](const QUuid &id, bool expand) { loads.append({id, expand}); });
    f.state->handleAppear();
    const LightweightNode loaded = folderNode("/A/Loops");
    const LightweightNode unopened = folderNode("/A/Kits");
    f.state->tree().setRootNodes({loaded, unopened});
    // An empty list is enough to count as loaded, so Loops is reloaded and Kits, which has no
    // entry, is not.
    f.state->tree().setNodeChildren({{loaded.id, {}}});
    // The order differs from handleLibraryChanged: removed paths, reindex flag, added paths.
    f.state->applyLibraryChange({}, false, {"/A/Loops/x.wav", "/A/Loops/y.wav", "/A/Kits/z.wav"});
    // Three files give one request: x and y share the parent Loops, and the parent of z was never
    // loaded. The false asks for the list without expanding the folder.
    EXPECT_EQ(loads, (QList<std::pair<QUuid, bool>>{{loaded.id, false}}));

    SearchFilters filters;
    filters.minBPM = 120;
    f.state->setSearchFilters(filters);
    // A filter change goes through its own debounce timer, so the wait covers that as well as the
    // search.
    ASSERT_TRUE(waitUntil([&] { return !f.state->isSearching() && !f.state->pipeline().isFilterDebounceActive(); }));
    f.state->applyLibraryChange({}, true, {});
    EXPECT_FALSE(f.state->pipeline().isSearchTimerActive()); // a search by filters alone is not re-run
    f.state->setSearchText("kick");
    ASSERT_TRUE(waitUntil([&] { return !f.state->isSearching(); }));
    f.state->applyLibraryChange({}, true, {});
    // Read straight after the call, before events run: once the timer has fired it is no longer
    // active.
    EXPECT_TRUE(f.state->pipeline().isSearchTimerActive());
}

// Roots are rebuilt when a collection's paths change, yet a root already there must keep its id,
// because child lists, expansion and selection are keyed by ids.
TEST(BrowserLibraryChanges, RootsKeepTheirIdsAndOtherSnapshotsGoWhenCollectionsChange)
{
    BrowserFixture f;
    const QString one = f.dir.makeDir("Roots/One:Two");
    const QString two = f.dir.makeDir("Roots/Two");
    QList<BookmarkGroup> groups = f.settings.bookmarks();
    // A collection stores bookmark data, not path strings, so the folders are made on disk before
    // their bookmarks.
    groups[0].paths = {Bookmark::create(one).data};
    f.settings.setBookmarks(groups);
    f.state->handleAppear();
    ASSERT_EQ(f.state->tree().rootNodes().size(), 1);
    const QUuid id = f.state->tree().rootNodes().first().id;
    EXPECT_EQ(f.state->tree().rootNodes().first().name, "One:Two"); // a ":" is shown as it is
    // Snapshots are stored for the shown collection and for another one, to see which of them
    // outlives the change.
    f.state->storeGroupState(f.a, {});
    f.state->storeGroupState(f.b, {});

    groups[0].paths.append(Bookmark::create(two).data);
    f.settings.setBookmarks(groups);
    ASSERT_EQ(f.state->tree().rootNodes().size(), 2);
    EXPECT_EQ(f.state->tree().rootNodes().first().id, id);
    // B's snapshot is dropped, while A's stays and takes over the new list of two roots.
    EXPECT_EQ(f.state->groupCache().keys(), QList<QUuid>{f.a});
    EXPECT_EQ(f.state->groupCache().value(f.a).rootNodes, f.state->tree().rootNodes());

    f.center.post(UserSettings::pathsSyncedNotification);
    // A sync notification drops the shown collection's snapshot too, but the roots on screen still
    // keep their ids.
    EXPECT_TRUE(f.state->groupCache().isEmpty());
    EXPECT_EQ(f.state->tree().rootNodes().first().id, id);
}

// The shown tree belongs to a collection's id, not to its place in the list. Moving, renaming or
// recolouring must therefore neither reload the tree nor file it under whichever collection now
// has the old index.
TEST(BrowserCollections, ReorderingRenamingOrRecolouringKeepsTheShownTree)
{
    const struct {
        const char *change;
        std::function<void(UserSettings &, const QUuid &shown, const QUuid &other)> apply;
        // A move's target is counted before the collection is taken out: from 0 to 3 ends at 2.
        // Moving the other collection from 2 to 0 pushes the shown one from 0 to 1.
        int shownIndex; // of the shown collection afterwards
    } changes[] = {
        {"shown collection moved last", [](UserSettings &s, const QUuid &shown, const QUuid &) { s.moveGroup(shown, 3); }, 2},
        {"another moved before it", [](UserSettings &s, const QUuid &, const QUuid &other) { s.moveGroup(other, 0); }, 1},
        {"renamed", [](UserSettings &s, const QUuid &, const QUuid &) { s.renameGroup(0, "Renamed"); }, 0},
        {"recoloured", [](UserSettings &s, const QUuid &, const QUuid &) { s.setGroupColor(0, "33AA55"); }, 0},
    };
    for (const auto &c : changes) {
        SCOPED_TRACE(c.change);
        // Each change starts from a new fixture, since it alters the order, name or colour of the
        // collections.
        BrowserFixture f;
        const QString root = f.dir.makeDir("Roots/One");
        QList<BookmarkGroup> groups = f.settings.bookmarks();
        groups[0].paths = {Bookmark::create(root).data};
        f.settings.setBookmarks(groups);
        f.settings.addGroup("C", "");
        // The id is taken now, because a move shifts the indexes.
        const QUuid c3 = *f.settings.groupID(2);
        // Starts from the first collection, whatever adding a group did to the selection.
        f.settings.setSelectedGroup(0);
        f.state->handleAppear();
        ASSERT_EQ(f.state->tree().rootNodes().size(), 1);
        const LightweightNode rootNode = f.state->tree().rootNodes().first();
        const LightweightNode loop = fileNode(root + "/loop.wav");
        f.state->tree().setNodeChildren({{rootNode.id, {loop}}});
        f.state->tree().setExpandedFolders({rootNode.id});
        f.state->tree().setSelectedNodeId(loop.id);
        f.state->addToSelection(loop.id);

        c.apply(f.settings, f.a, c3);
        // The selected index has to follow the collection to its new place.
        EXPECT_EQ(f.settings.groupID(f.settings.selectedGroup()), f.a);
        EXPECT_EQ(f.state->currentGroupIndex(), c.shownIndex);
        EXPECT_EQ(f.state->tree().rootNodes(), QList<LightweightNode>{rootNode});
        EXPECT_EQ(f.state->tree().expandedFolders(), QSet<QUuid>{rootNode.id});
        EXPECT_EQ(f.state->tree().nodeChildren().value(rootNode.id), QList<LightweightNode>{loop});
        EXPECT_EQ(f.state->tree().selectedNodeId(), loop.id);
        EXPECT_EQ(f.state->tree().selectedNodeIds(), QSet<QUuid>{loop.id});

        // Away and back: the tree was kept under its own collection.
        f.settings.setSelectedGroup(c.shownIndex == 0 ? 1 : 0);
        // Any other collection will do for the trip away: index 1 when the shown one is at 0,
        // otherwise index 0.
        EXPECT_TRUE(f.state->tree().expandedFolders().isEmpty());
        f.settings.setSelectedGroup(c.shownIndex);
        EXPECT_EQ(f.state->tree().expandedFolders(), QSet<QUuid>{rootNode.id});
        EXPECT_EQ(f.state->tree().selectedNodeId(), loop.id);
    }
}

// The state observes notifications from handleAppear() to handleDisappear(). A signal spy counts
// how often one post gets through.
TEST(BrowserLifeCycle, ObserversLiveWhileShownAndRegisterOnce)
{
    BrowserFixture f;
    QSignalSpy resorts(f.state.get(), &BrowserState::searchResultsChanged);
    f.center.post(UserSettings::sortingChangedNotification);
    // Posted before the first appearance, so nobody was listening.
    EXPECT_EQ(resorts.size(), 0);
    f.state->handleAppear();
    f.state->handleDisappear();
    f.state->handleAppear();
    // Whatever appearing itself emitted is thrown away, so that the next post is counted alone.
    resorts.clear();
    f.center.post(UserSettings::sortingChangedNotification);
    // A second set of observers left by the earlier appearance would make this two.
    EXPECT_EQ(resorts.size(), 1);
    // A library change reaches the screen only while it is shown.
    f.state->tree().setRootNodes({fileNode("/A/gone.wav")});
    f.state->setSearchResults({fileNode("/A/gone.wav")});
    f.state->handleDisappear();
    f.center.post(UserSettings::sortingChangedNotification);
    f.state->handleLibraryChanged({"/A/gone.wav"}, {}, false);
    // The spy has not been cleared since it counted one. Setting the new results, disappearing and
    // the post after it may add only one more emission between them.
    EXPECT_EQ(resorts.size(), 2);
    // The removed path is still in the results, because the change arrived while the screen was
    // away.
    EXPECT_EQ(f.state->tree().searchResults().size(), 1);
}

// The state remembers the missing paths it last saw and compares later changes with them to find
// what has come back. That memory has to be renewed at each appearance, or a drive found in the
// meantime would still count as missing.
TEST(BrowserLifeCycle, AppearingTakesTheMissingPathsOfThatMoment)
{
    BrowserFixture f;
    // Reported before the state appears, so it can learn of the path only by asking the tracker as
    // it appears.
    f.missing.reportMissingFolder(QUrl::fromLocalFile("/Volumes/Drive/Lib"));
    ASSERT_FALSE(f.missing.missingPaths().isEmpty());
    f.state->handleAppear();
    EXPECT_EQ(f.state->lastMissingPaths(), f.missing.missingPaths());
    f.state->handleDisappear();

    // Found again while the screen was away: the next appearance starts from none.
    f.missing.clearMissing("/Volumes/Drive/Lib");
    f.state->handleAppear();
    EXPECT_EQ(f.state->lastMissingPaths(), f.missing.missingPaths());
}

// Leaving the search field closes the strip only when nothing is being searched for. A workspace
// load empties what is held from the old library but leaves the user's text.
TEST(BrowserLifeCycle, UnfocusClosesAnEmptyStripAndWorkspaceLoadEmptiesHeldState)
{
    BrowserFixture f;
    f.state->handleAppear();
    f.state->toggleSearch();
    SearchFilters tagged;
    // A tag that no file has is enough: a filter that is set keeps the strip open, even with no
    // text.
    tagged.tags = {QUuid::createUuid()};
    f.state->setSearchFilters(tagged);
    f.state->handleUnfocusSearchField();
    EXPECT_FALSE(f.state->isSearchFieldFocused());
    EXPECT_TRUE(f.state->showSearch());
    f.state->setSearchFilters({});
    f.state->handleUnfocusSearchField();
    EXPECT_FALSE(f.state->showSearch());

    f.state->setSearchText("kick");
    ASSERT_TRUE(waitUntil([&] { return !f.state->isSearching() && !f.state->pipeline().isFilterDebounceActive(); }));
    f.state->saveGroupState(0);
    f.center.post("WorkspaceDidLoad");
    // Checked straight after the post, without waiting, so that no later answer can refill what
    // was emptied.
    EXPECT_TRUE(f.state->groupCache().isEmpty());
    EXPECT_TRUE(f.state->pipeline().allSearchResults().isEmpty());
    EXPECT_TRUE(f.state->tree().searchResults().isEmpty());
    EXPECT_EQ(f.state->searchText(), "kick");
}

// After the load has emptied the results, an open search has to run again by itself, whether it
// was made with a text or with filters only.
TEST(BrowserLifeCycle, AnOpenSearchAnswersAgainAfterAWorkspaceLoad)
{
    struct Case {
        const char *name;
        QString text;
        SearchFilters filters;
        QStringList expected;
    };
    SearchFilters bpm120;
    // A lower bound alone asks for exactly that tempo: "kick 120.wav" has 120, the snare has 90
    // and the loop has none.
    bpm120.minBPM = 120;
    const Case cases[] = {
        {"text", "kick", {}, {"/A/kick 120.wav", "/A/Loops/kick loop.wav"}},
        {"a filter alone", "", bpm120, {"/A/kick 120.wav"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BrowserFixture f;
        f.state->handleAppear();
        f.state->toggleSearch();
        f.state->setSearchFilters(c.filters);
        f.state->setSearchText(c.text);
        const auto settled = [&] { return !f.state->isSearching() && !f.state->pipeline().isFilterDebounceActive(); };
        ASSERT_TRUE(waitUntil(settled));
        ASSERT_EQ(f.resultPaths().size(), c.expected.size());

        f.center.post("WorkspaceDidLoad");
        // Being settled is not enough: that could hold before the new search has begun. The
        // results were emptied by the load, so rows in the list show that it has answered.
        ASSERT_TRUE(waitUntil([&] { return settled() && !f.state->tree().searchResults().isEmpty(); }));
        QStringList paths = f.resultPaths();
        QStringList expected = c.expected;
        // Sorted on both sides, because the order depends on the kind of search and is not what is
        // checked here.
        paths.sort();
        expected.sort();
        EXPECT_EQ(paths, expected);
    }
}

// The state cannot stay on a collection that is hidden, so it moves to the nearest one still
// shown, or stays where it is when none is left.
TEST(BrowserVisibility, HidingTheSelectedCollectionMovesToTheNearestShownOne)
{
    struct Case {
        QStringList hidden; // of A, B, C; B is selected
        int expected;
    };
    // With B hidden, A and C are equally near and the earlier one, 0, is taken. With A hidden too,
    // only C at 2 is left. With all three hidden the selection stays at 1.
    const Case cases[] = {{{"B"}, 0}, {{"A", "B"}, 2}, {{"A", "B", "C"}, 1}};
    for (const Case &c : cases) {
        BrowserFixture f;
        f.settings.setSelectedGroup(1);
        f.state->handleAppear();
        QSet<QString> ids;
        for (const QString &name : c.hidden) {
            const QUuid id = name == "A" ? f.a : name == "B" ? f.b : f.c;
            // Hidden collections are stored as text: the id in upper case without braces.
            ids.insert(id.toString(QUuid::WithoutBraces).toUpper());
        }
        f.hidden.setHiddenGroupIDs(ids);
        // The move is made when hide mode ends, so the mode is turned on and off again.
        f.hidden.toggleHideMode();
        f.hidden.toggleHideMode();
        EXPECT_EQ(f.settings.selectedGroup(), c.expected) << c.hidden.join(",").toStdString();
        EXPECT_EQ(f.state->currentGroupIndex(), c.expected);
    }
}

// In hide mode hidden rows can still be selected. When it ends they leave the screen and must
// leave the selection with it, except for files that are missing.
TEST(BrowserVisibility, HiddenSelectionLeavesWhenHideModeEndsUnlessMissing)
{
    BrowserFixture f;
    f.state->handleAppear();
    const LightweightNode folder = folderNode(f.dir.makeDir("Loops"));
    const LightweightNode hiddenFile = fileNode(f.dir.writeFile("Loops/hidden.wav"));
    // Never written to disk, unlike the hidden file, and reported as missing below.
    const LightweightNode missingFile = fileNode(folder.path + "/missing.wav");
    f.state->tree().setRootNodes({folder});
    f.state->tree().setNodeChildren({{folder.id, {hiddenFile, missingFile}}});
    f.state->tree().setSelectedNodeId(hiddenFile.id);
    f.state->tree().setSelectedFile(FileNode{QUuid::createUuid(), hiddenFile.name, std::nullopt, hiddenFile.path});
    f.state->addToSelection(hiddenFile.id);
    f.state->addToSelection(missingFile.id);
    f.missing.reportMissingFile(QUrl::fromLocalFile(missingFile.path));

    f.hidden.toggleHideMode();
    f.hidden.setHidden(true, {hiddenFile.path, missingFile.path});
    // Hiding alone changes nothing while hide mode is on.
    EXPECT_EQ(f.state->tree().selectedNodeId(), hiddenFile.id);
    f.hidden.toggleHideMode();
    EXPECT_FALSE(f.state->tree().selectedNodeId());
    EXPECT_FALSE(f.state->tree().selectedFile());
    // Both files are hidden, but the missing one stays selected.
    EXPECT_EQ(f.state->tree().selectedNodeIds(), QSet<QUuid>{missingFile.id});
}

// The tree is Lib, then Skipped, then Inner. Skipped has its children loaded and Inner has not, so
// each step shows which of the two is asked for and whether it is to be expanded.
TEST(BrowserVisibility, SkippedFoldersLoadOutsideHideModeAndReloadWhenTheirDriveReturns)
{
    BrowserFixture f;
    QList<std::pair<QUuid, bool>> loads;
    QObject::connect(f.state.get(), &BrowserState::childrenRequested, [&](const QUuid &id, bool expand) { loads.append({id, expand}); });
    f.state->handleAppear();
    const LightweightNode root = folderNode("/Volumes/Drive/Lib");
    const LightweightNode skippedLoaded = folderNode("/Volumes/Drive/Lib/Skipped");
    const LightweightNode skippedUnloaded = folderNode("/Volumes/Drive/Lib/Skipped/Inner");
    f.state->tree().setRootNodes({root});
    f.state->tree().setExpandedFolders({root.id});
    f.state->tree().setNodeChildren({{root.id, {skippedLoaded}}, {skippedLoaded.id, {skippedUnloaded}}});
    f.hidden.setSkipped(true, {skippedLoaded.path, skippedUnloaded.path});

    f.state->refreshSkippedFolders();
    // Skipped already has a list, so only Inner is requested, and without expanding it.
    EXPECT_EQ(loads, (QList<std::pair<QUuid, bool>>{{skippedUnloaded.id, false}}));

    // In hide mode the same folders are expanded instead.
    loads.clear();
    f.hidden.toggleHideMode();
    EXPECT_TRUE(f.state->tree().expandedFolders().contains(skippedLoaded.id));
    // Skipped is expanded at once from the list it has. Inner has to be loaded first, so its
    // request carries the wish to expand.
    EXPECT_EQ(loads, (QList<std::pair<QUuid, bool>>{{skippedUnloaded.id, true}}));
    f.hidden.toggleHideMode();

    // The drive comes back: skipped folders on it drop their children and are listed again.
    f.state->handleMissingPathsChange({"/Volumes/Drive"});
    // The call before made the drive the last known missing path; its own requests are dropped so
    // that only the return is counted.
    loads.clear();
    f.state->handleMissingPathsChange({});
    EXPECT_FALSE(f.state->tree().nodeChildren().contains(skippedLoaded.id));
    // The empty set means that the drive is back. Dropping the list of Skipped takes Inner out of
    // the tree, so one request, for Skipped, is enough.
    EXPECT_EQ(loads, (QList<std::pair<QUuid, bool>>{{skippedLoaded.id, false}}));
}
