/*
 * Checks how clicks in the browser tree change focus, multi-selection, expansion and the file to
 * play, and how the tree looks up rows and orders a selection. SelectionTree builds two root
 * folders with known rows, and each click enters through BrowserTree and is read back from the
 * BrowserState. The focus is one id and the multi-selection an ordered list of ids, and either can
 * be set without the other. Opening a folder needs an answer from disk, which runs as a queued
 * job, so a test has to call runJobs() before it can expect the folder open.
 */
#include "TreeOpsFixture.h"

#include "settings/PathSet.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// R1 (expanded): sub (expanded): x; a; b.  R2 (collapsed). Drawn: R1 sub x a b R2. The folders
// are on disk.
struct SelectionTree : TreeOpsFixture {
    // Declaration order matters: the file rows build their paths from sub and r1. Only the folders
    // are created, so a.wav, b.wav and x.wav exist as rows but not on disk.
    LightweightNode r1 = folderRow(dir.makeDir("R1"));
    LightweightNode r2 = folderRow(dir.makeDir("R2"));
    LightweightNode sub = folderRow(dir.makeDir("R1/sub"));
    LightweightNode x = fileRow(sub.path + "/x.wav");
    LightweightNode fa = fileRow(r1.path + "/a.wav");
    LightweightNode fb = fileRow(r1.path + "/b.wav");

    SelectionTree()
    {
        // This is the state as it would be after loading, so no click has to fetch these rows
        // first.
        state->tree().setRootNodes({r1, r2});
        state->tree().setNodeChildren({{r1.id, {sub, fa, fb}}, {sub.id, {x}}});
        state->tree().setExpandedFolders({r1.id, sub.id});
    }

    // Marks paths in the tracker only and leaves the rows and the disk as they are.
    void setMissing(const QStringList &paths)
    {
        for (const QString &path : paths)
            missing.reportMissingFile(QUrl::fromLocalFile(path));
    }
};

// Keeps the order given, so that comparisons with selectionOrder() check the order too.
QList<QUuid> ids(std::initializer_list<LightweightNode> nodes)
{
    QList<QUuid> list;
    for (const LightweightNode &node : nodes)
        list.append(node.id);
    return list;
}

} // namespace

TEST(BrowserTreeClicks, PlainClickOnFileSelectsOnlyItAsksForScrollPreviewsAndUnfocusesSearch)
{
    SelectionTree t;
    int unfocusPosts = 0;
    QObject::connect(t.tree.get(), &BrowserTree::searchFieldUnfocused, [&] { ++unfocusPosts; });
    // A multi-selection and a phantom selection are left over on purpose, for the plain click to
    // clear.
    t.state->addToSelection(t.x.id);
    t.state->tree().setPhantomSelection(QUrl::fromLocalFile("/elsewhere.wav"), std::nullopt);

    // The three flags are Ctrl, Shift and Alt, in this order.
    t.tree->handleNodeTap(t.fa, false, false, false);

    EXPECT_EQ(t.state->tree().selectedNodeId(), t.fa.id);
    EXPECT_EQ(t.state->tree().scrollTarget(), t.fa.id);
    EXPECT_TRUE(t.state->tree().selectedNodeIds().isEmpty());
    EXPECT_TRUE(t.state->tree().selectionOrder().isEmpty());
    EXPECT_FALSE(t.state->tree().phantomSelectionURL());
    ASSERT_TRUE(t.state->tree().selectedFile());
    EXPECT_EQ(t.state->tree().selectedFile()->path, t.fa.path);
    EXPECT_EQ(unfocusPosts, 1);
    EXPECT_EQ(t.state->groupCache().value(t.a).selectedNodeId, t.fa.id); // the collection's state is stored

    // The same row and path are clicked again, so a new id is the only thing that can tell the
    // second play from the first.
    const QUuid first = t.state->tree().selectedFile()->id;
    t.tree->handleNodeTap(t.fa, false, false, false);
    EXPECT_NE(t.state->tree().selectedFile()->id, first); // every click hands the player a new file node
}

