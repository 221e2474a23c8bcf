#include "TreeOpsFixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Lib (expanded): Kits (expanded): Solo (a lone subfolder holding Deep); a.wav; b.wav.
// Other (collapsed).
struct HidingTree : TreeOpsFixture {
    LightweightNode lib = folderRow(dir.makeDir("Lib"));
    LightweightNode other = folderRow(dir.makeDir("Other"));
    LightweightNode kits = folderRow(dir.makeDir("Lib/Kits"));
    LightweightNode solo = folderRow(dir.makeDir("Lib/Kits/Solo"));
    LightweightNode deep = folderRow(dir.makeDir("Lib/Kits/Solo/Deep"));
    LightweightNode fa = fileRow(lib.path + "/a.wav");
    LightweightNode fb = fileRow(lib.path + "/b.wav");

    HidingTree()
    {
        state->tree().setRootNodes({lib, other});
        state->tree().setNodeChildren({{lib.id, {kits, fa, fb}}, {kits.id, {solo}}, {solo.id, {deep}}});
        state->tree().setExpandedFolders({lib.id, kits.id});
    }

    void select(std::initializer_list<LightweightNode> nodes)
    {
        state->clearSelection();
        for (const LightweightNode &node : nodes)
            state->addToSelection(node.id);
        state->tree().setSelectedNodeId(nodes.begin()->id);
    }
};

QSet<QString> pathSet(std::initializer_list<LightweightNode> nodes)
{
    QSet<QString> set;
    for (const LightweightNode &node : nodes)
        set.insert(node.path);
    return set;
}

} // namespace

TEST(TreeHiding, AltTurnsAFoldersHideMarkIntoItsSkipMarkButNotAFiles)
{
    HidingTree f;
    f.tree->toggleHidden(f.kits, true);
    EXPECT_EQ(f.hidden.skippedPaths(), pathSet({f.kits}));
    EXPECT_TRUE(f.hidden.hiddenPaths().isEmpty());
    f.tree->toggleHidden(f.fa, true);
    EXPECT_EQ(f.hidden.hiddenPaths(), pathSet({f.fa}));
    // Hiding the skipped folder takes it out of the skipped ones.
    f.tree->toggleHidden(f.kits, false);
    EXPECT_EQ(f.hidden.hiddenPaths(), pathSet({f.fa, f.kits}));
    EXPECT_TRUE(f.hidden.skippedPaths().isEmpty());
}

TEST(TreeHiding, TheClickedRowDecidesForTheSelectionHoldingIt)
{
    HidingTree f;
    f.hidden.setHidden(true, {f.fa.path});
    f.select({f.fb, f.fa, f.kits});
    f.tree->toggleHidden(f.fa, false); // the clicked row is hidden: all three are shown
    EXPECT_TRUE(f.hidden.hiddenPaths().isEmpty());
    f.tree->toggleHidden(f.fb, false); // not hidden: all three are hidden
    EXPECT_EQ(f.hidden.hiddenPaths(), pathSet({f.fa, f.fb, f.kits}));
    f.tree->toggleHidden(f.other, false); // outside the selection: that row alone
    EXPECT_EQ(f.hidden.hiddenPaths(), pathSet({f.fa, f.fb, f.kits, f.other}));
    // Outside hide mode the hidden selection leaves.
    EXPECT_FALSE(f.state->tree().selectedNodeId());
}

TEST(TreeHiding, SkippingTakesOnlyTheSelectionsFolders)
{
    HidingTree f;
    f.select({f.fa, f.kits, f.other});
    f.tree->toggleSkipped(f.fa);
    EXPECT_EQ(f.hidden.skippedPaths(), pathSet({f.kits, f.other}));
    // Outside hide mode the skipped folders leave the selection; the file stays.
    EXPECT_EQ(f.state->tree().selectedNodeIds(), QSet<QUuid>{f.fa.id});
    f.tree->toggleSkipped(f.kits); // now outside the selection: that folder alone
    EXPECT_EQ(f.hidden.skippedPaths(), pathSet({f.other}));
    f.state->clearSelection();
    f.state->tree().setSelectedNodeId(std::nullopt);
    f.tree->toggleSkipped(f.fb); // a file outside any selection skips nothing
    EXPECT_EQ(f.hidden.skippedPaths(), pathSet({f.other}));
}

TEST(TreeHiding, LoneNestedSubfoldersFlipTheirExemptionAndComeBackOnUnhide)
{
    HidingTree f;
    f.settings.setSkipNestedSubfolders(true);
    f.tree->toggleSkipped(f.solo); // auto-skipped: only the exemption flips
    EXPECT_EQ(f.hidden.nestedSkipExemptPaths(), pathSet({f.solo}));
    EXPECT_TRUE(f.hidden.skippedPaths().isEmpty());
    f.tree->toggleSkipped(f.solo);
    EXPECT_TRUE(f.hidden.nestedSkipExemptPaths().isEmpty());

    f.tree->toggleHidden(f.solo, false);
    EXPECT_EQ(f.hidden.hiddenPaths(), pathSet({f.solo}));
    f.tree->toggleHidden(f.solo, false); // unhidden as a lone subfolder: kept as its own row
    EXPECT_TRUE(f.hidden.hiddenPaths().isEmpty());
    EXPECT_EQ(f.hidden.nestedSkipExemptPaths(), pathSet({f.solo}));
}

TEST(TreeHiding, LocateScrollsToAFileOrRevealsTheSelectionLeavingTheSearch)
{
    HidingTree f;
    QSignalSpy reveals(f.state.get(), &BrowserState::revealInTreeRequested);
    f.tree->locateNode(f.fb);
    EXPECT_EQ(f.state->tree().scrollTarget(), f.fb.id);

    // A folder row with nothing selected and no phantom does nothing.
    f.state->tree().setScrollTarget(std::nullopt);
    f.tree->locateNode(f.other);
    EXPECT_FALSE(f.state->tree().scrollTarget());
    EXPECT_EQ(reveals.count(), 0);

    // A folder row of a folder search: the selected file is revealed in the tree, which leaves
    // the search, rather than opened in place.
    SearchFilters folders;
    folders.mode = SearchFilters::Mode::Folder;
    f.state->setSearchFilters(folders);
    f.state->setSearchText(QStringLiteral("lib"));
    f.state->tree().setSelectedNodeId(f.fa.id);
    f.tree->locateNode(f.lib);
    ASSERT_EQ(reveals.count(), 1);
    EXPECT_EQ(reveals[0][0].toUrl(), QUrl::fromLocalFile(f.fa.path));
    EXPECT_TRUE(f.state->isRevealingInBrowser());
    EXPECT_FALSE(f.state->isSearchActive());

    // The phantom file wins over the selected node.
    const QString inner = f.dir.writeFile("Other/Deep/found.wav");
    f.state->tree().setPhantomSelection(QUrl::fromLocalFile(inner), std::nullopt);
    f.tree->locateNode(f.other);
    ASSERT_EQ(reveals.count(), 2);
    EXPECT_EQ(reveals[1][0].toUrl(), QUrl::fromLocalFile(inner));
}
