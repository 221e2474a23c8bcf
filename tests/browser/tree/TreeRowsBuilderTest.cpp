#include "browser/tree/TreeRowsBuilder.h"

#include "TreeTestNodes.h"
#include "TempDir.h"
#include "platform/Defaults.h"
#include "upkeep/HiddenFileManager.h"
#include "upkeep/MissingFileTracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

QUuid idOf(const QString &path)
{
    return stableFileID(path);
}

// Roots /A and /B; /A holds, in display order, the folders a1 (with x.wav) and Empty and the
// file a2.wav.
struct RowsFixture : ::testing::Test {
    TreeRowsInput input;

    RowsFixture()
    {
        input.rootNodes = {folderNode("/A"), folderNode("/B")};
        load("/A", {"a1/", "Empty/", "a2.wav"});
        load("/A/a1", {"x.wav"});
        load("/A/Empty", {});
        input.sortForDisplay = [](QList<LightweightNode> &nodes) {
            std::stable_sort(nodes.begin(), nodes.end(), [](const LightweightNode &a, const LightweightNode &b) {
                return a.isDirectory != b.isDirectory ? a.isDirectory : a.name < b.name;
            });
        };
    }

    void load(const QString &folder, const QStringList &names)
    {
        input.nodeChildren[idOf(folder)] = childNodes(folder, names);
    }
    void expand(const QStringList &folders)
    {
        for (const QString &folder : folders)
            input.expandedFolders.insert(idOf(folder));
    }

    TreeRows rows() const { return TreeRowsBuilder::build(input); }

    // Each row as "name level/indent"; placeholders by kind.
    QStringList lines() const
    {
        QStringList out;
        for (const TreeRow &row : rows().rows) {
            switch (row.kind) {
            case TreeRow::Kind::Node:
                out.append(QStringLiteral("%1 %2/%3").arg(row.node.name).arg(row.level).arg(row.indent));
                break;
            case TreeRow::Kind::EmptyFolder:
                out.append(QStringLiteral("(empty %1) %2/%3").arg(row.node.name).arg(row.level).arg(row.indent));
                break;
            case TreeRow::Kind::IndexProgress:
                out.append("(progress)");
                break;
            case TreeRow::Kind::NoHiddenEntries:
                out.append("(no hidden entries)");
                break;
            }
        }
        return out;
    }

    TreeRow row(const QString &name) const
    {
        for (const TreeRow &row : rows().rows) {
            if (row.kind == TreeRow::Kind::Node && row.node.name == name)
                return row;
        }
        ADD_FAILURE() << "no row " << name.toStdString();
        return {};
    }
};

} // namespace

TEST_F(RowsFixture, ExpandedFoldersListTheirSubtreeDepthFirst)
{
    EXPECT_EQ(lines(), QStringList({"A 0/0", "B 0/0"}));
    expand({"/A", "/A/a1", "/A/Empty"});
    EXPECT_EQ(lines(),
              QStringList({"A 0/0", "a1 1/1", "x.wav 2/2", "Empty 1/1", "(empty Empty) 2/1", "a2.wav 1/1", "B 0/0"}));
    for (const TreeRow &row : rows().rows)
        EXPECT_EQ(row.rootId, idOf(row.node.name == "B" ? "/B" : "/A"));

    // Children that are all filtered out leave nothing under the folder, not even the placeholder.
    input.hiddenPaths = {"/A/a1/x.wav"};
    EXPECT_EQ(lines(), QStringList({"A 0/0", "a1 1/1", "Empty 1/1", "(empty Empty) 2/1", "a2.wav 1/1", "B 0/0"}));
    // Unless the hidden row is missing: it stays, drawn as missing.
    input.missingPaths = {"/A/a1"};
    EXPECT_TRUE(lines().contains("x.wav 2/2"));
    EXPECT_TRUE(row("x.wav").isMissing);
    EXPECT_TRUE(row("a1").isMissing);
    EXPECT_FALSE(row("A").isMissing);
}