TEST(BrowserTreeClicks, CtrlClickTogglesTheRowAndKeepsTheFocusOfFilesButNotOfFolders)
{
    SelectionTree t;
    t.tree->handleNodeTap(t.fa, false, false, false);
    const auto file = t.state->tree().selectedFile();

    // The plain click gave a.wav the focus but did not put it in the multi-selection, so this
    // first Ctrl-click adds it and does not remove it.
    t.tree->handleNodeTap(t.fa, true, false, false);
    EXPECT_EQ(t.state->tree().selectionOrder(), ids({t.fa}));
    // Three clicks add, remove and add b.wav, which has to end as a single entry behind a.wav.
    t.tree->handleNodeTap(t.fb, true, false, false);
    t.tree->handleNodeTap(t.fb, true, false, false); // added twice would list it twice
    t.tree->handleNodeTap(t.fb, true, false, false);
    EXPECT_EQ(t.state->tree().selectionOrder(), ids({t.fa, t.fb}));
    t.tree->handleNodeTap(t.fa, true, false, false);
    EXPECT_EQ(t.state->tree().selectionOrder(), ids({t.fb}));
    EXPECT_EQ(t.state->tree().selectedNodeId(), t.fa.id); // a file keeps the focus
    EXPECT_EQ(t.state->tree().selectedFile()->id, file->id); // Ctrl-clicks never play

    // The focus is set directly, because a plain click on a folder would collapse it and not focus
    // it.
    t.state->tree().setSelectedNodeId(t.sub.id);
    t.tree->handleNodeTap(t.sub, true, false, false);
    EXPECT_TRUE(t.state->tree().selectedNodeIds().contains(t.sub.id));
    t.tree->handleNodeTap(t.sub, true, false, false);
    EXPECT_FALSE(t.state->tree().selectedNodeIds().contains(t.sub.id));
    EXPECT_FALSE(t.state->tree().selectedNodeId()); // deselecting the focused folder drops the focus
    EXPECT_TRUE(t.state->tree().expandedFolders().contains(t.sub.id)); // and never collapses it
}

TEST(BrowserTreeClicks, CtrlClickNeverMixesMissingAndPresentRows)
{
    SelectionTree t;
    t.setMissing({t.fa.path});
    t.tree->handleNodeTap(t.fa, true, false, false);
    // Focused by hand, so that the empty focus expected below proves that the next click dropped
    // it.
    t.state->tree().setSelectedNodeId(t.fa.id);

    t.tree->handleNodeTap(t.fb, true, false, false);
    // b.wav is present, so the missing a.wav leaves the selection. The focus is dropped and does
    // not move to b.wav, unlike in the result list, where the tapped row takes it.
    EXPECT_EQ(t.state->tree().selectionOrder(), ids({t.fb}));
    EXPECT_FALSE(t.state->tree().selectedNodeId());

    // Ctrl and Shift together act as Ctrl alone, without the guard.
    t.tree->handleNodeTap(t.fa, true, true, false);
    EXPECT_EQ(t.state->tree().selectionOrder(), ids({t.fb, t.fa}));
}

// The focus is the anchor of a range, and each Shift-click moves it to the clicked row, from where
// the next range starts.
TEST(BrowserTreeClicks, ShiftClickSelectsTheVisibleRangeInDisplayOrderOfTheClickedRowsKind)
{
    SelectionTree t;
    t.tree->handleNodeTap(t.fb, false, false, false);
    t.tree->handleNodeTap(t.x, false, true, false); // upwards from b
    // Clicking from b up to x still lists x first: the range follows the drawn order and not the
    // direction of the click.
    EXPECT_EQ(t.state->tree().selectionOrder(), ids({t.x, t.fa, t.fb}));
    EXPECT_EQ(t.state->tree().selectedNodeId(), t.x.id);

    // Only rows of the clicked row's missing state join; folders in range join too.
    t.setMissing({t.fa.path});
    t.tree->handleNodeTap(t.r2, false, true, false);
    // From x to R2 the drawn rows are x a b R2. R2 is present, so the missing a.wav falls out.
    EXPECT_EQ(t.state->tree().selectionOrder(), ids({t.x, t.fb, t.r2}));

    // Moves the anchor back to b. The range from b to a holds both, but the clicked a.wav is
    // missing and so stays alone.
    t.tree->handleNodeTap(t.fb, false, false, false);
    t.tree->handleNodeTap(t.fa, false, true, false); // a missing clicked row takes only missing rows
    EXPECT_EQ(t.state->tree().selectionOrder(), ids({t.fa}));
}

