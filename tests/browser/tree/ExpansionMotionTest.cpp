/*
 * Runs a folder's opening or closing between two hand-made row lists and checks, at each
 * millisecond, where the row after the folder is drawn. The lists go to the motion as before and
 * after, and the time is passed in as a plain number, so no clock is involved. A separate timeline
 * with the same start gives the expected height, and a scroll is fed in partway through the run.
 */
#include "browser/tree/ExpansionMotion.h"

#include <gtest/gtest.h>

namespace {

constexpr double rowHeight = 20;

// Each call makes a new random id, so a row meant to be the same in two lists must be copied, not
// made again.
TreeRow row(int level, bool expanded = false)
{
    TreeRow row;
    row.node.id = QUuid::createUuid();
    row.node.isDirectory = true;
    row.level = level;
    row.isExpanded = expanded;
    return row;
}

// Holds one entry more than there are rows, the last being the bottom edge: three rows give 0, 20,
// 40, 60.
std::vector<double> topsOf(const std::vector<TreeRow> &rows)
{
    std::vector<double> tops(rows.size() + 1);
    for (size_t i = 0; i < rows.size(); ++i)
        tops[i + 1] = tops[i] + rowHeight;
    return tops;
}

// "Lib" (open) holding "Folder" with `files` rows, and the root "Next" after it, in a visible area
// [0, 600): the folder's bottom edge is at 40, 560 above the bottom of the visible area.
struct Lists {
    explicit Lists(int files)
    {
        const TreeRow lib = row(0, true);
        TreeRow folder = row(1);
        const TreeRow next = row(0);
        closed = {lib, folder, next};
        // Changed only after `closed` took its copy, so both lists hold the same folder id with
        // different expansion.
        folder.isExpanded = true;
        open = {lib, folder};
        for (int i = 0; i < files; ++i)
            open.push_back(row(2));
        open.push_back(next);
        closedTops = topsOf(closed);
        openTops = topsOf(open);
    }

    std::vector<TreeRow> closed;
    std::vector<TreeRow> open;
    std::vector<double> closedTops;
    std::vector<double> openTops;
};

} // namespace

TEST(ExpansionMotion, AScrollDownPutsAnOpeningFolderInPlaceAndAScrollUpNeverCoversItsRowsAgain)
{
    constexpr double folderBottom = 40;
    constexpr double room = 560;
    constexpr qint64 scrolledAt = 100;
    struct Case {
        const char *name;
        int files;
        bool opening;
        // Positive is down; -700 takes the visible area to [-700, -100), leaving the folder's row
        // at 20 below it.
        double scrolledBy;
        bool inPlace; // the rows after the folder stand in place from the scroll on
    };
    const Case cases[] = {
        {"no scroll", 10000, true, 0, false},
        {"a wheel turn down", 10000, true, 60, true},
        {"a folder that fits, scrolled down", 10, true, 60, true},
        {"a wheel turn up", 10000, true, -60, false},
        {"a folder that fits, scrolled up", 10, true, -60, false},
        {"the folder's row scrolled out below the visible area", 10000, true, -700, false},
        {"a closing band keeps the rows it took along", 10000, false, 60, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Lists lists(c.files);
        // The ties hold references into `lists`, so no rows are copied.
        const auto &[before, beforeTops] = c.opening ? std::tie(lists.closed, lists.closedTops)
                                                     : std::tie(lists.open, lists.openTops);
        const auto &[after, afterTops] = c.opening ? std::tie(lists.open, lists.openTops)
                                                   : std::tie(lists.closed, lists.closedTops);
        ExpansionMotion motion;
        motion.request(after[1].node.id);
        motion.rowsReplaced({before, beforeTops}, {after, afterTops}, 0, 600, 0);
        ASSERT_TRUE(motion.isRunning());

        // The band reaches as far as the visible area did when the motion started, whatever the
        // scroll does after; an opening band only grows.
        const ExpansionTimeline timeline(c.opening, 0);
        // 10 files need 200, which fits; 10000 would need 200000 and are cut to 560.
        const double reach = std::min(room, c.files * rowHeight);
        const int next = int(after.size()) - 1;
        double lastTop = folderBottom;
        for (qint64 ms = 0; ms < 250; ++ms) {
            SCOPED_TRACE(ms);
            if (ms == scrolledAt) {
                // Scrolled before this millisecond's position is read, so the row must already be
                // in place at 100.
                motion.viewScrolled(c.scrolledBy);
                EXPECT_EQ(motion.isRunning(), !c.inPlace);
            }
            // With 10 files opening, the row's final top is 240; at 125 ms half of 200 is shown,
            // so it is drawn at 140, a shift of -100.
            const double drawnTop = afterTops[size_t(next)] + motion.shiftOf(next, afterTops, ms);
            if (c.inPlace && ms >= scrolledAt) {
                EXPECT_DOUBLE_EQ(drawnTop, afterTops[size_t(next)]);
                continue;
            }
            if (c.opening) {
                EXPECT_GE(drawnTop, lastTop);
            }
            lastTop = drawnTop;
            const double shown = std::round(timeline.share(ms) * reach);
            EXPECT_DOUBLE_EQ(drawnTop, folderBottom + shown);
            const std::vector<ExpansionMotion::Part> parts = motion.parts(int(after.size()), afterTops, ms);
            // Stops here on a wrong count, as parts[1] is read next.
            ASSERT_EQ(parts.size(), 3u);
            EXPECT_DOUBLE_EQ(parts[1].bandBottom, folderBottom + shown);
        }
    }
}
