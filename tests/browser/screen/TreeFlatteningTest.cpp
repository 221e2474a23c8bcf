/*
 * Checks how loaded child lists become the rows shown: hidden rows are dropped, skipped folders
 * are replaced by their contents, and a lone folder holding only folders gives way to what is
 * inside it. Each test fills a Tree with child lists and path sets, passes its context to the
 * functions under test and compares the resulting names. The results also carry pendingIds, the
 * folders whose children have to be loaded before the rows can be settled.
 */
#include "browser/screen/TreeFlattening.h"

#include "../tree/TreeTestNodes.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A small tree held as loaded children, with the path sets the operations read.
struct Tree {
    // Keyed by the id made from the folder's path. A folder with no entry is not loaded, one with
    // an empty list is loaded and empty, and the functions treat the two differently. The of()
    // helper returns an empty list for both.
    QHash<QUuid, QList<LightweightNode>> children;
    QSet<QString> skipped, hidden, missing, exempt;
    int sorts = 0;

    void load(const QString &folder, const QStringList &names)
    {
        children[stableFileID(folder)] = childNodes(folder, names);
    }
    QList<LightweightNode> of(const QString &folder) const { return children.value(stableFileID(folder)); }

    // The sorter captures this, so the Tree must outlive the context. It counts its calls and
    // compares plain names without folders first or case folding, which is why "Plain" comes
    // before "b.wav" in the results.
    FlatteningContext context()
    {
        return {children, skipped, hidden, missing, exempt, [this](QList<LightweightNode> &nodes) {
                    ++sorts;
                    std::sort(nodes.begin(), nodes.end(),
                              [](const LightweightNode &a, const LightweightNode &b) { return a.name < b.name; });
                }};
    }
};

// Keeps the order given, since the pending ids are compared as a list.
QList<QUuid> idsOf(const QStringList &folders)
{
    QList<QUuid> ids;
    for (const QString &folder : folders)
        ids.append(stableFileID(folder));
    return ids;
}

} // namespace

TEST(TreeFlatteningTest, PathFiltersAndPrefixes)
{
    const QList<LightweightNode> nodes = childNodes("/r", {"a.wav", "b.wav", "c.wav"});
    // a.wav is hidden and goes, b.wav is hidden but also missing and stays, and c.wav is in
    // neither set.
    EXPECT_EQ(namesOf(nodesExcludingHiddenUnlessMissing(nodes, {"/r/a.wav", "/r/b.wav"}, {"/r/b.wav"})),
              QStringList({"b.wav", "c.wav"}));
    // A missing folder above a hidden row keeps it too.
    EXPECT_EQ(namesOf(nodesExcludingHiddenUnlessMissing(nodes, {"/r/a.wav"}, {"/r"})),
              QStringList({"a.wav", "b.wav", "c.wav"}));
    EXPECT_EQ(namesOf(nodesExcludingPaths(nodes, {"/r/c.wav"})), QStringList({"a.wav", "b.wav"}));

    // The prefix ends in one slash whether or not the path did. Without it, a prefix test for "/a"
    // would also match "/ab".
    EXPECT_EQ(folderPrefix("/a"), "/a/");
    EXPECT_EQ(folderPrefix("/a/"), "/a/");
}

TEST(TreeFlatteningTest, SkippedFoldersGiveWayToTheirContentsAtAnyDepth)
{
    Tree tree;
    tree.load("/r", {"S/", "b.wav", "Plain/"});
    tree.load("/r/S", {"x.wav", "T/", "hidden.wav"});
    tree.load("/r/S/T", {"y.wav"});
    tree.hidden = {"/r/S/hidden.wav"};

    // No skipped folder: the children as they are, whatever is loaded.
    ShownNodes shown = TreeFlattening::visibleChildren(tree.of("/r"), tree.context());
    // The names stand in loaded order and the sorter has not run: with nothing to replace, the
    // list passes through unsorted.
    EXPECT_EQ(namesOf(shown.nodes), QStringList({"S", "b.wav", "Plain"}));
    EXPECT_TRUE(shown.pendingIds.isEmpty());
    EXPECT_EQ(tree.sorts, 0);

    tree.skipped = {"/r/S", "/r/S/T"};
    shown = TreeFlattening::visibleChildren(tree.of("/r"), tree.context());
    // S gives x.wav and T, T in turn gives y.wav, and hidden.wav is dropped on the way. One sort
    // over the merged list is enough, so the count is 1 despite two nested folders.
    EXPECT_EQ(namesOf(shown.nodes), QStringList({"Plain", "b.wav", "x.wav", "y.wav"}));
    EXPECT_TRUE(shown.pendingIds.isEmpty());
    EXPECT_EQ(tree.sorts, 1);

    // A skipped folder with no loaded list stays and is pending; loaded and empty, it stays.
    tree.skipped.insert("/r/Plain");
    shown = TreeFlattening::visibleChildren(tree.of("/r"), tree.context());
    EXPECT_TRUE(namesOf(shown.nodes).contains("Plain"));
    EXPECT_EQ(shown.pendingIds, idsOf({"/r/Plain"}));
    // An empty list still creates the entry, and that alone takes the folder out of the pending
    // ids.
    tree.load("/r/Plain", {});
    shown = TreeFlattening::visibleChildren(tree.of("/r"), tree.context());
    EXPECT_TRUE(namesOf(shown.nodes).contains("Plain"));
    EXPECT_TRUE(shown.pendingIds.isEmpty());
}

