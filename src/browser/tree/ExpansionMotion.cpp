#include "browser/tree/ExpansionMotion.h"

#include <algorithm>

namespace {

// The row of the node in rows, looked for at the guessed place first; -1 when none.
int rowOfFolder(const std::vector<TreeRow> &rows, const QUuid &id, int guess = -1)
{
    auto matches = [&](int i) { return rows[size_t(i)].kind == TreeRow::Kind::Node && rows[size_t(i)].node.id == id; };
    if (guess >= 0 && guess < int(rows.size()) && matches(guess))
        return guess;
    for (int i = 0; i < int(rows.size()); ++i) {
        if (matches(i))
            return i;
    }
    return -1;
}

// One past the last row below the folder's row: the rows after it that lie deeper.
int endOfFolderRows(const std::vector<TreeRow> &rows, int folderRow)
{
    const int level = rows[size_t(folderRow)].level;
    int end = folderRow + 1;
    while (end < int(rows.size()) && rows[size_t(end)].level > level)
        ++end;
    return end;
}

} // namespace

void ExpansionMotion::request(const QUuid &folderId)
{
    requested_.insert(folderId);
}

void ExpansionMotion::keepLeaving(Move &move, Rows before, int beforeRow, int beforeEnd)
{
    move.leavingRows.clear();
    move.leavingTops.clear();
    const double base = before.tops[size_t(beforeRow) + 1];
    int i = beforeRow + 1;
    for (; i < beforeEnd && before.tops[size_t(i)] - base < move.room; ++i) {
        move.leavingRows.push_back(before.rows[size_t(i)]);
        move.leavingTops.push_back(before.tops[size_t(i)] - base);
    }
    move.leavingTops.push_back(before.tops[size_t(i)] - base);
}

bool ExpansionMotion::follow(Move &move, Rows before, Rows after, bool turnAround, qint64 nowMs)
{
    const int row = rowOfFolder(after.rows, move.folderId, move.folderRow);
    if (row < 0)
        return false;
    const bool opened = after.rows[size_t(row)].isExpanded;
    if (opened != move.timeline.isOpening()) {
        if (!turnAround)
            return false;
        if (!opened) {
            // The rows that were coming in leave again, from where they stand.
            const int beforeRow = rowOfFolder(before.rows, move.folderId, move.folderRow);
            if (beforeRow < 0)
                return false;
            const int beforeEnd = endOfFolderRows(before.rows, beforeRow);
            move.fullHeight = before.tops[size_t(beforeEnd)] - before.tops[size_t(beforeRow) + 1];
            keepLeaving(move, before, beforeRow, beforeEnd);
        } else {
            move.leavingRows.clear();
            move.leavingTops.clear();
        }
        move.timeline.setOpening(opened, nowMs);
    }
    move.folderRow = row;
    if (opened) {
        move.rowsEnd = endOfFolderRows(after.rows, row);
        move.fullHeight = after.tops[size_t(move.rowsEnd)] - after.tops[size_t(row) + 1];
    } else {
        move.rowsEnd = row + 1;
    }
    return move.fullHeight > 0;
}

