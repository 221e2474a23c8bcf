/*
 * Drives clicks on search results and checks what the result list says about its rows. The fixture
 * puts four file rows into the tree state as search results and reports the folder of the third as
 * missing. Clicks enter through BrowserTree and are read back as focus, selection order and
 * selected file, while SearchResultList reads that same state to answer with flags, removal paths
 * and reveals. Results, selection and hide settings therefore have to be in place before the list
 * is asked. Names, icons and menus come from static functions, and the last test checks the click
 * geometry of a row without any state.
 */
#include "../../tree/TreeOpsFixture.h"

#include "browser/screen/SearchResultList.h"
#include "browser/screen/views/SearchResultNodeView.h"
#include "browser/tree/views/TreeRowGeometry.h"
#include "browser/tree/views/TreeRowPainter.h"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <vector>

namespace {

// Four file results of collection A; the third is missing.
struct ResultListFixture : TreeOpsFixture {
    QList<LightweightNode> rows{fileRow("/lib/r1.wav"), fileRow("/lib/r2.wav"), fileRow("/lib/gone/r3.wav"),
                                fileRow("/lib/r4.wav")};
    // Binds to the state that the base class has already built, so what a test changes there later
    // is seen by the list.
    SearchResultList list{*state};

    ResultListFixture()
    {
        state->tree().setSearchResults(rows);
        // The folder is reported and not the file, so row 2 counts as missing through its parent
        // path.
        missing.reportMissingFolder(QUrl::fromLocalFile("/lib/gone"));
    }

    // Keeps the order of the indexes, so comparing the result with selectionOrder() checks the
    // order as well as the members. The indexes must lie within rows.
    QList<QUuid> ids(const std::vector<int> &indexes) const
    {
        QList<QUuid> made;
        for (int i : indexes)
            made.append(rows.at(i).id);
        return made;
    }

    QStringList titles(const QList<SearchResultMenuEntry> &entries) const
    {
        QStringList made;
        for (const SearchResultMenuEntry &entry : entries)
            made.append(entry.title);
        return made;
    }
};

} // namespace