// No focus and a focus that isn't drawn are two different cases: the first still moves the focus
// to the clicked row, the second leaves everything alone.
TEST(BrowserTreeClicks, ShiftClickWithoutUsableAnchor)
{
    SelectionTree t;
    t.state->addToSelection(t.fa.id);
    t.tree->handleNodeTap(t.fb, false, true, false); // no focus: only the focus is set
    EXPECT_EQ(t.state->tree().selectedNodeId(), t.fb.id);
    EXPECT_EQ(t.state->tree().selectionOrder(), ids({t.fa}));

    // Collapsing sub hides x without forgetting it, so its id is valid but has no place in the
    // drawn rows to measure a range from.
    t.state->tree().setExpanded(t.sub.id, false); // x is no longer drawn
    t.state->tree().setSelectedNodeId(t.x.id);
    t.tree->handleNodeTap(t.fb, false, true, false);
    EXPECT_EQ(t.state->tree().selectedNodeId(), t.x.id); // nothing changes at all
    EXPECT_EQ(t.state->tree().selectionOrder(), ids({t.fa}));
}

TEST(BrowserTreeClicks, FolderClicksCollapseAndExpandWithoutSelectingTheFolder)
{
    SelectionTree t;
    t.tree->handleNodeTap(t.fa, false, false, false);
    t.state->addToSelection(t.fb.id);

    // The click toggles the folder and clears the multi-selection, but gives the folder no focus.
    t.tree->handleNodeTap(t.r1, false, false, false); // plain click on an expanded folder
    EXPECT_FALSE(t.state->tree().expandedFolders().contains(t.r1.id));
    EXPECT_TRUE(t.state->tree().expandedFolders().contains(t.sub.id)); // descendants keep their state
    EXPECT_EQ(t.state->tree().selectedNodeId(), t.fa.id);               // a focused file stays focused
    EXPECT_TRUE(t.state->tree().selectedNodeIds().isEmpty());

    t.tree->handleNodeTap(t.r1, false, false, false); // loaded: opens once found on disk, without a load
    // The check on disk waits as a job, and the folder stays closed until it has run.
    t.runJobs();
    EXPECT_TRUE(t.state->tree().expandedFolders().contains(t.r1.id));
    // A new listing would find only sub, as the files are not on disk. The unchanged list
    // therefore shows that nothing was loaded again.
    EXPECT_EQ(t.state->tree().nodeChildren().value(t.r1.id), (QList<LightweightNode>{t.sub, t.fa, t.fb}));

    t.state->tree().setSelectedNodeId(t.sub.id);
    t.tree->handleNodeTap(t.r2, false, false, false); // a focused folder loses the focus
    // The focus goes at once, before the check on disk for R2 has run.
    EXPECT_FALSE(t.state->tree().selectedNodeId());
}

// Alt-click on a selected folder works on all selected folders, not just on the clicked one.
TEST(BrowserTreeClicks, AltClickCollapsesTheSelectedFoldersWithTheirDescendants)
{
    SelectionTree t;
    // R2 gets an open child, so that both selected folders have descendants to close.
    const LightweightNode other = folderRow(t.dir.makeDir("R2/other"));
    t.state->tree().setChildren(t.r2.id, {other});
    t.state->tree().setExpanded(t.r2.id, true);
    t.state->tree().setExpanded(other.id, true);
    t.state->addToSelection(t.r1.id);
    t.state->addToSelection(t.r2.id);
    // A selected file is part of the selection but has nothing to collapse, so it must add no
    // animation.
    t.state->addToSelection(t.fa.id);

    // Four folders close, but only two signals are expected, in selection order: R1 and R2. The
    // descendants sub and other get none.
    QSignalSpy moves(t.tree.get(), &BrowserTree::expansionAnimated);
    t.tree->handleNodeTap(t.r1, false, false, true);
    EXPECT_TRUE(t.state->tree().expandedFolders().isEmpty());
    // The selected folders close with a motion; their descendants close inside them.
    ASSERT_EQ(moves.count(), 2);
    EXPECT_EQ(moves[0][0].toUuid(), t.r1.id);
    EXPECT_EQ(moves[1][0].toUuid(), t.r2.id);
    EXPECT_EQ(t.state->tree().selectionOrder().size(), 3); // the selection is not reset
    EXPECT_TRUE(t.state->tree().nodeChildren().contains(t.sub.id)); // loaded lists stay

    // A folder outside the selection collapses alone (with its own descendants).
    t.state->tree().setExpandedFolders({t.r1.id, t.sub.id, t.r2.id});
    // With the selection empty, R1 counts as outside it. Its descendant sub closes along with it,
    // and R2 stays open.
    t.state->clearSelection();
    t.tree->handleNodeTap(t.r1, false, false, true);
    EXPECT_EQ(t.state->tree().expandedFolders(), QSet<QUuid>{t.r2.id});
}