TEST_F(RowsFixture, PlaceholdersStandInForTheRoots)
{
    input.isIndexInitializing = true;
    for (const auto &[hide, onlyHidden] : {std::pair(false, false), std::pair(true, false), std::pair(true, true)}) {
        input.isHideMode = hide;
        input.isShowOnlyHidden = onlyHidden;
        EXPECT_EQ(lines(), QStringList({"(progress)"}));
    }
    input.isIndexInitializing = false;
    EXPECT_EQ(lines(), QStringList({"(no hidden entries)"}));

    // Normal mode with every root hidden: no row and no placeholder.
    input.isHideMode = input.isShowOnlyHidden = false;
    input.hiddenPaths = {"/A", "/B"};
    EXPECT_TRUE(lines().isEmpty());
    // A hidden root below a missing folder stays in view.
    input.missingPaths = {"/"};
    EXPECT_TRUE(lines().isEmpty()) << "the file-system root is never an ancestor";
    input.rootNodes = {folderNode("/Volumes/Drive/A")};
    input.hiddenPaths = {"/Volumes/Drive/A"};
    input.missingPaths = {"/Volumes/Drive"};
    input.isOnUnmountedVolume = [](const QString &path) { return path.startsWith("/Volumes/"); };
    EXPECT_EQ(lines(), QStringList({"A 0/0"}));
    EXPECT_TRUE(row("A").isOnUnmountedVolume);

    input.rootNodes.clear();
    input.isIndexInitializing = true;
    EXPECT_TRUE(lines().isEmpty()) << "a collection without roots shows its drop zone instead";
}

TEST_F(RowsFixture, ShowOnlyHiddenDrawsMarkedRootsAndMarkedChildren)
{
    input.rootNodes = {folderNode("/A"), folderNode("/B"), folderNode("/Top/C"), folderNode("/D")};
    input.isHideMode = input.isShowOnlyHidden = true;
    input.hiddenPaths = {"/A/a1", "/Top", "/D"};
    input.skippedPaths = {"/B"};
    expand({"/A", "/A/a1"});
    // /Top/C lies below a hidden folder without being marked itself: not drawn. /A holds a
    // hidden path; inside it only the hidden folder and what lies below it show.
    EXPECT_EQ(lines(), QStringList({"A 0/0", "a1 1/1", "x.wav 2/2", "B 0/0", "D 0/0"}));
    EXPECT_EQ(row("a1").dimOpacity, 1.0);
}

TEST_F(RowsFixture, SkippedRootsStandAsTheirContents)
{
    input.skippedPaths = {"/B"};
    // Not loaded: no row, and the load is asked for where its rows would begin.
    TreeRows built = rows();
    EXPECT_EQ(lines(), QStringList({"A 0/0"}));
    ASSERT_EQ(built.pendingLoads.size(), 1u);
    EXPECT_EQ(built.pendingLoads.front(), (TreeRows::PendingLoad{idOf("/B"), 1}));
    EXPECT_EQ(built.pendingFolderIds(), QList<QUuid>({idOf("/B")}));

    load("/B", {"Kit/", "b.wav"});
    EXPECT_EQ(lines(), QStringList({"A 0/0", "Kit 1/0", "b.wav 1/0"}));
    expand({"/B/Kit"});
    load("/B/Kit", {"k.wav"});
    EXPECT_EQ(lines(), QStringList({"A 0/0", "Kit 1/0", "k.wav 2/1", "b.wav 1/0"}));
    EXPECT_TRUE(rows().pendingLoads.empty());

    // Loaded empty: the folder's own row.
    load("/B", {});
    EXPECT_EQ(lines(), QStringList({"A 0/0", "B 0/0"}));

    // In hide mode it is an ordinary, dimmed and skip-marked folder row.
    load("/B", {"b.wav"});
    input.isHideMode = true;
    EXPECT_EQ(lines(), QStringList({"A 0/0", "B 0/0"}));
    EXPECT_EQ(row("B").dimOpacity, 0.4);
    EXPECT_TRUE(row("B").isSkipMarked);
    EXPECT_FALSE(row("B").isAutoSkipMark);
}

TEST_F(RowsFixture, SkippedChildFoldersFlattenAndReportPendingLoads)
{
    input.skippedPaths = {"/A/a1", "/A/Empty"};
    expand({"/A"});
    // a1 is replaced by x.wav (re-sorted among the files); Empty, loaded and empty, stays.
    EXPECT_EQ(lines(), QStringList({"A 0/0", "Empty 1/1", "a2.wav 1/1", "x.wav 1/1", "B 0/0"}));
    input.nodeChildren.remove(idOf("/A/a1"));
    const TreeRows built = rows();
    ASSERT_EQ(built.pendingLoads.size(), 1u);
    EXPECT_EQ(built.pendingLoads.front(), (TreeRows::PendingLoad{idOf("/A/a1"), 1}));
}