TEST(TreeFlatteningTest, SingleFolderChainMergesLoneFoldersOfFolders)
{
    struct Case {
        const char *what;
        // Runs on a tree where /A already holds just B, so each case adds only what differs below
        // it.
        std::function<void(Tree &)> setUp;
        QStringList expected;
        QStringList pending;
        std::optional<QString> subfolder; // what singleVisibleSubfolder of A's children names
    };
    // The chain goes down while a folder holds folders only. Two folders, C and D, replace B and
    // end it there; with a single one it goes on, from B through C to E.
    const Case cases[] = {
        {"B holds folders C and D",
         [](Tree &t) { t.load("/A/B", {"C/", "D/"}); }, {"C", "D"}, {}, "B"},
        {"B holds C, C holds E, E holds a file",
         [](Tree &t) {
             // E holds a file, so E itself is the row shown. singleVisibleSubfolder still names B,
             // because it looks just one step down.
             t.load("/A/B", {"C/"});
             t.load("/A/B/C", {"E/"});
             t.load("/A/B/C/E", {"f.wav"});
         },
         {"E"}, {}, "B"},
        {"B holds a file", [](Tree &t) { t.load("/A/B", {"C/", "f.wav"}); }, {"B"}, {}, {}},
        {"B not loaded", [](Tree &) {}, {"B"}, {"/A/B"}, {}},
        {"B exempt",
         [](Tree &t) {
             // The same children as in the first case, so the exempt mark alone is what keeps B in
             // place.
             t.load("/A/B", {"C/", "D/"});
             t.exempt = {"/A/B"};
         },
         {"B"}, {}, {}},
        // A skipped folder never starts the chain; its load is asked for by visibleChildren.
        {"B skipped and not loaded",
         [](Tree &t) { t.skipped = {"/A/B"}; }, {"B"}, {}, {}},
        {"B holds C and a hidden file",
         [](Tree &t) {
             // With h.wav dropped, B holds only C and the chain moves on. C has no loaded list, so
             // C is shown and it is C, not B, that is pending.
             t.load("/A/B", {"C/", "h.wav"});
             t.hidden = {"/A/B/h.wav"};
         },
         {"C"}, {"/A/B/C"}, "B"},
        // A hidden row inside the chain is dropped even when missing.
        {"B holds C and a hidden missing file",
         [](Tree &t) {
             t.load("/A/B", {"C/", "h.wav"});
             // C is loaded here and holds a file, so the chain ends at C with nothing pending.
             t.load("/A/B/C", {"f.wav"});
             t.hidden = {"/A/B/h.wav"};
             t.missing = {"/A/B/h.wav"};
         },
         {"C"}, {}, "B"},
    };
    for (const Case &c : cases) {
        Tree tree;
        tree.load("/A", {"B/"});
        c.setUp(tree);
        const ShownNodes chain = TreeFlattening::singleFolderChain(tree.of("/A"), tree.context());
        EXPECT_EQ(namesOf(chain.nodes), c.expected) << c.what;
        EXPECT_EQ(chain.pendingIds, idsOf(c.pending)) << c.what;
        // Both functions read the same tree and have to agree: a subfolder is named exactly in the
        // cases where the chain leaves B behind.
        const std::optional<LightweightNode> merged =
            TreeFlattening::singleVisibleSubfolder(tree.of("/A"), tree.context());
        EXPECT_EQ(merged ? std::optional<QString>(merged->name) : std::nullopt, c.subfolder) << c.what;
    }
}

TEST(TreeFlatteningTest, ChainStartsOnlyFromOneNode)
{
    // B alone would qualify, as it holds only a folder, but its visible sibling C keeps the chain
    // from starting.
    Tree tree;
    tree.load("/A", {"B/", "C/"});
    tree.load("/A/B", {"X/"});
    const ShownNodes chain = TreeFlattening::singleFolderChain(tree.of("/A"), tree.context());
    EXPECT_EQ(namesOf(chain.nodes), QStringList({"B", "C"}));
    EXPECT_EQ(TreeFlattening::singleVisibleSubfolder(tree.of("/A"), tree.context()), std::nullopt);

    // A hidden sibling that is not missing leaves B alone among the visible children.
    tree.hidden = {"/A/C"};
    EXPECT_EQ(TreeFlattening::singleVisibleSubfolder(tree.of("/A"), tree.context())->name, "B");
    // A missing mark on /A also covers /A/C below it, so the hidden C is visible again and B is no
    // longer alone.
    tree.missing = {"/A"};
    EXPECT_EQ(TreeFlattening::singleVisibleSubfolder(tree.of("/A"), tree.context()), std::nullopt);
}
