/*
 * Checks which rows the browser shows, in the tree and in a search result, and which of them
 * select-all takes. Each test starts from the same small tree with its folders collapsed, then
 * changes the shared browser state: expansion, hidden, skipped and missing paths, settings or
 * search results. The rows object reads that state again on each call, so a test can alter it and
 * ask again without any refresh. Ids are derived from paths, which lets a test name a row by its
 * path alone.
 */
#include "browser/tree/VisibleRows.h"

#include "../screen/BrowserFixture.h"
#include "TreeTestNodes.h"

#include <gtest/gtest.h>

namespace {

QUuid idOf(const QString &path)
{
    return stableFileID(path);
}

// Roots /A (folders a1 with x.wav, then the file a2.wav) and /B (with b.wav).
struct VisibleRowsFixture : ::testing::Test {
    // Declaration order matters: the state reference and the rows object are both initialised from
    // the members above them.
    BrowserFixture browser;
    BrowserState &state = *browser.state;
    VisibleRows rows{state};

    VisibleRowsFixture()
    {
        state.tree().setRootNodes({folderNode("/A"), folderNode("/B")});
        load("/A", {"a1/", "a2.wav"});
        load("/A/a1", {"x.wav"});
        load("/B", {"b.wav"});
    }

    void load(const QString &folder, const QStringList &names)
    {
        state.tree().setChildren(idOf(folder), childNodes(folder, names));
    }
    void expand(const QStringList &folders)
    {
        for (const QString &folder : folders)
            state.tree().setExpanded(idOf(folder), true);
    }
    QStringList treeNames() const { return namesOf(rows.visibleTreeNodes()); }
};

} // namespace

TEST_F(VisibleRowsFixture, TreeWalkIsDepthFirstThroughExpandedLoadedFolders)
{
    // The subtree of a1 is finished before its sibling, so x.wav comes ahead of a2.wav. /B is
    // loaded but collapsed, so b.wav stays out.
    expand({"/A", "/A/a1"});
    EXPECT_EQ(treeNames(), QStringList({"A", "a1", "x.wav", "a2.wav", "B"}));
    state.tree().setExpanded(idOf("/A/a1"), false);
    EXPECT_EQ(treeNames(), QStringList({"A", "a1", "a2.wav", "B"}));
}

TEST_F(VisibleRowsFixture, SkippedRootGivesWayToItsChildrenOutsideHideMode)
{
    browser.hidden.setSkipped(true, {"/B"});
    EXPECT_EQ(treeNames(), QStringList({"A", "b.wav"})) << "collapsed or not";
    // With an empty child list, or with none after the removal below, nothing can take the skipped
    // root's place, so it keeps its own row.
    load("/B", {});
    EXPECT_EQ(treeNames(), QStringList({"A", "B"}));
    state.tree().removeChildren(idOf("/B"));
    EXPECT_EQ(treeNames(), QStringList({"A", "B"}));
    load("/B", {"b.wav"});
    browser.hidden.toggleHideMode();
    EXPECT_EQ(treeNames(), QStringList({"A", "B"}));
}

TEST_F(VisibleRowsFixture, RowVisibilityByMode)
{
    browser.hidden.setHidden(true, {"/A/a1", "/B/hidden.wav"});
    browser.hidden.setSkipped(true, {"/S"});
    struct Case {
        const char *path;
        bool isFolder;
        // Expected answers with both modes off, in hide mode, and in hide mode narrowed to hidden
        // rows.
        bool normal, hide, onlyHidden;
    };
    // /S and /C are in no loaded list, so the answer has to come from the node passed in and the
    // stored paths.
    const Case cases[] = {
        {"/A/a1", true, false, true, true},
        {"/A/a1/x.wav", false, true, true, true}, // below a hidden folder: hidden by ancestry only
        {"/A", true, true, true, true},           // holds a hidden path
        {"/A/a2.wav", false, true, true, false},
        {"/S", true, true, true, true},           // skipped
        {"/B/hidden.wav", false, false, true, true},
        {"/C", true, true, true, false},
    };
    // The toggles carry over from one case to the next, so each pass must end with both modes off
    // or the next "normal" check would run in the wrong mode.
    for (const Case &c : cases) {
        const LightweightNode node = c.isFolder ? folderNode(c.path) : fileNode(c.path);
        EXPECT_EQ(rows.isRowVisible(node), c.normal) << "normal " << c.path;
        browser.hidden.toggleHideMode();
        EXPECT_EQ(rows.isRowVisible(node), c.hide) << "hide " << c.path;
        browser.hidden.toggleShowOnlyHidden();
        EXPECT_EQ(rows.isRowVisible(node), c.onlyHidden) << "only hidden " << c.path;
        browser.hidden.toggleHideMode(); // both modes off again
    }
    // A hidden row stays visible while it or a folder above it is missing.
    browser.missing.reportMissingFile(QUrl::fromLocalFile("/B/hidden.wav"));
    EXPECT_TRUE(rows.isRowVisible(fileNode("/B/hidden.wav")));
}