// Whether a clicked folder is still on disk is asked on a worker (here a job the test runs), never
// on the window's thread, which a drive that stopped answering would hold: until the answer comes
// the row shows its loading mark, and a second click asks nothing more.
TEST(BrowserTreeClicks, ClickOnAFolderGoneFromDiskReportsItInsteadOfExpanding)
{
    TreeOpsFixture f;
    // filePath() names the folder without creating it, so the check on disk has to fail.
    const LightweightNode gone = folderRow(f.dir.filePath("gone"));
    f.state->tree().setRootNodes({gone});
    f.tree->handleNodeTap(gone, false, false, false);
    f.tree->handleNodeTap(gone, false, false, false);
    // Neither click has reported anything yet, and the two share one job. The answer comes only
    // with runJobs().
    EXPECT_FALSE(f.missing.missingPaths().contains(gone.path));
    EXPECT_TRUE(f.state->tree().loadingNodes().contains(gone.id));
    EXPECT_EQ(f.jobs.size(), 1u);
    f.runJobs();
    EXPECT_TRUE(f.missing.missingPaths().contains(gone.path));
    EXPECT_FALSE(f.state->tree().loadingNodes().contains(gone.id));
    EXPECT_FALSE(f.state->tree().expandedFolders().contains(gone.id));
    // A failed check also has to end the pending load, or the folder would stay marked as loading
    // and later clicks would ask nothing.
    EXPECT_FALSE(f.tree->hasPendingLoads());

    // Back on disk: marked present and listed afresh.
    f.dir.makeDir("gone/inner");
    // The row now has an empty list of children. The click must replace it with what is on disk
    // and not open the folder as empty.
    f.state->tree().setChildren(gone.id, {});
    f.tree->handleNodeTap(gone, false, false, false);
    f.runJobs();
    EXPECT_FALSE(f.missing.missingPaths().contains(gone.path));
    EXPECT_TRUE(f.state->tree().expandedFolders().contains(gone.id));
    EXPECT_EQ(f.state->tree().nodeChildren().value(gone.id), QList<LightweightNode>{folderRow(gone.path + "/inner")});
}

// Result rows follow their own tap function, with rules that differ from the tree when there is no
// focus to start from.
TEST(BrowserTreeClicks, ResultRowClicks)
{
    SelectionTree t;
    const LightweightNode r1 = fileRow("/lib/other/r1.wav");
    const LightweightNode r2 = fileRow("/lib/other/r2.wav");
    const LightweightNode r3 = fileRow("/lib/other/r3.wav");
    t.state->setSearchResults({r1, r2, r3});

    t.tree->searchResultTap(r2, true, false); // Ctrl with no focus also focuses
    EXPECT_EQ(t.state->tree().selectedNodeId(), r2.id);
    // The row is both focused and selected by now, so a second Ctrl-click removes it and drops the
    // focus.
    t.tree->searchResultTap(r2, true, false);
    EXPECT_FALSE(t.state->tree().selectedNodeId());

    t.tree->searchResultTap(r3, false, true); // Shift with no focus: the row alone
    EXPECT_EQ(t.state->tree().selectedNodeId(), r3.id);
    EXPECT_TRUE(t.state->tree().selectedNodeIds().isEmpty());
    // r3 is the anchor from the click before. The range is listed from r1 to r3 although it was
    // drawn upwards.
    t.tree->searchResultTap(r1, false, true);
    EXPECT_EQ(t.state->tree().selectionOrder(), ids({r1, r2, r3}));

    // Emptied first, so that a target seen later can only come from the click below.
    t.state->tree().setScrollTarget(std::nullopt);
    t.tree->searchResultTap(r2, false, false);
    EXPECT_EQ(t.state->tree().selectedFile()->path, r2.path);
    EXPECT_FALSE(t.state->tree().scrollTarget()); // asked for a little later
    EXPECT_TRUE(waitUntil([&] { return t.state->tree().scrollTarget() == r2.id; }));
}

