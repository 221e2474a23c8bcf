#include "TreeOpsFixture.h"

#include "settings/PathSet.h"

#include <gtest/gtest.h>

namespace {

// R1 (expanded): sub (expanded): x; a; b.  R2 (collapsed). Drawn: R1 sub x a b R2. The folders
// are on disk.
struct SelectionTree : TreeOpsFixture {
    LightweightNode r1 = folderRow(dir.makeDir("R1"));
    LightweightNode r2 = folderRow(dir.makeDir("R2"));
    LightweightNode sub = folderRow(dir.makeDir("R1/sub"));
    LightweightNode x = fileRow(sub.path + "/x.wav");
    LightweightNode fa = fileRow(r1.path + "/a.wav");
    LightweightNode fb = fileRow(r1.path + "/b.wav");

    SelectionTree()
    {
        state->rootNodes = {r1, r2};
        state->nodeChildren = {{r1.id, {sub, fa, fb}}, {sub.id, {x}}};
        state->expandedFolders = {r1.id, sub.id};
    }

    void setMissing(const QStringList &paths)
    {
        for (const QString &path : paths)
            missing.reportMissingFile(QUrl::fromLocalFile(path));
    }
};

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
    t.state->addToSelection(t.x.id);
    t.state->phantomSelectionURL = QUrl::fromLocalFile("/elsewhere.wav");

    t.tree->handleNodeTap(t.fa, false, false, false);

    EXPECT_EQ(t.state->selectedNodeId, t.fa.id);
    EXPECT_EQ(t.state->scrollTarget, t.fa.id);
    EXPECT_TRUE(t.state->selectedNodeIds.isEmpty());
    EXPECT_TRUE(t.state->selectionOrder.isEmpty());
    EXPECT_FALSE(t.state->phantomSelectionURL);
    ASSERT_TRUE(t.state->selectedFile);
    EXPECT_EQ(t.state->selectedFile->path, t.fa.path);
    EXPECT_EQ(unfocusPosts, 1);
    EXPECT_EQ(t.state->groupCache.value(t.a).selectedNodeId, t.fa.id); // the collection's state is stored

    const QUuid first = t.state->selectedFile->id;
    t.tree->handleNodeTap(t.fa, false, false, false);
    EXPECT_NE(t.state->selectedFile->id, first); // every click hands the player a new file node
}

TEST(BrowserTreeClicks, CtrlClickTogglesTheRowAndKeepsTheFocusOfFilesButNotOfFolders)
{
    SelectionTree t;
    t.tree->handleNodeTap(t.fa, false, false, false);
    const auto file = t.state->selectedFile;

    t.tree->handleNodeTap(t.fa, true, false, false);
    EXPECT_EQ(t.state->selectionOrder, ids({t.fa}));
    t.tree->handleNodeTap(t.fb, true, false, false);
    t.tree->handleNodeTap(t.fb, true, false, false); // added twice would list it twice
    t.tree->handleNodeTap(t.fb, true, false, false);
    EXPECT_EQ(t.state->selectionOrder, ids({t.fa, t.fb}));
    t.tree->handleNodeTap(t.fa, true, false, false);
    EXPECT_EQ(t.state->selectionOrder, ids({t.fb}));
    EXPECT_EQ(t.state->selectedNodeId, t.fa.id); // a file keeps the focus
    EXPECT_EQ(t.state->selectedFile->id, file->id); // Ctrl-clicks never play

    t.state->selectedNodeId = t.sub.id;
    t.tree->handleNodeTap(t.sub, true, false, false);
    EXPECT_TRUE(t.state->selectedNodeIds.contains(t.sub.id));
    t.tree->handleNodeTap(t.sub, true, false, false);
    EXPECT_FALSE(t.state->selectedNodeIds.contains(t.sub.id));
    EXPECT_FALSE(t.state->selectedNodeId); // deselecting the focused folder drops the focus
    EXPECT_TRUE(t.state->expandedFolders.contains(t.sub.id)); // and never collapses it
}

TEST(BrowserTreeClicks, CtrlClickNeverMixesMissingAndPresentRows)
{
    SelectionTree t;
    t.setMissing({t.fa.path});
    t.tree->handleNodeTap(t.fa, true, false, false);
    t.state->selectedNodeId = t.fa.id;

    t.tree->handleNodeTap(t.fb, true, false, false);
    EXPECT_EQ(t.state->selectionOrder, ids({t.fb}));
    EXPECT_FALSE(t.state->selectedNodeId);

    // Ctrl and Shift together act as Ctrl alone, without the guard.
    t.tree->handleNodeTap(t.fa, true, true, false);
    EXPECT_EQ(t.state->selectionOrder, ids({t.fb, t.fa}));
}