TEST_F(VisibleRowsFixture, VisibleChildrenFlattenOnlyOutsideHideMode)
{
    // The skipped a1 is replaced by its child x.wav although it is collapsed, and the hidden
    // a2.wav drops out. In hide mode both return as rows of their own.
    browser.hidden.setSkipped(true, {"/A/a1"});
    browser.hidden.setHidden(true, {"/A/a2.wav"});
    const QList<LightweightNode> children = state.tree().nodeChildren().value(idOf("/A"));
    EXPECT_EQ(namesOf(rows.visibleChildren(children)), QStringList({"x.wav"}));
    browser.hidden.toggleHideMode();
    EXPECT_EQ(namesOf(rows.visibleChildren(children)), QStringList({"a1", "a2.wav"}));
}

// The top index is the position of the search result a row came from: x.wav appears below a1,
// result 1, and so carries 1 as well.
TEST_F(VisibleRowsFixture, ResultWalkCarriesTheTopIndex)
{
    browser.hidden.setSkipped(true, {"/A/a1"});
    state.setSearchResults({fileNode("/A/a2.wav"), folderNode("/A/a1"), folderNode("/B")});
    expand({"/A/a1"});
    // The skipped folder result /A/a1 is not a root: it stays one entry, expanded below itself.
    // /B is a root's path: skipped, it would give way to its children.
    QList<VisibleRows::ResultEntry> entries = rows.visibleResultNodes();
    QStringList lines;
    for (const VisibleRows::ResultEntry &entry : entries)
        lines.append(QStringLiteral("%1@%2").arg(entry.node.name).arg(entry.topIndex));
    EXPECT_EQ(lines, QStringList({"a2.wav@0", "a1@1", "x.wav@1", "B@2"}));

    // The child that replaces the skipped /B keeps index 2, the place of the result it stands for.
    browser.hidden.setSkipped(true, {"/B"});
    entries = rows.visibleResultNodes();
    EXPECT_EQ(entries.last().node.name, "b.wav");
    EXPECT_EQ(entries.last().topIndex, 2);
    EXPECT_TRUE(rows.isRootNode(idOf("/B")));
    // A file result at a root's path does not stand for the root.
    LightweightNode file = fileNode("/A");
    // A file node made from "/A" would share the root's id, so a fresh id leaves only the path in
    // common.
    file.id = QUuid::createUuid();
    // Appending keeps /A/a1 among the results, so the last check asks about a folder result that
    // is not at a root's path.
    state.setSearchResults(state.tree().searchResults().toList() + QList<LightweightNode>{file});
    EXPECT_FALSE(rows.isRootNode(file.id));
    EXPECT_FALSE(rows.isRootNode(idOf("/A/a1")));
}