TEST(BrowserTreeClicks, ClearingOtherCollectionsSelectionsLeavesTheShownOneAndTheTrees)
{
    SelectionTree t;
    // An id that belongs to no collection. A stale entry like this has to be cleared as well.
    const QUuid stray = QUuid::createUuid();
    // Of these values the first is the root rows, the third the expanded folders, the fourth the
    // focus and the fifth the multi-selection. Collection a is the one shown.
    t.state->storeGroupState(t.a, GroupCacheData{{t.r1}, {}, {}, t.fa.id, {t.fa.id}, {}});
    t.state->storeGroupState(t.b, GroupCacheData{{t.r2}, {}, {t.r2.id}, t.fb.id, {t.fb.id}, {}});
    t.state->storeGroupState(stray, GroupCacheData{{}, {}, {}, std::nullopt, {t.x.id}, {}});

    t.state->clearSelectionInOtherGroups();
    EXPECT_EQ(t.state->groupCache().value(t.a).selectedNodeId, t.fa.id);
    EXPECT_FALSE(t.state->groupCache().value(t.b).selectedNodeId);
    EXPECT_TRUE(t.state->groupCache().value(t.b).selectedNodeIds.isEmpty());
    // Only the selection is wiped; the expanded folders of a collection that isn't shown survive.
    EXPECT_EQ(t.state->groupCache().value(t.b).expandedFolders, QSet<QUuid>{t.r2.id});
    EXPECT_TRUE(t.state->groupCache().value(stray).selectedNodeIds.isEmpty());

    t.state->handleSelectedGroupChange(7); // names no collection: every entry is cleared
    t.state->clearSelectionInOtherGroups();
    // With no shown collection to spare, the entry of a that survived the first call is cleared
    // too.
    EXPECT_FALSE(t.state->groupCache().value(t.a).selectedNodeId);
}

TEST(BrowserTreeClicks, BackgroundClickClearsASelectionAndSavesTheCollectionOnlyWhenThereIsOne)
{
    SelectionTree f;
    const QUuid shown = *f.settings.groupID(f.state->currentGroupIndex());
    f.tree->clearSelectionOnBackgroundTap();
    // The cache has no entry before the first save, so contains() tells whether the click stored
    // anything.
    EXPECT_FALSE(f.state->groupCache().contains(shown)); // nothing selected: nothing saved

    // Either a focus or a multi-selection alone is enough to make the click clear and save.
    for (const bool focusOnly : {true, false}) {
        SCOPED_TRACE(focusOnly ? "focus only" : "multi-selection only");
        // An empty state is stored first. It has no root rows, so finding the tree's roots in it
        // afterwards proves that the click saved it anew.
        f.state->storeGroupState(shown, {});
        if (focusOnly)
            f.state->tree().setSelectedNodeId(f.fa.id);
        else
            f.state->addToSelection(f.fb.id);
        f.tree->clearSelectionOnBackgroundTap();
        EXPECT_FALSE(f.state->tree().selectedNodeId());
        EXPECT_TRUE(f.state->tree().selectedNodeIds().isEmpty());
        EXPECT_TRUE(f.state->tree().selectionOrder().isEmpty());
        ASSERT_TRUE(f.state->groupCache().contains(shown));
        EXPECT_EQ(f.state->groupCache().value(shown).rootNodes, f.state->tree().rootNodes());
    }
}

TEST(BrowserTreeLookups, OrderedSelectionAndNodes)
{
    SelectionTree t;
    // Added in an order that differs from the drawn one (sub a b), so the results can be told to
    // follow the order of selecting.
    t.state->addToSelection(t.fb.id);
    t.state->addToSelection(t.sub.id);
    t.state->addToSelection(t.fa.id);
    t.state->tree().setSelectedNodeId(t.x.id);
    // The focused row comes first, then the multi-selection in its own order.
    EXPECT_EQ(t.tree->orderedSelectedIDs(), ids({t.x, t.fb, t.sub, t.fa}));
    EXPECT_EQ(t.tree->orderedSelection(10),
              (QList<QUrl>{*t.x.url(), *t.fb.url(), *t.fa.url()})); // folders give no URL
    EXPECT_EQ(t.tree->orderedSelection(2), (QList<QUrl>{*t.x.url(), *t.fb.url()}));
    // A row inside the selection stands for the whole selection, without its folders.
    EXPECT_EQ(t.tree->selectedURLs(t.fa.id), (QList<QUrl>{*t.x.url(), *t.fb.url(), *t.fa.url()}));
    EXPECT_EQ(t.tree->selectedURLs(t.r2.id), QList<QUrl>{*t.r2.url()}); // outside: the row alone
    // Unlike selectedURLs(), this keeps the selected folder sub in its place.
    EXPECT_EQ(t.tree->finderTargets(t.sub), (QList<QUrl>{*t.x.url(), *t.fb.url(), *t.sub.url(), *t.fa.url()}));
    EXPECT_EQ(t.tree->finderTargets(t.r2), QList<QUrl>{*t.r2.url()});

    t.tree->deselectAll();
    EXPECT_FALSE(t.state->tree().selectedNodeId());
    EXPECT_TRUE(t.tree->orderedSelectedIDs().isEmpty());
    // With nothing selected there is neither a missing nor a present state, so the optional is
    // empty.
    EXPECT_FALSE(t.tree->selectionMissingState());
}