TEST(BrowserTreeClicks, ShiftClickSelectsTheVisibleRangeInDisplayOrderOfTheClickedRowsKind)
{
    SelectionTree t;
    t.tree->handleNodeTap(t.fb, false, false, false);
    t.tree->handleNodeTap(t.x, false, true, false); // upwards from b
    EXPECT_EQ(t.state->selectionOrder, ids({t.x, t.fa, t.fb}));
    EXPECT_EQ(t.state->selectedNodeId, t.x.id);

    // Only rows of the clicked row's missing state join; folders in range join too.
    t.setMissing({t.fa.path});
    t.tree->handleNodeTap(t.r2, false, true, false);
    EXPECT_EQ(t.state->selectionOrder, ids({t.x, t.fb, t.r2}));

    t.tree->handleNodeTap(t.fb, false, false, false);
    t.tree->handleNodeTap(t.fa, false, true, false); // a missing clicked row takes only missing rows
    EXPECT_EQ(t.state->selectionOrder, ids({t.fa}));
}

TEST(BrowserTreeClicks, ShiftClickWithoutUsableAnchor)
{
    SelectionTree t;
    t.state->addToSelection(t.fa.id);
    t.tree->handleNodeTap(t.fb, false, true, false); // no focus: only the focus is set
    EXPECT_EQ(t.state->selectedNodeId, t.fb.id);
    EXPECT_EQ(t.state->selectionOrder, ids({t.fa}));

    t.state->expandedFolders.remove(t.sub.id); // x is no longer drawn
    t.state->selectedNodeId = t.x.id;
    t.tree->handleNodeTap(t.fb, false, true, false);
    EXPECT_EQ(t.state->selectedNodeId, t.x.id); // nothing changes at all
    EXPECT_EQ(t.state->selectionOrder, ids({t.fa}));
}

TEST(BrowserTreeClicks, FolderClicksCollapseAndExpandWithoutSelectingTheFolder)
{
    SelectionTree t;
    t.tree->handleNodeTap(t.fa, false, false, false);
    t.state->addToSelection(t.fb.id);

    t.tree->handleNodeTap(t.r1, false, false, false); // plain click on an expanded folder
    EXPECT_FALSE(t.state->expandedFolders.contains(t.r1.id));
    EXPECT_TRUE(t.state->expandedFolders.contains(t.sub.id)); // descendants keep their state
    EXPECT_EQ(t.state->selectedNodeId, t.fa.id);               // a focused file stays focused
    EXPECT_TRUE(t.state->selectedNodeIds.isEmpty());

    t.tree->handleNodeTap(t.r1, false, false, false); // loaded: opens without a load
    EXPECT_TRUE(t.state->expandedFolders.contains(t.r1.id));
    EXPECT_TRUE(t.jobs.empty());

    t.state->selectedNodeId = t.sub.id;
    t.tree->handleNodeTap(t.r2, false, false, false); // a focused folder loses the focus
    EXPECT_FALSE(t.state->selectedNodeId);
}

TEST(BrowserTreeClicks, AltClickCollapsesTheSelectedFoldersWithTheirDescendants)
{
    SelectionTree t;
    const LightweightNode other = folderRow(t.dir.makeDir("R2/other"));
    t.state->nodeChildren.insert(t.r2.id, {other});
    t.state->expandedFolders.unite({t.r2.id, other.id});
    t.state->addToSelection(t.r1.id);
    t.state->addToSelection(t.r2.id);
    t.state->addToSelection(t.fa.id);

    t.tree->handleNodeTap(t.r1, false, false, true);
    EXPECT_TRUE(t.state->expandedFolders.isEmpty());
    EXPECT_EQ(t.state->selectionOrder.size(), 3); // the selection is not reset
    EXPECT_TRUE(t.state->nodeChildren.contains(t.sub.id)); // loaded lists stay

    // A folder outside the selection collapses alone (with its own descendants).
    t.state->expandedFolders = {t.r1.id, t.sub.id, t.r2.id};
    t.state->clearSelection();
    t.tree->handleNodeTap(t.r1, false, false, true);
    EXPECT_EQ(t.state->expandedFolders, QSet<QUuid>{t.r2.id});
}