TEST_F(VisibleRowsFixture, AutoSkippedIsTheLoneSubfolderOfFolders)
{
    state.tree().setRootNodes({folderNode("/R")});
    load("/R", {"B/"});
    load("/R/B", {"C/", "D/"});
    const LightweightNode b = folderNode("/R/B");
    EXPECT_FALSE(state.visibility().isAutoSkipped(b)) << "setting off";
    browser.settings.setSkipNestedSubfolders(true);
    EXPECT_TRUE(state.visibility().isAutoSkipped(b));
    browser.hidden.setNestedSkipExempt(true, {"/R/B"});
    EXPECT_TRUE(state.visibility().isAutoSkipped(b)) << "exemptions are not consulted";
    // /R/B is the only entry in this list, yet while it is exempt no lone subfolder is reported,
    // unlike in the check above.
    EXPECT_EQ(state.visibility().singleVisibleSubfolder(state.tree().nodeChildren().value(idOf("/R"))), std::nullopt);
    EXPECT_FALSE(state.visibility().isAutoSkipped(folderNode("/R"))) << "a root";
    // This node has the same id and path as the folder, so only its directory flag can make the
    // difference.
    EXPECT_FALSE(state.visibility().isAutoSkipped(fileNode("/R/B"))) << "a file";
    state.setSearchResults({b});
    EXPECT_FALSE(state.visibility().isAutoSkipped(b)) << "a search result";
}

TEST_F(VisibleRowsFixture, SelectAllTakesThePresentRowsInOrder)
{
    expand({"/A"});
    const QUuid a2 = idOf("/A/a2.wav");
    // The focus starts on the third of the four rows, so keeping it can be told apart from falling
    // back to the first.
    state.tree().setSelectedNodeId(a2);
    ASSERT_TRUE(rows.selectAllVisible());
    EXPECT_EQ(state.tree().selectionOrder(), QList<QUuid>({idOf("/A"), idOf("/A/a1"), a2, idOf("/B")}));
    EXPECT_EQ(state.tree().selectedNodeId(), a2) << "the focus stays when selected";
    EXPECT_EQ(state.groupCache().value(browser.a).selectedNodeIds.size(), 4) << "stored for the collection";

    // Missing rows are left out unless every row is missing.
    browser.missing.reportMissingFolder(QUrl::fromLocalFile("/A"));
    // A random id matches no row, which forces the focus to move. Reporting /A missing also rules
    // out a1 and a2.wav below it, leaving /B alone.
    state.tree().setSelectedNodeId(QUuid::createUuid());
    ASSERT_TRUE(rows.selectAllVisible());
    EXPECT_EQ(state.tree().selectionOrder(), QList<QUuid>({idOf("/B")}));
    EXPECT_EQ(state.tree().selectedNodeId(), idOf("/B")) << "else the first row";
    // Now all four rows are missing, and they are all taken rather than none.
    browser.missing.reportMissingFolder(QUrl::fromLocalFile("/B"));
    ASSERT_TRUE(rows.selectAllVisible());
    EXPECT_EQ(state.tree().selectionOrder().size(), 4);

    // A row listed twice enters the selection once.
    rows.applySelectAll({folderNode("/B"), folderNode("/A"), folderNode("/B")});
    // The order follows the list passed in, not the tree, and the repeated /B keeps its first
    // place.
    EXPECT_EQ(state.tree().selectionOrder(), QList<QUuid>({idOf("/B"), idOf("/A")}));
}

TEST_F(VisibleRowsFixture, SelectAllWithNoRowsChangesNothing)
{
    state.tree().setRootNodes({});
    // One selected id, belonging to no row, would reveal a select-all that cleared the selection
    // before finding nothing to take.
    state.tree().restoreSelection(state.tree().selectedNodeId(), {QUuid::createUuid()});
    EXPECT_FALSE(rows.selectAllVisible());
    EXPECT_EQ(state.tree().selectedNodeIds().size(), 1);
    EXPECT_FALSE(state.groupCache().contains(browser.a));

    // While a search is active the result rows are taken.
    state.tree().setRootNodes({folderNode("/A")});
    // The root /A is set as well, so a selection holding just a2.wav shows that the tree rows were
    // not used.
    state.setSearchResults({fileNode("/A/a2.wav")});
    state.setSearchText("a2");
    ASSERT_TRUE(rows.selectAllVisible());
    EXPECT_EQ(state.tree().selectionOrder(), QList<QUuid>({idOf("/A/a2.wav")}));
}