TEST(BrowserTreeLookups, OrderedSelectionLimits)
{
    TreeOpsFixture f;
    const LightweightNode root = folderRow("/lib");
    // The root gets 600 folders at indexes 0 to 599, 12 files at 600 to 611 and the repeated file
    // at 612.
    QList<LightweightNode> children;
    for (int i = 0; i < 600; ++i)
        children.append(folderRow(QStringLiteral("/lib/folder %1").arg(i)));
    for (int i = 0; i < 12; ++i)
        children.append(fileRow(QStringLiteral("/lib/file %1.wav").arg(i)));
    children.append(fileRow("/lib/file 0.wav")); // the same file twice
    f.state->tree().setRootNodes({root});
    f.state->tree().setNodeChildren({{root.id, children}});

    // Selects the 13 file rows. The last repeats the path of the first, so 12 remain once
    // duplicates are gone.
    for (qsizetype i = 600; i < children.size(); ++i)
        f.state->addToSelection(children.at(i).id);
    const QList<QUrl> nine = f.tree->orderedSelection(9);
    ASSERT_EQ(nine.size(), 9);
    EXPECT_EQ(nine.first(), *children.at(600).url());
    // Nine files from index 600 on end at 608.
    EXPECT_EQ(nine.last(), *children.at(608).url());
    EXPECT_EQ(f.tree->orderedSelection(100).size(), 12);
    EXPECT_EQ(f.tree->orderedSelectedNodes().size(), 12); // through the id index (9 or more ids)

    // Now the 600 folders stand before the first file in the selection. The walk gives up after
    // 500, never reaches index 600 and returns nothing.
    f.state->clearSelection();
    for (const LightweightNode &node : std::as_const(children))
        f.state->addToSelection(node.id);
    EXPECT_TRUE(f.tree->orderedSelection(9).isEmpty()); // the walk ends after 500 folders
}

TEST(BrowserTreeLookups, RowsByIdPreferRootsAndRootResultsCountAsRoots)
{
    SelectionTree t;
    // Same id as the root but another name, so the name tells which of the two the index kept.
    LightweightNode rootAsResult = t.r1;
    rootAsResult.name = "as result";
    const LightweightNode onlyResult = fileRow("/lib/found.wav");
    // Has the path of root R2 but an id of its own, so it can count as a root only by its path.
    // The file row below shares that path and must not count.
    LightweightNode folderResult = folderRow(t.r2.path);
    folderResult.id = QUuid::createUuid();
    LightweightNode fileResult = fileRow(t.r2.path);
    fileResult.id = QUuid::createUuid();
    t.state->setSearchResults({rootAsResult, onlyResult, folderResult, fileResult});

    EXPECT_EQ(t.tree->nodeIndexByID().value(t.r1.id).name, t.r1.name);
    // Results are found by id but not by path.
    EXPECT_TRUE(t.state->findNode(onlyResult.id));
    EXPECT_FALSE(t.state->findNode(onlyResult.path));
    EXPECT_TRUE(t.tree->isRootNode(t.r1.id));
    EXPECT_TRUE(t.tree->isRootNode(folderResult.id));
    EXPECT_FALSE(t.tree->isRootNode(fileResult.id));
    EXPECT_FALSE(t.tree->isRootNode(t.sub.id));

    t.setMissing({t.fb.path});
    t.state->tree().setSelectedNodeId(QUuid::createUuid()); // resolves to nothing: skipped
    t.state->addToSelection(t.fb.id);
    // The unknown focus has no state of its own, so the missing b.wav alone decides.
    EXPECT_EQ(t.tree->selectionMissingState(), std::optional<bool>(true));
}