void ExpansionMotion::rowsReplaced(Rows before, Rows after, double viewTop, double viewHeight, qint64 nowMs)
{
    const QSet<QUuid> requested = std::exchange(requested_, {});
    if (moves_.empty() && requested.isEmpty())
        return;

    struct Entry {
        Move move;
        int beforeRow = -1; // a motion starting now: the folder's row before
        int beforeEnd = -1;
    };
    std::vector<Entry> entries;
    for (Move &move : moves_) {
        if (follow(move, before, after, requested.contains(move.folderId), nowMs))
            entries.push_back({std::move(move), -1, -1});
    }
    moves_.clear();
    for (const QUuid &id : requested) {
        if (std::any_of(entries.begin(), entries.end(), [&](const Entry &entry) { return entry.move.folderId == id; }))
            continue;
        const int row = rowOfFolder(after.rows, id);
        const int beforeRow = rowOfFolder(before.rows, id, row);
        if (row < 0 || beforeRow < 0)
            continue;
        const bool opened = after.rows[size_t(row)].isExpanded;
        if (before.rows[size_t(beforeRow)].isExpanded == opened)
            continue;
        Entry entry{Move(id, opened, nowMs), beforeRow, endOfFolderRows(before.rows, beforeRow)};
        Move &move = entry.move;
        move.folderRow = row;
        if (opened) {
            move.rowsEnd = endOfFolderRows(after.rows, row);
            move.fullHeight = after.tops[size_t(move.rowsEnd)] - after.tops[size_t(row) + 1];
        } else {
            move.rowsEnd = row + 1;
            move.fullHeight = before.tops[size_t(entry.beforeEnd)] - before.tops[size_t(beforeRow) + 1];
        }
        if (move.fullHeight > 0)
            entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry &a, const Entry &b) { return a.move.folderRow < b.move.folderRow; });

    // A folder inside the rows of an opening one moves with them; motions starting now need
    // their folder's bottom edge on screen, and reach down to the bottom of the visible area.
    double shift = 0;
    int openingEnd = 0;
    for (Entry &entry : entries) {
        Move &move = entry.move;
        if (move.folderRow < openingEnd)
            continue;
        if (entry.beforeRow >= 0) {
            const double bottom = after.tops[size_t(move.folderRow) + 1] + shift;
            if (bottom < viewTop || bottom >= viewTop + viewHeight)
                continue;
            move.room = viewTop + viewHeight - bottom;
            if (!move.timeline.isOpening())
                keepLeaving(move, before, entry.beforeRow, entry.beforeEnd);
        }
        const double shown = move.shown(nowMs);
        if (move.timeline.isOpening()) {
            shift -= move.fullHeight - shown;
            openingEnd = move.rowsEnd;
        } else {
            shift += shown;
        }
        moves_.push_back(std::move(move));
    }
}

void ExpansionMotion::viewScrolled(double by)
{
    // Below the visible area an opening band has not shown its rows yet: a scroll down reaches
    // them, so they stand in place at once rather than the band drawing back from the bottom.
    // A scroll up leaves the band's reach as it was: the band goes on growing over rows it has
    // not shown yet and never covers again one it has.
    if (by > 0)
        std::erase_if(moves_, [](const Move &move) { return move.timeline.isOpening(); });
}

bool ExpansionMotion::advance(qint64 nowMs)
{
    std::erase_if(moves_, [nowMs](const Move &move) { return move.timeline.isFinished(nowMs); });
    return !moves_.empty();
}

void ExpansionMotion::finish()
{
    moves_.clear();
    requested_.clear();
}

std::vector<ExpansionMotion::Part> ExpansionMotion::parts(int rowCount, const std::vector<double> &tops,
                                                          qint64 nowMs) const
{
    std::vector<Part> parts;
    parts.reserve(2 * moves_.size() + 1);
    double shift = 0;
    int next = 0;
    double bandTop = -std::numeric_limits<double>::infinity();
    for (const Move &move : moves_) {
        const double folderBottom = tops[size_t(move.folderRow) + 1] + shift;
        const double shown = move.shown(nowMs);
        parts.push_back({nullptr, nullptr, next, move.folderRow + 1, shift, bandTop, folderBottom});
        if (move.timeline.isOpening()) {
            parts.push_back({nullptr, nullptr, move.folderRow + 1, move.rowsEnd, shift, folderBottom, folderBottom + shown});
            shift -= move.fullHeight - shown;
            next = move.rowsEnd;
        } else {
            parts.push_back({&move.leavingRows, &move.leavingTops, 0, int(move.leavingRows.size()), folderBottom,
                             folderBottom, folderBottom + shown});
            shift += shown;
            next = move.folderRow + 1;
        }
        bandTop = folderBottom + shown;
    }
    parts.push_back({nullptr, nullptr, next, rowCount, shift, bandTop, std::numeric_limits<double>::infinity()});
    return parts;
}

double ExpansionMotion::shiftOf(int row, const std::vector<double> &tops, qint64 nowMs) const
{
    for (const Part &part : parts(int(tops.size()) - 1, tops, nowMs)) {
        if (!part.isLeaving() && row >= part.first && row < part.end)
            return part.shift;
    }
    return 0;
}

std::optional<double> ExpansionMotion::closingShare(qint64 nowMs) const
{
    std::optional<double> share;
    for (const Move &move : moves_) {
        if (!move.timeline.isOpening())
            share = std::max(share.value_or(0.0), move.timeline.share(nowMs));
    }
    return share;
}