TEST_F(RowsFixture, LoneNestedSubfoldersMergeOutsideHideMode)
{
    input.rootNodes = {folderNode("/R")};
    load("/R", {"B/"});
    load("/R/B", {"C/", "D/"});
    expand({"/R"});
    input.skipNestedSubfolders = true;
    EXPECT_EQ(lines(), QStringList({"R 0/0", "C 1/1", "D 1/1"}));

    input.isHideMode = true;
    EXPECT_EQ(lines(), QStringList({"R 0/0", "B 1/1"}));
    const TreeRow merged = row("B");
    EXPECT_TRUE(merged.isAutoSkipped);
    EXPECT_TRUE(merged.isSkipMarked);
    EXPECT_TRUE(merged.isAutoSkipMark);
    EXPECT_EQ(merged.dimOpacity, 0.4);

    // Children the chain needs but are not loaded are asked for.
    input.isHideMode = false;
    input.nodeChildren.remove(idOf("/R/B"));
    const TreeRows built = rows();
    ASSERT_EQ(built.pendingLoads.size(), 1u);
    EXPECT_EQ(built.pendingLoads.front().folderId, idOf("/R/B"));
}

TEST_F(RowsFixture, RowStatesAndAccessories)
{
    expand({"/A"});
    input.selectedNodeId = idOf("/A/a1/x.wav");
    input.selectedNodePath = "/A/a1/x.wav";
    input.selectedNodeIds = {idOf("/A/a2.wav")};
    input.loadingNodes = {idOf("/B")};
    input.scrollTarget = idOf("/A/a2.wav");

    EXPECT_EQ(row("A").accessory, TreeRow::Accessory::None) << "expanded";
    EXPECT_TRUE(row("A").isExpanded);
    EXPECT_EQ(row("a1").accessory, TreeRow::Accessory::LocateFolder);
    EXPECT_EQ(row("a2.wav").accessory, TreeRow::Accessory::LocateFile);
    EXPECT_TRUE(row("a2.wav").isSelected);
    EXPECT_TRUE(row("a2.wav").isScrollTarget);
    EXPECT_EQ(row("B").accessory, TreeRow::Accessory::Spinner);
    EXPECT_FALSE(row("Empty").isSelected);

    // A folder whose own path is the selected path shows no locate dot.
    input.selectedNodePath = "/A/a1";
    EXPECT_EQ(row("a1").accessory, TreeRow::Accessory::None);

    // Hide mode: a collapsed folder holding a marked path shows the orange dot, before the
    // locate dot; marks are exact, dimming counts hidden folders above.
    input.isHideMode = true;
    input.selectedNodePath = "/A/a1/x.wav";
    input.hiddenPaths = {"/A/a1/x.wav", "/A"};
    EXPECT_EQ(row("a1").accessory, TreeRow::Accessory::MarkedItemsDot);
    EXPECT_FALSE(row("a1").isHiddenMarked);
    EXPECT_TRUE(row("A").isHiddenMarked);
    EXPECT_EQ(row("a1").dimOpacity, 0.4);
    EXPECT_EQ(row("B").dimOpacity, 1.0);
    input.isShowOnlyHidden = true;
    EXPECT_EQ(row("A").dimOpacity, 1.0) << "show-only-hidden mode dims nothing";
}