// Each case sets a focus and a selection, taps one row and compares the whole outcome. Focus and
// multi-selection are separate: a plain click leaves the multi-selection empty and carries the row
// by its focus alone.
TEST(SearchResultList, TapRules)
{
    // Negative so that it can't be a row index. It is tested before rows.at() is called.
    constexpr int outside = -2; // a focused row of the tree, not among the results
    struct Case {
        const char *name;
        std::optional<int> focus;
        std::vector<int> selected; // in selection order
        int tapped;
        bool ctrl;
        bool shift;
        std::optional<int> expectedFocus;
        std::vector<int> expectedSelection;
        bool plays;
    };
    // Rows 0, 1 and 3 are present and row 2 is missing. Shift from 0 to 3 spans 0 1 2 3 and the
    // tapped row is present, so row 2 falls out and 0 1 3 remain. Shift from 2 up to 0 spans 0 1 2
    // and leaves 0 1. Ctrl on row 2 while 0 and 1 are selected empties that selection first, and
    // the focus moves to row 2. With Ctrl and Shift together 0 and 2 stay selected side by side.
    const Case cases[] = {
        {"plain click selects only the row and plays it", 0, {0, 1}, 1, false, false, 1, {}, true},
        {"ctrl adds the row and keeps the focus", 0, {}, 1, true, false, 0, {1}, false},
        {"ctrl with no focus also focuses", std::nullopt, {}, 1, true, false, 1, {1}, false},
        {"ctrl on the focused selected row removes it", 1, {1}, 1, true, false, std::nullopt, {}, false},
        {"ctrl on the plainly focused row adds it", 1, {}, 1, true, false, 1, {1}, false},
        {"ctrl on a missing row drops a present selection", 0, {0, 1}, 2, true, false, 2, {2}, false},
        {"ctrl on a present row drops a missing selection", 2, {2}, 3, true, false, 3, {3}, false},
        {"ctrl and shift toggle without the missing check", 0, {0}, 2, true, true, 0, {0, 2}, false},
        {"shift takes the range rows of the tapped row's state", 0, {}, 3, false, true, 3, {0, 1, 3}, false},
        {"shift up from a missing focus", 2, {}, 0, false, true, 0, {0, 1}, false},
        {"shift without focus selects the row alone", std::nullopt, {}, 1, false, true, 1, {}, false},
        {"shift with the focus outside the list", outside, {}, 1, false, true, 1, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, because a tap changes focus, selection and selected file,
        // which would leak into the next case.
        ResultListFixture f;
        // A random id stands for the outside row: it is a focus that matches none of the results.
        // Without a focus in the case, the state keeps none.
        if (c.focus)
            f.state->tree().setSelectedNodeId(*c.focus == outside ? QUuid::createUuid() : f.rows.at(*c.focus).id);
        for (int i : c.selected)
            f.state->addToSelection(f.rows.at(i).id);

        f.tree->searchResultTap(f.rows.at(c.tapped), c.ctrl, c.shift);

        // An empty expected focus means that the tap must leave no focus at all, which differs
        // from leaving the old one.
        const std::optional<QUuid> focus =
            c.expectedFocus ? std::optional<QUuid>(f.rows.at(*c.expectedFocus).id) : std::nullopt;
        EXPECT_EQ(f.state->tree().selectedNodeId(), focus);
        EXPECT_EQ(f.state->tree().selectionOrder(), f.ids(c.expectedSelection));
        // A play shows as a selected file. The fixture starts without one, so a value here can
        // only come from the tap.
        EXPECT_EQ(f.state->tree().selectedFile().has_value(), c.plays);
        if (c.plays) {
            EXPECT_EQ(f.state->tree().selectedFile()->path, f.rows.at(c.tapped).path);
        }
    }
}

TEST(SearchResultList, NamesAndIcons)
{
    // The dot belongs to the folder's name. Hiding extensions must not shorten it to Drum, as it
    // would for a file.
    const LightweightNode folder = folderRow("/lib/Drum.Loops");
    // Only the last suffix counts: chord.midi.wav loses .wav, keeps .midi in its name and still
    // gets the waveform icon. The upper-case MID shows that the icon ignores case.
    const struct {
        LightweightNode node;
        bool hideExtensions;
        QString name;
        QString icon;
    } cases[] = {
        {fileRow("/lib/kick.wav"), true, "kick", "PhWaveform"},
        {fileRow("/lib/kick.wav"), false, "kick.wav", "PhWaveform"},
        {fileRow("/lib/Chord.MID"), false, "Chord.MID", "PhMidi"},
        {fileRow("/lib/chord.midi.wav"), true, "chord.midi", "PhWaveform"},
        {fileRow("/lib/lead.midi"), false, "lead.midi", "PhMidi"},
        {folder, true, "Drum.Loops", "PhFolder"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.node.path.toStdString());
        EXPECT_EQ(SearchResultList::displayName(c.node, c.hideExtensions), c.name);
        EXPECT_EQ(SearchResultList::iconName(c.node), c.icon);
    }
}

TEST(SearchResultList, FlagsAndDimming)
{
    ResultListFixture f;
    // Row 0 is marked by its own path, row 2 only through its folder. That separates
    // isMarkedHidden from isEffectivelyHidden below.
    f.hidden.setHiddenPaths({"/lib/r1.wav", "/lib/gone"});
    f.hidden.toggleHideMode();
    f.state->tree().setSelectedNodeId(f.rows.at(1).id);

    const SearchResultFlags marked = f.list.flags(f.rows.at(0));
    EXPECT_TRUE(marked.isMarkedHidden && marked.isEffectivelyHidden && marked.isHideMode);
    EXPECT_EQ(marked.opacity(), 0.4);
    const SearchResultFlags below = f.list.flags(f.rows.at(2)); // hidden and missing through its folder
    EXPECT_TRUE(below.isMissing && below.isEffectivelyHidden);
    EXPECT_FALSE(below.isMarkedHidden);
    EXPECT_TRUE(f.list.flags(f.rows.at(1)).isSelected);
    // Row 1 is not hidden, so it stays at full opacity although hide mode is on.
    EXPECT_EQ(f.list.flags(f.rows.at(1)).opacity(), 1.0);

    // Full opacity outside hide mode and when show-only-hidden is on too.
    for (const auto &[hideMode, onlyHidden, opacity] : {std::tuple{false, false, 1.0}, std::tuple{true, true, 1.0}, std::tuple{true, false, 0.4}}) {
        // Built by hand, so that opacity() is checked without any state behind it. The row is
        // hidden in all three rounds, which leaves the two modes to decide.
        SearchResultFlags flags;
        flags.isEffectivelyHidden = true;
        flags.isHideMode = hideMode;
        flags.isOnlyHiddenMode = onlyHidden;
        EXPECT_EQ(flags.opacity(), opacity);
    }
}

TEST(SearchResultList, MissingRemovalPaths)
{
    ResultListFixture f;
    const LightweightNode gone2 = fileRow("/lib/gone/r5.wav");
    // The new row goes to the end, so the list order is r1 r2 r3 r4 r5 while the selection order
    // is r5 r1 r3. The expected r5, r3 can then come only from the selection order.
    QList<LightweightNode> results = f.state->tree().searchResults().toList();
    results.append(gone2);
    f.state->tree().setSearchResults(results);
    const QList<LightweightNode> selection{gone2, f.rows.at(0), f.rows.at(2)};
    for (const LightweightNode &node : selection)
        f.state->addToSelection(node.id);

    // Selected: the selection's missing files in selection order.
    EXPECT_EQ(f.list.missingRemovalPaths(gone2.id, selection), (QStringList{gone2.path, f.rows.at(2).path}));
    // Selected, but nothing of the selection is missing: the row's own path.
    EXPECT_EQ(f.list.missingRemovalPaths(f.rows.at(0).id, {f.rows.at(0)}), QStringList{f.rows.at(0).path});
    // Not selected: the row alone, without a missing test; a row that left the list gives nothing.
    EXPECT_EQ(f.list.missingRemovalPaths(f.rows.at(3).id, selection), QStringList{f.rows.at(3).path});
    // A random id matches no result, so there is no path to fall back on, even with missing files
    // in the selection.
    EXPECT_TRUE(f.list.missingRemovalPaths(QUuid::createUuid(), selection).isEmpty());
}

TEST(SearchResultList, MissingRowsOfferResyncAndRemoval)
{
    ResultListFixture f;
    const LightweightNode row = f.rows.at(0);
    SearchResultMenuInput input{row, {}, std::nullopt};

    // A present file has the tree's menu.
    EXPECT_TRUE(SearchResultList::menuEntries(input).isEmpty());

    input.flags.isMissing = true;
    EXPECT_EQ(f.titles(SearchResultList::menuEntries(input)), (QStringList{"Attempt re-sync", "Remove"}));
    // No removal paths are given yet, so the entry falls back to the row's own path.
    EXPECT_EQ(SearchResultList::menuEntries(input).last().paths, QStringList{row.path});
    // Several paths replace the row's own, and the title counts them.
    input.removalPaths = QStringList{"/a.wav", "/b.wav", "/c.wav"};
    EXPECT_EQ(SearchResultList::menuEntries(input).last().title, "Remove 3 files");

    // A row without URL has no menu.
    input.node.hasURL = false;
    // The row is still missing and still has three removal paths, so the absent URL alone empties
    // the menu.
    EXPECT_TRUE(SearchResultList::menuEntries(input).isEmpty());
}

TEST(SearchResultList, RevealLeavesTheSearchAndGoesToTheFilesCollection)
{
    ResultListFixture f;
    const QString lib = f.dir.makeDir("lib");
    const QString other = f.dir.makeDir("other");
    // The two folders become the roots of collections 0 and 1. The indexes expected further down
    // rest on this, so a failure ends the test here.
    ASSERT_TRUE(f.settings.addRoot(lib, 0) && f.settings.addRoot(other, 1));
    f.state->handleAppear(); // the screen follows collection switches while shown
    // Optional, so that no signal can be told from a signal with a URL.
    std::optional<QUrl> revealed;
    QObject::connect(f.state.get(), &BrowserState::revealInTreeRequested, [&](const QUrl &url) { revealed = url; });
    // Text, filters, panel and search field are all moved off their defaults first. Otherwise the
    // checks after the reveal would pass without anything having been reset.
    SearchFilters filters;
    filters.minBPM = 120;
    f.state->setSearchText("kick");
    f.state->setSearchFilters(filters);
    f.overlays.setIsFilterPanelOpen(true);
    f.state->toggleSearch();
    ASSERT_TRUE(f.state->showSearch());

    const QUrl here = QUrl::fromLocalFile(lib + "/r1.wav");
    EXPECT_EQ(f.list.groupIndexContaining(here), 0);
    f.list.revealInBrowser(here);
    EXPECT_TRUE(f.state->searchText().isEmpty());
    EXPECT_EQ(f.state->searchFilters(), SearchFilters{});
    EXPECT_FALSE(f.overlays.isFilterPanelOpen());
    EXPECT_FALSE(f.state->showSearch());
    EXPECT_EQ(revealed, here); // the shown collection's tree at once
    EXPECT_EQ(f.settings.selectedGroup(), 0);

    // Emptied so that the URL of the first reveal can't be taken for the second.
    revealed.reset();
    const QUrl there = QUrl::fromLocalFile(other + "/x/y.wav");
    EXPECT_EQ(f.list.groupIndexContaining(there), 1);
    f.list.revealInBrowser(there);
    EXPECT_EQ(f.settings.selectedGroup(), 1); // the switch shows it once the collection is loaded
    // The target is also kept in the state, not just sent with the signal.
    EXPECT_EQ(f.state->revealTargetURL(), there);
    EXPECT_EQ(revealed, there);
}

TEST(SearchResultNodeView, TheLocateDotTakesClicksOverItsSixteenPixelSquareOnly)
{
    SearchResultNodeView view;
    view.node = fileRow("/lib/Kick.wav");
    view.flags.isSelected = true;
    // Node and flags have to be set before this call, since the row is built from the view's own
    // fields.
    const TreeRow result = view.treeRow();
    TreeRow treeFile = result; // the same file as a row of the tree: its dot takes 28 x 16
    treeFile.accessory = TreeRow::Accessory::LocateFile;
    // The rectangle starts at x 8, not 0, so the dot has to be placed relative to the row.
    const QRectF rowRect(8, 0, 304, TreeRowGeometry::fileRowHeight());
    const QRectF dot = TreeRowGeometry::accessoryRect(result, rowRect);
    EXPECT_EQ(dot.size(), QSizeF(16, 16));
    // Both dots end at the same right edge, so the wider tree dot reaches 28 - 16 = 12 px further
    // left.
    EXPECT_EQ(dot.right(), TreeRowGeometry::accessoryRect(treeFile, rowRect).right());

    using Part = TreeRowGeometry::Part;
    const double midY = dot.center().y();
    // The tree dot covers those 12 px, so 2 and 11 px left of the square hit it while the result
    // row answers as a row. At 14 px both are past their dots.
    const struct {
        double x;
        Part result, tree;
    } cases[] = {
        {dot.center().x(), Part::LocateDot, Part::LocateDot},
        {dot.left() + 1, Part::LocateDot, Part::LocateDot},
        {dot.left() - 2, Part::Row, Part::LocateDot},  // up to 12 px left of the square: the row
        {dot.left() - 11, Part::Row, Part::LocateDot},
        {dot.left() - 14, Part::Row, Part::Row},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(TreeRowGeometry::hitTest(result, rowRect, {c.x, midY}, false), c.result);
        EXPECT_EQ(TreeRowGeometry::hitTest(treeFile, rowRect, {c.x, midY}, false), c.tree);
    }
    EXPECT_EQ(TreeRowPainter::accessoryToolTip(result), SearchResultNodeView::locateToolTip());
}