TEST(BrowserTreeClicks, ClickOnAFolderGoneFromDiskReportsItInsteadOfExpanding)
{
    TreeOpsFixture f;
    const LightweightNode gone = folderRow(f.dir.filePath("gone"));
    f.state->rootNodes = {gone};
    f.tree->handleNodeTap(gone, false, false, false);
    EXPECT_TRUE(f.missing.missingPaths().contains(gone.path));
    EXPECT_FALSE(f.state->loadingNodes.contains(gone.id));
    EXPECT_TRUE(f.jobs.empty());

    // Back on disk: marked present and listed afresh.
    f.dir.makeDir("gone");
    f.state->nodeChildren.insert(gone.id, {});
    f.tree->handleNodeTap(gone, false, false, false);
    EXPECT_FALSE(f.missing.missingPaths().contains(gone.path));
    EXPECT_TRUE(f.state->loadingNodes.contains(gone.id));
    f.runJobs();
    EXPECT_TRUE(f.state->expandedFolders.contains(gone.id));
}

TEST(BrowserTreeClicks, ResultRowClicks)
{
    SelectionTree t;
    const LightweightNode r1 = fileRow("/lib/other/r1.wav");
    const LightweightNode r2 = fileRow("/lib/other/r2.wav");
    const LightweightNode r3 = fileRow("/lib/other/r3.wav");
    t.state->searchResults = {r1, r2, r3};

    t.tree->searchResultTap(r2, true, false); // Ctrl with no focus also focuses
    EXPECT_EQ(t.state->selectedNodeId, r2.id);
    t.tree->searchResultTap(r2, true, false);
    EXPECT_FALSE(t.state->selectedNodeId);

    t.tree->searchResultTap(r3, false, true); // Shift with no focus: the row alone
    EXPECT_EQ(t.state->selectedNodeId, r3.id);
    EXPECT_TRUE(t.state->selectedNodeIds.isEmpty());
    t.tree->searchResultTap(r1, false, true);
    EXPECT_EQ(t.state->selectionOrder, ids({r1, r2, r3}));

    t.state->scrollTarget.reset();
    t.tree->searchResultTap(r2, false, false);
    EXPECT_EQ(t.state->selectedFile->path, r2.path);
    EXPECT_FALSE(t.state->scrollTarget); // asked for a little later
    EXPECT_TRUE(waitUntil([&] { return t.state->scrollTarget == r2.id; }));
}

TEST(BrowserTreeClicks, ClearingOtherCollectionsSelectionsLeavesTheShownOneAndTheTrees)
{
    SelectionTree t;
    const QUuid stray = QUuid::createUuid();
    t.state->groupCache.insert(t.a, GroupCacheData{{t.r1}, {}, {}, t.fa.id, {t.fa.id}, {}});
    t.state->groupCache.insert(t.b, GroupCacheData{{t.r2}, {}, {t.r2.id}, t.fb.id, {t.fb.id}, {}});
    t.state->groupCache.insert(stray, GroupCacheData{{}, {}, {}, std::nullopt, {t.x.id}, {}});

    t.tree->clearSelectionInOtherGroups();
    EXPECT_EQ(t.state->groupCache.value(t.a).selectedNodeId, t.fa.id);
    EXPECT_FALSE(t.state->groupCache.value(t.b).selectedNodeId);
    EXPECT_TRUE(t.state->groupCache.value(t.b).selectedNodeIds.isEmpty());
    EXPECT_EQ(t.state->groupCache.value(t.b).expandedFolders, QSet<QUuid>{t.r2.id});
    EXPECT_TRUE(t.state->groupCache.value(stray).selectedNodeIds.isEmpty());

    t.state->currentGroupIndex = 7; // names no collection: every entry is cleared
    t.tree->clearSelectionInOtherGroups();
    EXPECT_FALSE(t.state->groupCache.value(t.a).selectedNodeId);
}

TEST(BrowserTreeClicks, BackgroundClickClearsASelectionAndSavesTheCollectionOnlyWhenThereIsOne)
{
    SelectionTree f;
    const QUuid shown = *f.settings.groupID(f.state->currentGroupIndex);
    f.tree->clearSelectionOnBackgroundTap();
    EXPECT_FALSE(f.state->groupCache.contains(shown)); // nothing selected: nothing saved

    for (const bool focusOnly : {true, false}) {
        SCOPED_TRACE(focusOnly ? "focus only" : "multi-selection only");
        f.state->groupCache.clear();
        if (focusOnly)
            f.state->selectedNodeId = f.fa.id;
        else
            f.state->addToSelection(f.fb.id);
        f.tree->clearSelectionOnBackgroundTap();
        EXPECT_FALSE(f.state->selectedNodeId);
        EXPECT_TRUE(f.state->selectedNodeIds.isEmpty());
        EXPECT_TRUE(f.state->selectionOrder.isEmpty());
        ASSERT_TRUE(f.state->groupCache.contains(shown));
        EXPECT_EQ(f.state->groupCache.value(shown).rootNodes, f.state->rootNodes);
    }
}