// The rows of hide mode as the marks change through the hidden files' manager, built with its
// kept marked folders (as the browser builds them) and with folders found from the sets alone.
TEST_F(RowsFixture, HideModeRowsFollowTheMarksAsTheyChange)
{
    TempDir dir;
    Defaults defaults(dir.filePath("defaults.plist"));
    MissingFileTracker missing;
    HiddenFileManager hidden(defaults, missing);
    hidden.toggleHideMode();
    load("/B", {"Kit/", "b.wav"});
    load("/B/Kit", {"k.wav"});
    expand({"/A"});
    // Each row as "name", then H (marked hidden), S (skip mark), dot (holds a marked path
    // and is closed), dim (drawn at 0.4).
    const auto marks = [&](bool kept) {
        input.isHideMode = hidden.isHideModeActive();
        input.hiddenPaths = hidden.hiddenPaths();
        input.skippedPaths = hidden.skippedPaths();
        input.markedFolders.reset();
        if (kept)
            input.markedFolders = hidden.markedFolders();
        QStringList out;
        for (const TreeRow &row : rows().rows) {
            QString line = row.node.name;
            if (row.isHiddenMarked)
                line += " H";
            if (row.isSkipMarked)
                line += " S";
            if (row.accessory == TreeRow::Accessory::MarkedItemsDot)
                line += " dot";
            if (row.dimOpacity < 1.0)
                line += " dim";
            out.append(line);
        }
        return out.join(", ");
    };
    const struct {
        const char *name;
        std::function<void()> change;
        const char *rows;
    } cases[] = {
        {"nothing marked", [] {}, "A, a1, Empty, a2.wav, B"},
        {"a file hidden", [&] { hidden.setHidden(true, {"/A/a1/x.wav"}); }, "A, a1 dot, Empty, a2.wav, B"},
        {"its folder hidden too", [&] { hidden.setHidden(true, {"/A/a1"}); }, "A, a1 H dot dim, Empty, a2.wav, B"},
        {"the file shown again", [&] { hidden.setHidden(false, {"/A/a1/x.wav"}); }, "A, a1 H dim, Empty, a2.wav, B"},
        {"the folder skipped instead", [&] { hidden.setSkipped(true, {"/A/a1"}); }, "A, a1 S dim, Empty, a2.wav, B"},
        {"a folder skipped inside a closed root", [&] { hidden.setSkipped(true, {"/B/Kit"}); },
         "A, a1 S dim, Empty, a2.wav, B dot"},
        {"a file hidden in hide mode", [&] { hidden.setHidden(true, {"/A/a2.wav"}); },
         "A, a1 S dim, Empty, a2.wav H dim, B dot"},
        {"the root closed", [&] { input.expandedFolders.clear(); }, "A dot, B dot"},
        {"the skipped folders let go", [&] { hidden.setSkipped(false, {"/A/a1", "/B/Kit"}); }, "A dot, B"},
        {"a root hidden itself", [&] { hidden.setHidden(true, {"/B"}); }, "A dot, B H dim"},
        {"everything shown again", [&] { hidden.setHidden(false, {"/A/a2.wav", "/B"}); }, "A, B"},
        {"the root's file hidden by the name of a sibling", [&] { hidden.setHidden(true, {"/A 2/x.wav", "/Ab"}); },
         "A, B"},
    };
    for (const auto &step : cases) {
        step.change();
        EXPECT_EQ(marks(true), step.rows) << step.name;
        EXPECT_EQ(marks(false), step.rows) << step.name << ", folders found from the sets";
    }
}

TEST_F(RowsFixture, RootReorderingAndFullRendering)
{
    input.rootNodes = {folderNode("/A"), folderNode("/H"), folderNode("/B")};
    input.hiddenPaths = {"/H"};
    input.draggingRootId = idOf("/B");
    const TreeRows built = rows();
    EXPECT_EQ(built.draggingRootIndex, 1) << "counted among the drawn roots";
    EXPECT_TRUE(row("A").isReorderable);
    expand({"/A"});
    EXPECT_FALSE(row("a1").isReorderable);

    input.useFullRendering = true;
    EXPECT_FALSE(row("A").isReorderable);
    EXPECT_EQ(rows().draggingRootIndex, std::nullopt);

    input.useFullRendering = false;
    input.draggingRootId = QUuid::createUuid();
    EXPECT_EQ(rows().draggingRootIndex, std::nullopt);
}

TEST_F(RowsFixture, CachedCollectionsDrawEveryRootInert)
{
    input.isInert = true;
    input.hiddenPaths = {"/B"};
    input.isIndexInitializing = true;
    expand({"/A"});
    input.selectedNodeId = idOf("/A/a2.wav");
    EXPECT_EQ(lines(), QStringList({"A 0/0", "a1 1/1", "Empty 1/1", "a2.wav 1/1", "B 0/0"}));
    for (const TreeRow &row : rows().rows) {
        EXPECT_TRUE(row.isInert);
        EXPECT_FALSE(row.isReorderable);
    }
    EXPECT_TRUE(row("a2.wav").isSelected);
}

TEST(TreeRowsBuilderTest, RootIndexCountsTheCollectionsRoots)
{
    const QList<LightweightNode> roots{folderNode("/A"), folderNode("/B")};
    EXPECT_EQ(TreeRowsBuilder::rootIndex(roots, idOf("/B")), 1);
    EXPECT_EQ(TreeRowsBuilder::rootIndex(roots, idOf("/C")), std::nullopt);
}
