#pragma once

#include "browser/tree/ExpansionTimeline.h"
#include "browser/tree/TreeRow.h"

#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

// Where the rows of a tree list stand while folders open and close. The list's rows change at
// once; only their drawing moves: an opening folder's rows show under a band that grows below
// the folder's row while the rows after them slide down, and a closing folder's rows (the ones
// that were on screen, kept aside) hide under a band that shrinks while the rows after them slide
// up, each over 0.25 s, ease-in-out.
//
// Only what can be seen moves: the band grows at most to the bottom of the visible area, so a
// folder of 10,000 rows moves the same few rows as one of 30, and drawing a frame costs only the
// visible rows. A scroll down while a folder opens puts its rows in place at once, so the visible
// area shows them down to its bottom; after a scroll up the band goes on growing as far as it
// would have, past the bottom of the visible area, and never shrinks; a closing band keeps the
// rows it took along. A folder changed again while it moves turns around from where it stands;
// new rows that keep it as it is (the rest of a big folder's files, a selection) leave it
// moving. A folder opened or closed without a request (a reveal, a new tree), or gone from the
// rows, stops moving at once, and every motion ends on the list's own layout. The rows a part
// returns point into the motion: they hold until the next change.
//
// Window-free; content coordinates are those of the list's rows (row i's top is tops[i]); times
// are milliseconds of one steady clock. Main thread.
class ExpansionMotion {
public:
    // One list of rows with their tops (tops.size() == rows.size() + 1, tops.back() the height).
    struct Rows {
        const std::vector<TreeRow> &rows;
        const std::vector<double> &tops;
    };

    // Rows drawn shifted from their place, each only inside the band [bandTop, bandBottom) of
    // content coordinates; a part's rows are rows [first, end) of the list, or of the rows that
    // leave with a closing folder.
    struct Part {
        const std::vector<TreeRow> *leavingRows = nullptr; // none: the list's own rows
        const std::vector<double> *leavingTops = nullptr;
        int first = 0;
        int end = 0;
        double shift = 0; // drawn top = top + shift
        double bandTop = -std::numeric_limits<double>::infinity();
        double bandBottom = std::numeric_limits<double>::infinity();

        bool isLeaving() const { return leavingRows != nullptr; }
    };

    // The next new rows show the folder's change (opened or closed) as a motion.
    void request(const QUuid &folderId);

    // New rows replaced `before`: starts the motions asked for of folders whose row is in both
    // lists, opened or closed by the change, with its bottom edge in the visible area
    // [viewTop, viewTop + viewHeight) of the new rows; turns a moving folder around when it was
    // changed back; follows the others to their new place; ends those it cannot follow. The
    // requests are used up.
    void rowsReplaced(Rows before, Rows after, double viewTop, double viewHeight, qint64 nowMs);

    // The visible area moved down by `by` (up when negative) in content coordinates; a move down
    // ends the openings, a move up changes nothing.
    void viewScrolled(double by);

    bool isRunning() const { return !moves_.empty(); }
    // Ends the motions that have reached their end; true while any still runs.
    bool advance(qint64 nowMs);
    // Puts every row in its place at once.
    void finish();

    // The drawn list at a time: its parts from top to bottom, covering every row of the list
    // (rowCount rows) once, with bands that follow each other without overlapping.
    std::vector<Part> parts(int rowCount, const std::vector<double> &tops, qint64 nowMs) const;
    // How far the list's row is drawn from its place at a time.
    double shiftOf(int row, const std::vector<double> &tops, qint64 nowMs) const;
    // The largest share open (0 to 1) among closing folders; none when no folder closes.
    std::optional<double> closingShare(qint64 nowMs) const;

private:
    struct Move {
        Move(const QUuid &id, bool opening, qint64 nowMs)
            : folderId(id)
            , timeline(opening, nowMs)
        {
        }

        QUuid folderId;
        ExpansionTimeline timeline;
        int folderRow = 0;    // in the list
        int rowsEnd = 0;      // opening: one past the folder's last row in the list; closing: folderRow + 1
        double fullHeight = 0; // the height of the folder's rows
        // From the folder's row to the bottom of the visible area when the motion started.
        double room = 0;
        // Closing: the rows that were drawn below the folder, tops from 0 at the folder's bottom.
        std::vector<TreeRow> leavingRows;
        std::vector<double> leavingTops;

        double reach() const { return std::clamp(room, 0.0, fullHeight); }
        // Whole pixels, so that moving rows are drawn as sharp as resting ones.
        double shown(qint64 nowMs) const { return std::round(timeline.share(nowMs) * reach()); }
    };

    // Keeps the rows of a closing folder that can be seen within room, from the list before.
    static void keepLeaving(Move &move, Rows before, int beforeRow, int beforeEnd);
    bool follow(Move &move, Rows before, Rows after, bool turnAround, qint64 nowMs);

    QSet<QUuid> requested_;
    std::vector<Move> moves_; // by folderRow
};