TEST(BrowserTreeLookups, OrderedSelectionAndNodes)
{
    SelectionTree t;
    t.state->addToSelection(t.fb.id);
    t.state->addToSelection(t.sub.id);
    t.state->addToSelection(t.fa.id);
    t.state->selectedNodeId = t.x.id;
    EXPECT_EQ(t.tree->orderedSelectedIDs(), ids({t.x, t.fb, t.sub, t.fa}));
    EXPECT_EQ(t.tree->orderedSelection(10),
              (QList<QUrl>{*t.x.url(), *t.fb.url(), *t.fa.url()})); // folders give no URL
    EXPECT_EQ(t.tree->orderedSelection(2), (QList<QUrl>{*t.x.url(), *t.fb.url()}));
    EXPECT_EQ(t.tree->selectedURLs(t.fa.id), (QList<QUrl>{*t.x.url(), *t.fb.url(), *t.fa.url()}));
    EXPECT_EQ(t.tree->selectedURLs(t.r2.id), QList<QUrl>{*t.r2.url()}); // outside: the row alone
    EXPECT_EQ(t.tree->finderTargets(t.sub), (QList<QUrl>{*t.x.url(), *t.fb.url(), *t.sub.url(), *t.fa.url()}));
    EXPECT_EQ(t.tree->finderTargets(t.r2), QList<QUrl>{*t.r2.url()});

    t.tree->deselectAll();
    EXPECT_FALSE(t.state->selectedNodeId);
    EXPECT_TRUE(t.tree->orderedSelectedIDs().isEmpty());
    EXPECT_FALSE(t.tree->selectionMissingState());
}

TEST(BrowserTreeLookups, OrderedSelectionLimits)
{
    TreeOpsFixture f;
    const LightweightNode root = folderRow("/lib");
    QList<LightweightNode> children;
    for (int i = 0; i < 600; ++i)
        children.append(folderRow(QStringLiteral("/lib/folder %1").arg(i)));
    for (int i = 0; i < 12; ++i)
        children.append(fileRow(QStringLiteral("/lib/file %1.wav").arg(i)));
    children.append(fileRow("/lib/file 0.wav")); // the same file twice
    f.state->rootNodes = {root};
    f.state->nodeChildren = {{root.id, children}};

    for (qsizetype i = 600; i < children.size(); ++i)
        f.state->addToSelection(children.at(i).id);
    const QList<QUrl> nine = f.tree->orderedSelection(9);
    ASSERT_EQ(nine.size(), 9);
    EXPECT_EQ(nine.first(), *children.at(600).url());
    EXPECT_EQ(nine.last(), *children.at(608).url());
    EXPECT_EQ(f.tree->orderedSelection(100).size(), 12);
    EXPECT_EQ(f.tree->orderedSelectedNodes().size(), 12); // through the id index (9 or more ids)

    f.state->clearSelection();
    for (const LightweightNode &node : std::as_const(children))
        f.state->addToSelection(node.id);
    EXPECT_TRUE(f.tree->orderedSelection(9).isEmpty()); // the walk ends after 500 folders
}

TEST(BrowserTreeLookups, RowsByIdPreferRootsAndRootResultsCountAsRoots)
{
    SelectionTree t;
    LightweightNode rootAsResult = t.r1;
    rootAsResult.name = "as result";
    const LightweightNode onlyResult = fileRow("/lib/found.wav");
    LightweightNode folderResult = folderRow(t.r2.path);
    folderResult.id = QUuid::createUuid();
    LightweightNode fileResult = fileRow(t.r2.path);
    fileResult.id = QUuid::createUuid();
    t.state->searchResults = {rootAsResult, onlyResult, folderResult, fileResult};

    EXPECT_EQ(t.tree->nodeIndexByID().value(t.r1.id).name, t.r1.name);
    EXPECT_TRUE(t.state->findNode(onlyResult.id));
    EXPECT_FALSE(t.state->findNode(onlyResult.path));
    EXPECT_TRUE(t.tree->isRootNode(t.r1.id));
    EXPECT_TRUE(t.tree->isRootNode(folderResult.id));
    EXPECT_FALSE(t.tree->isRootNode(fileResult.id));
    EXPECT_FALSE(t.tree->isRootNode(t.sub.id));

    t.setMissing({t.fb.path});
    t.state->selectedNodeId = QUuid::createUuid(); // resolves to nothing: skipped
    t.state->addToSelection(t.fb.id);
    EXPECT_EQ(t.tree->selectionMissingState(), std::optional<bool>(true));
}
