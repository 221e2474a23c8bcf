/*
 * Keeps a flat vector of rows with their running tops, paints them by hand in a scroll area and
 * turns mouse input over them into signals. New rows pass through replaceRows, which rebuilds the
 * geometry, holds a visible row still on screen and then picks one of three ways to show the
 * change: the root-drag layout, an expansion motion or a repaint of the changed places. Painting
 * and hit testing start from the same tops and add the drag displacement or the motion's shift, so
 * a click meets what was drawn. The drag layout and the motion exclude each other, and starting a
 * drag ends the motion. Scrolling, resizing, showing and new rows end in afterViewChange, which
 * asks for missing children, reports positions and runs the spinners.
 */
#include "browser/tree/views/TreeListView.h"

#include "ui/desktop/CustomDragManager.h"
#include "ui/CardShadow.h"
#include "ui/ScrollToMiddle.h"
#include "upkeep/HideToggleButton.h"
#include "ui/Icon.h"
#include "ui/Palette.h"
#include "settings/UserSettings.h"

#include <QContextMenuEvent>
#include <QEasingCurve>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

constexpr int scrollStep = 20;
constexpr double draggedScale = 1.02;
constexpr double shadowOpacity = 0.35;
constexpr double shadowRadius = 8;
constexpr double shadowOffsetY = 4;

} // namespace

TreeListView::TreeListView(UserSettings &settings, QWidget *parent)
    : QAbstractScrollArea(parent)
    , settings_(settings)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list draws its own position thumb.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    verticalScrollBar()->setSingleStep(scrollStep);
    // This runs even while suppressScrollRepaint_ is set, as that flag is read in scrollContentsBy
    // alone. Listeners and pending loads therefore follow corrections made by code as well as
    // scrolling by the user.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        emit scrollOffsetChanged(scrollOffset());
        afterViewChange();
    });
    spinnerTimer_.setInterval(spinnerFrameMs);
    connect(&spinnerTimer_, &QTimer::timeout, this, [this] { updateSpinners(true); });
    motionTimer_.setInterval(motionFrameMs);
    motionTimer_.setTimerType(Qt::PreciseTimer);
    connect(&motionTimer_, &QTimer::timeout, this, &TreeListView::advanceMotion);
    // A repaint is enough for both settings, because style() reads them afresh at each paint and
    // no row height is recomputed here.
    connect(&settings_, &UserSettings::selectedThemeChanged, viewport(), qOverload<>(&QWidget::update));
    connect(&settings_, &UserSettings::hideFileExtensionsChanged, viewport(), qOverload<>(&QWidget::update));
}

TreeListView::~TreeListView() = default;

// Ignoring the key hands it to the parent widget and skips the scroll area's own handling of arrow
// and page keys.
void TreeListView::keyPressEvent(QKeyEvent *event)
{
    event->ignore();
}

// MARK: Rows and geometry

void TreeListView::setRows(std::vector<TreeRow> rows, QList<QUuid> pendingLoads)
{
    // Each folder's need comes into view with its own row; a folder without a row (a skipped
    // root waiting for its contents) with the list.
    QHash<QUuid, int> folderRows;
    // The lookup is built only when something is waiting, so a list without pending loads skips
    // the pass over its rows.
    if (!pendingLoads.isEmpty()) {
        for (int i = 0; i < int(rows.size()); ++i) {
            if (rows[size_t(i)].kind == TreeRow::Kind::Node)
                folderRows.insert(rows[size_t(i)].node.id, i);
        }
    }
    std::vector<TreeRows::PendingLoad> loads;
    // A folder without a row gets index -1, which requestPendingLoads treats as in view whatever
    // the scroll position.
    for (const QUuid &id : pendingLoads)
        loads.push_back({id, folderRows.value(id, -1)});
    replaceRows(std::move(rows), std::move(loads));
}

void TreeListView::setRows(TreeRows rows)
{
    replaceRows(std::move(rows.rows), std::move(rows.pendingLoads));
}

// The order matters here: the rows on screen are noted from the old geometry, the new geometry is
// built, the scroll position is corrected by the anchor's shift, and only then is the drag, motion
// or repaint chosen from the final offset.
void TreeListView::replaceRows(std::vector<TreeRow> rows, std::vector<TreeRows::PendingLoad> pendingLoads)
{
    const double oldOffset = scrollOffset();
    const double visibleHeight = viewport()->height();

    // The first visible row still in the new list keeps its place on screen: the rows on
    // screen now, in order, with their tops, looked up in the new list once it is in place.
    std::vector<std::pair<QUuid, double>> shown;
    {
        // The minimum height of 1 lets a viewport that has no height yet still find the row at its
        // offset as an anchor.
        const auto [first, end] = naturalRangeIn(oldOffset, oldOffset + std::max(visibleHeight, 1.0));
        for (int i = first; i < end; ++i) {
            const TreeRow &old = rows_[size_t(i)];
            if (old.kind == TreeRow::Kind::Node)
                shown.emplace_back(old.node.id, tops_[size_t(i)]);
        }
    }

    // The old rows and tops are kept until the end, since the motion and changedRegion both
    // compare them with the new ones.
    std::vector<TreeRow> oldRows = std::move(rows_);
    std::vector<double> oldTops = std::move(tops_);
    rows_ = std::move(rows);
    rebuildGeometry();
    std::optional<double> anchorShift;
    // Mostly the first row on screen stays: found by one pass over the new rows, without the
    // index of every row (from the end, as the index keeps the last row of a node).
    std::optional<size_t> firstShownRow;
    if (!shown.empty()) {
        for (size_t i = rows_.size(); i-- > 0;) {
            if (rows_[i].kind == TreeRow::Kind::Node && rows_[i].node.id == shown.front().first) {
                firstShownRow = i;
                break;
            }
        }
    }
    if (firstShownRow) {
        // The shift is how far the anchor moved within the content. If its top goes from 400 to
        // 520, the shift is 120 and an offset of 450 becomes 570, so the row is still drawn 50
        // pixels above the upper edge.
        anchorShift = tops_[*firstShownRow] - shown.front().second;
    } else {
        // The first row is gone, so the next one on screen that survived becomes the anchor. If
        // none did, the shift stays 0 and the offset is kept.
        for (const auto &[id, oldTop] : shown) {
            if (const int row = rowOfNode(id); row >= 0) {
                anchorShift = tops_[size_t(row)] - oldTop;
                break;
            }
        }
    }

    // Requests for folders that are no longer pending are forgotten, so a folder that needs its
    // children again later is asked for again. Both this set and pendingLoads_ must be current
    // before the scroll bar is touched below, because a changed value runs requestPendingLoads at
    // once.
    if (!pendingLoads_.empty() || !pendingLoads.empty()) {
        QSet<QUuid> stillRequested;
        for (const TreeRows::PendingLoad &load : pendingLoads) {
            if (requestedLoads_.contains(load.folderId))
                stillRequested.insert(load.folderId);
        }
        requestedLoads_ = stillRequested;
    }
    pendingLoads_ = std::move(pendingLoads);

    const double shift = anchorShift.value_or(0.0);
    // Without this flag scrollContentsBy would move the old pixels along and pass the correction
    // to motion_ as if the list had been scrolled.
    suppressScrollRepaint_ = true;
    updateScrollRange();
    QScrollBar *bar = verticalScrollBar();
    // A running scroll animation holds absolute offsets. Moving its start and end by the same
    // shift keeps it heading for the same content.
    if (scrollAnimation_ && scrollAnimation_->state() == QAbstractAnimation::Running && shift != 0) {
        scrollAnimation_->setStartValue(scrollAnimation_->startValue().toInt() + int(std::lround(shift)));
        scrollAnimation_->setEndValue(scrollAnimation_->endValue().toInt() + int(std::lround(shift)));
    }
    // The bar clamps the value to its range, so near the end of a shortened list the anchor can
    // still move. followMotion gets the unclamped offset below to detect just that.
    bar->setValue(int(std::lround(oldOffset + shift)));
    suppressScrollRepaint_ = false;

    // Block indices belong to the old list, so the drag is set up again from the root's id. The
    // arguments are passed by value, which matters because setRootDrag resets reorder_ before
    // using them.
    if (draggingRootId_)
        setRootDrag(draggingRootId_, reorder_.targetIndex, reorder_.dragOffsetY);
    if (!isDragLayoutActive())
        followMotion(oldRows, oldTops, oldOffset + shift);
    // A drag or a motion can draw rows away from their natural tops, where a comparison by
    // position says nothing, so the whole viewport is repainted.
    if (isDragLayoutActive() || motion_.isRunning()) {
        lastInvalidated_ = QRegion(viewport()->rect());
    } else {
        lastInvalidated_ = changedRegion(oldRows, oldTops, oldOffset);
    }
    if (!lastInvalidated_.isEmpty())
        viewport()->update(lastInvalidated_);
    afterViewChange();
}

// tops_ has one entry more than there are rows: rows 30 and 20 high give 0, 30, 50. The height of
// row i is tops_[i + 1] - tops_[i], and the last entry is the height of all rows.
void TreeListView::rebuildGeometry()
{
    tops_.assign(rows_.size() + 1, 0.0);
    nodeRows_.clear();
    // The id index is only marked as outdated here; rowOfNode builds it at the first lookup.
    nodeRowsMade_ = false;
    reorderableRoots_.clear();
    for (size_t i = 0; i < rows_.size(); ++i) {
        const TreeRow &row = rows_[i];
        tops_[i + 1] = tops_[i] + TreeRowGeometry::height(row);
        if (row.kind == TreeRow::Kind::Node && row.isReorderable && row.isRoot())
            reorderableRoots_.push_back(int(i));
    }
    rebuildBlocks();
}

// Returns -1 for an id without a row. If a node has several rows the last one wins, since a later
// insert replaces an earlier one; the backward search in replaceRows relies on the same rule.
int TreeListView::rowOfNode(const QUuid &nodeId) const
{
    if (!nodeRowsMade_) {
        nodeRowsMade_ = true;
        nodeRows_.reserve(int(rows_.size()));
        for (size_t i = 0; i < rows_.size(); ++i) {
            if (rows_[i].kind == TreeRow::Kind::Node)
                nodeRows_.insert(rows_[i].node.id, int(i));
        }
    }
    return nodeRows_.value(nodeId, -1);
}

void TreeListView::rebuildBlocks()
{
    blocks_.clear();
    blockOfRow_.assign(rows_.size(), 0);
    for (int i = 0; i < int(rows_.size()); ++i) {
        const TreeRow &row = rows_[size_t(i)];
        // A root row opens a block; every other row joins the block of the root it descends from.
        const bool opens = blocks_.empty() || row.isRoot() || row.rootId != blocks_.back().rootId;
        if (opens)
            blocks_.push_back({i, i, row.rootId});
        // A block covers the half-open range from first to end. Rows root A, child of A, root B
        // give the blocks 0 to 2 and 2 to 3, and blockOfRow_ holds 0, 0, 1.
        blocks_.back().end = i + 1;
        blockOfRow_[size_t(i)] = int(blocks_.size()) - 1;
    }
}

void TreeListView::updateScrollRange()
{
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(std::max(viewport()->height(), 1));
    int maximum = naturalScrollMaximum();
    // While a closing motion brings the scroll position back, the range stays long enough for the
    // offset it started from; otherwise the bar would clamp the value and the list would jump.
    if (scrollFollowFrom_)
        maximum = std::max(maximum, int(std::ceil(*scrollFollowFrom_)));
    bar->setRange(0, maximum);
}

// The content height is rounded up so that a last fraction of a pixel can still be scrolled into
// view.
int TreeListView::naturalScrollMaximum() const
{
    return std::max(0, int(std::ceil(contentHeight())) - viewport()->height());
}

double TreeListView::contentHeight() const
{
    if (rows_.empty())
        return 0;
    // The space added below the last row belongs to no row, so rowIndexAt gives -1 there and a
    // click counts as one on the background.
    return tops_.back() + TreeRowGeometry::bottomInset + TreeRowGeometry::tapAreaHeight;
}

double TreeListView::scrollOffset() const
{
    return verticalScrollBar()->value();
}

void TreeListView::setScrollOffset(double offset)
{
    verticalScrollBar()->setValue(int(std::lround(offset)));
}

double TreeListView::rowTop(int index) const
{
    return tops_[size_t(index)];
}

int TreeListView::blockOf(int index) const
{
    return blockOfRow_[size_t(index)];
}

// Tells how far the drag layout moves a row from its natural top; all rows of a block move
// together. The size check covers the moments when blockTops_ is empty or belongs to an earlier
// set of blocks, as a scroll bar change during setRootDrag or replaceRows can ask for rectangles
// just then.
double TreeListView::displacement(int index) const
{
    if (!isDragLayoutActive() || blockTops_.size() != blocks_.size())
        return 0;
    const int block = blockOf(index);
    return blockTops_[size_t(block)] - tops_[size_t(blocks_[size_t(block)].first)];
}

// Finds the rows touching the span from top to bottom as a half-open range, in content coordinates
// without drag or motion. With tops 0, 30, 50 the span 30 to 40 gives {1, 2}, and a span starting
// at 50 gives the empty range {2, 2}.
std::pair<int, int> TreeListView::naturalRangeIn(double top, double bottom) const
{
    const int count = int(rows_.size());
    if (count == 0 || tops_.size() != size_t(count) + 1)
        return {0, 0};
    const auto rowsEnd = tops_.begin() + count; // the tops of rows 0 .. count - 1
    int first = int(std::upper_bound(tops_.begin(), rowsEnd, top) - tops_.begin()) - 1;
    // A top above the content puts the search before row 0, so it is brought back to the first
    // row.
    first = std::max(first, 0);
    // This can hold for the last row only, because the search has already placed the next top of
    // any earlier row beyond the given one. It means that the span starts below the content.
    if (tops_[size_t(first) + 1] <= top)
        ++first;
    const int end = int(std::lower_bound(tops_.begin(), rowsEnd, bottom) - tops_.begin());
    // The end is never less than the start, so callers can loop over the result without checking
    // it.
    return {std::min(first, count), std::max(std::min(end, count), std::min(first, count))};
}

double TreeListView::rowWidth() const
{
    return std::max(0, viewport()->width() - 2 * TreeRowGeometry::listInset);
}

// The index must be valid. The motion's shift is taken at frameMs_, the instant last shown, and
// not at the current time, so the rectangle agrees with the frame on screen.
QRectF TreeListView::rowRectInViewport(int index) const
{
    double top = rowTop(index) + displacement(index) - scrollOffset();
    if (motion_.isRunning())
        top += motion_.shiftOf(index, tops_, frameMs_);
    return {double(TreeRowGeometry::listInset), top, rowWidth(), tops_[size_t(index) + 1] - tops_[size_t(index)]};
}

std::optional<QRectF> TreeListView::rowRectAt(int index) const
{
    if (index < 0 || index >= int(rows_.size()))
        return std::nullopt;
    return rowRectInViewport(index);
}

std::optional<QRectF> TreeListView::rowRect(const QUuid &nodeId) const
{
    const int row = rowOfNode(nodeId);
    if (row < 0)
        return std::nullopt;
    return rowRectInViewport(row);
}

// Returns -1 for a point over no row and also over rows that are sliding away; isOverLeavingRows
// tells these two cases apart.
int TreeListView::rowIndexAt(const QPointF &point) const
{
    // The side margins beside a row belong to the row.
    if (point.x() < 0 || point.x() >= viewport()->width())
        return -1;
    // Dragged blocks no longer stand in the order of tops_, so the binary search does not apply
    // and the displaced rectangles are tested one by one.
    if (isDragLayoutActive()) {
        for (int i = int(rows_.size()) - 1; i >= 0; --i) {
            const QRectF rect = rowRectInViewport(i);
            if (point.y() >= rect.top() && point.y() < rect.bottom())
                return i;
        }
        return -1;
    }
    const double y = point.y() + scrollOffset();
    if (motion_.isRunning()) {
        for (const ExpansionMotion::Part &part : motion_.parts(int(rows_.size()), tops_, frameMs_)) {
            if (y < part.bandTop || y >= part.bandBottom)
                continue;
            if (part.isLeaving())
                return -1;
            // Subtracting the shift leads back to the natural tops: with a shift of -40 a point at
            // 300 is looked up at 340. The tiny span stands for a single point. The check against
            // the part's rows rejects neighbours that are not drawn in this band.
            const auto [first, end] = naturalRangeIn(y - part.shift, y - part.shift + 0.001);
            return first < end && first >= part.first && first < part.end ? first : -1;
        }
        return -1;
    }
    const auto [first, end] = naturalRangeIn(y, y + 0.001);
    return first < end ? first : -1;
}

bool TreeListView::isOverLeavingRows(const QPointF &point) const
{
    if (!motion_.isRunning())
        return false;
    const double y = point.y() + scrollOffset();
    for (const ExpansionMotion::Part &part : motion_.parts(int(rows_.size()), tops_, frameMs_)) {
        if (part.isLeaving() && y >= part.bandTop && y < part.bandBottom)
            return true;
    }
    return false;
}

// Beside a row, in the side margins, a node row counts as its plain Row part, so controls are hit
// only inside the row itself.
TreeRowGeometry::Part TreeListView::partAt(const QPointF &point) const
{
    const int index = rowIndexAt(point);
    if (index < 0)
        return TreeRowGeometry::Part::None;
    const TreeRow &row = rows_[size_t(index)];
    const QRectF rect = rowRectInViewport(index);
    if (point.x() < rect.left() || point.x() >= rect.right())
        return row.kind == TreeRow::Kind::Node ? TreeRowGeometry::Part::Row : TreeRowGeometry::Part::None;
    return TreeRowGeometry::hitTest(row, rect, point, indexProgress_.canCancel);
}

// Both lists are compared by place on screen, not by id, because what matters is whether the
// pixels already there are right. The old ones still stand as drawn at oldOffset, since the scroll
// correction moved no pixels.
QRegion TreeListView::changedRegion(const std::vector<TreeRow> &oldRows, const std::vector<double> &oldTops,
                                    double oldOffset) const
{
    // A row is unchanged when the old list drew an equal row at the same place on screen.
    const double newOffset = scrollOffset();
    const double visibleHeight = viewport()->height();
    const int oldCount = int(oldRows.size());
    auto oldRowAt = [&](double contentTop) -> int {
        if (oldCount == 0)
            return -1;
        const auto rowsEnd = oldTops.begin() + oldCount;
        // Tops are doubles, so a difference of up to 0.25 counts as equal. For a wanted top of
        // 100.1 the search starts at 99.85, finds an old top of 100 and accepts it.
        const auto found = std::lower_bound(oldTops.begin(), rowsEnd, contentTop - 0.25);
        if (found == rowsEnd || std::abs(*found - contentTop) > 0.25)
            return -1;
        return int(found - oldTops.begin());
    };
    const QRect viewRect = viewport()->rect();
    QRegion region;
    QRegion unchanged;
    const auto [first, end] = naturalRangeIn(newOffset, newOffset + visibleHeight);
    for (int i = first; i < end; ++i) {
        const QRectF rect = rowRectInViewport(i);
        // A screen position plus the old offset is the place in the old content: a row now drawn
        // at 80 with an old offset of 300 is compared with the old row whose top is 380.
        const int old = oldRowAt(rect.top() + oldOffset);
        const bool same = old >= 0 && oldTops[size_t(old) + 1] - oldTops[size_t(old)] == rect.height()
            && oldRows[size_t(old)] == rows_[size_t(i)];
        (same ? unchanged : region) += rect.toAlignedRect() & viewRect;
    }
    // Whatever the old list drew elsewhere on screen goes too.
    if (oldCount > 0) {
        const auto rowsEnd = oldTops.begin() + oldCount;
        const int oldFirst =
            std::max(0, int(std::upper_bound(oldTops.begin(), rowsEnd, oldOffset) - oldTops.begin()) - 1);
        const int oldEnd = int(std::lower_bound(oldTops.begin(), rowsEnd, oldOffset + visibleHeight) - oldTops.begin());
        for (int i = oldFirst; i < oldEnd; ++i) {
            const QRectF rect(TreeRowGeometry::listInset, oldTops[size_t(i)] - oldOffset, rowWidth(),
                              oldTops[size_t(i) + 1] - oldTops[size_t(i)]);
            region += rect.toAlignedRect() & viewRect;
        }
    }
    // The second loop added all old rows on screen, including those that stayed the same, so the
    // unchanged places are taken out at the end.
    return region - unchanged;
}

// MARK: Root drag

void TreeListView::setRootDrag(std::optional<QUuid> draggingRootId, std::optional<int> targetIndex, double offsetY)
{
    // The earlier state is remembered so that the end of a drag also triggers a repaint, when the
    // layout is no longer active.
    const bool wasActive = isDragLayoutActive();
    draggingRootId_ = draggingRootId;
    reorder_ = {};
    if (draggingRootId) {
        for (size_t b = 0; b < blocks_.size(); ++b) {
            const Block &block = blocks_[b];
            // A block can also open with a row that is not a root, and such a block cannot be
            // dragged. If the id matches no root block, draggingIndex stays unset.
            if (block.rootId == *draggingRootId && rows_[size_t(block.first)].isRoot()) {
                reorder_.draggingIndex = int(b);
                break;
            }
        }
        reorder_.targetIndex = targetIndex;
        reorder_.dragOffsetY = offsetY;
    }
    blockTops_.clear();
    if (isDragLayoutActive()) {
        // The motion shifts rows by their natural tops, which the drag layout replaces, so it is
        // ended before the block tops are computed.
        endMotion();
        std::vector<double> heights;
        heights.reserve(blocks_.size());
        for (const Block &block : blocks_)
            heights.push_back(tops_[size_t(block.end)] - tops_[size_t(block.first)]);
        // The result holds one top for each block in the order of blocks_, not in the order in
        // which they appear on screen.
        blockTops_ = reorder_.tops(heights);
    }
    if (wasActive || isDragLayoutActive()) {
        viewport()->update();
        afterViewChange();
    }
}

// MARK: Other inputs

void TreeListView::setIndexProgress(const TreeIndexProgress &progress)
{
    if (progress == indexProgress_)
        return;
    indexProgress_ = progress;
    // Progress changes no row height, so repainting the progress rows is enough and the geometry
    // stays as it is.
    for (int i = 0; i < int(rows_.size()); ++i) {
        if (rows_[size_t(i)].kind == TreeRow::Kind::IndexProgress)
            viewport()->update(rowRectInViewport(i).toAlignedRect());
    }
}

void TreeListView::setDragUrlsProvider(std::function<QList<QUrl>(const QUuid &)> provider)
{
    dragUrls_ = std::move(provider);
}

void TreeListView::scrollToRow(const QUuid &nodeId)
{
    const int index = rowOfNode(nodeId);
    if (index < 0)
        return;
    // The target is the middle of the row at its natural place. The animation handed over here is
    // the one replaceRows shifts when rows are replaced during the scroll.
    ScrollToMiddle::scroll(*this, scrollAnimation_, (tops_[size_t(index)] + tops_[size_t(index) + 1]) / 2, scrollToRowMs);
}

TreeRowStyle TreeListView::style() const
{
    TreeRowStyle style;
    style.themeColor = Palette::themeColor(settings_);
    style.hideFileExtensions = settings_.hideFileExtensions();
    style.spinnerPhase = spinnerPhase_;
    style.indexProgress = indexProgress_;
    return style;
}

// MARK: Following the view

void TreeListView::afterViewChange()
{
    // Running this again without a change sends nothing twice: loads and positions are compared
    // with what was sent before, and the spinners keep their phase because advance is false.
    requestPendingLoads();
    reportGeometry();
    updateSpinners(false);
}

void TreeListView::requestPendingLoads()
{
    // A hidden list asks for nothing; showEvent comes back here once it is visible.
    if (pendingLoads_.empty() || !isVisible())
        return;
    const QRectF visible = viewport()->rect();
    const int count = int(rows_.size());
    QList<QUuid> toLoad;
    QSet<QUuid> inView;
    for (const TreeRows::PendingLoad &load : pendingLoads_) {
        bool shown = true;
        if (load.rowIndex >= 0 && load.rowIndex < count) {
            // Reaching the row's bottom edge is enough: the child list starts right below it.
            shown = rowRectInViewport(load.rowIndex).adjusted(0, 0, 0, 1).intersects(visible);
        } else if (load.rowIndex >= count && count > 0) {
            // An index past the last row stands for the end of the list, which is reached once the
            // bottom of the rows lies in the viewport, with one pixel to spare. In a view 600
            // high, rows ending at 1000 count from an offset of 399 on.
            const double end = tops_.back() - scrollOffset();
            shown = end >= visible.top() && end <= visible.bottom() + 1;
        }
        if (!shown)
            continue;
        inView.insert(load.folderId);
        // The second check keeps a folder that is pending twice from being asked for twice in one
        // pass.
        if (!requestedLoads_.contains(load.folderId) && !toLoad.contains(load.folderId))
            toLoad.append(load.folderId);
    }
    // A folder out of view is asked for again when it comes back.
    requestedLoads_ &= inView;
    // The requests are recorded before the signals go out. A listener that answers at once with
    // new rows re-enters this method and must find them already marked.
    requestedLoads_ += QSet<QUuid>(toLoad.begin(), toLoad.end());
    for (const QUuid &id : toLoad)
        emit loadChildrenRequested(id);
}

void TreeListView::reportGeometry()
{
    QWidget *top = window();
    QHash<QUuid, double> midYs;
    for (int index : reorderableRoots_) {
        const QRectF rect = rowRectInViewport(index);
        // The middles are given in window coordinates, so they change when the list moves within
        // its window even though no row does; moveEvent reports them for that reason.
        midYs.insert(rows_[size_t(index)].node.id, viewport()->mapTo(top, QPointF(0, rect.center().y())).y());
    }
    if (midYs != lastMidYs_) {
        lastMidYs_ = midYs;
        emit rootMidYsChanged(midYs);
    }

    std::optional<QRectF> target;
    for (int i = 0; i < int(rows_.size()); ++i) {
        // The first marked row counts. When no row is marked any more, the empty value is reported
        // once as a change.
        if (rows_[size_t(i)].isScrollTarget) {
            target = rowRectInViewport(i);
            break;
        }
    }
    if (target != lastTargetFrame_) {
        lastTargetFrame_ = target;
        emit scrollTargetFrameChanged(target);
    }
}

void TreeListView::updateSpinners(bool advance)
{
    const double offset = scrollOffset();
    const auto [first, end] = naturalRangeIn(offset, offset + viewport()->height());
    QRegion spinners;
    for (int i = first; i < end; ++i) {
        const TreeRow &row = rows_[size_t(i)];
        if (row.accessory == TreeRow::Accessory::Spinner)
            spinners += TreeRowGeometry::accessoryRect(row, rowRectInViewport(i)).toAlignedRect();
    }
    // The timer stops as soon as no spinner is on screen, so an idle list causes no wakeups. The
    // next afterViewChange starts it again when needed.
    if (spinners.isEmpty() || !isVisible()) {
        spinnerTimer_.stop();
        return;
    }
    if (!spinnerTimer_.isActive())
        spinnerTimer_.start();
    if (advance) {
        // One phase is shared by all rows, so the spinners turn in step, and one that scrolls into
        // view joins at the current phase.
        ++spinnerPhase_;
        viewport()->update(spinners);
    }
}

// MARK: Painting

void TreeListView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QRectF clip = event->rect();
    const TreeRowStyle rowStyle = style();
    // Counts the rows drawn by the latest paint only.
    rowsPainted_ = 0;
    if (rows_.empty())
        return;

    if (motion_.isRunning() && !isDragLayoutActive()) {
        paintMoving(painter, clip, rowStyle);
        return;
    }
    // The rows stand on the list's own background.
    const double offset = scrollOffset();
    const QRectF block(TreeRowGeometry::listInset, -offset, rowWidth(), tops_.back());
    painter.fillRect(block & clip, Palette::grey22);

    if (!isDragLayoutActive()) {
        paintBlockRows(painter, 0, int(rows_.size()), 0, clip, rowStyle);
        return;
    }
    const int dragged = *reorder_.draggingIndex;
    // The dragged block is left out here and painted last, so that it and its shadow lie above the
    // others.
    for (int b = 0; b < int(blocks_.size()); ++b) {
        if (b == dragged)
            continue;
        const Block &other = blocks_[size_t(b)];
        paintBlockRows(painter, other.first, other.end, blockTops_[size_t(b)] - tops_[size_t(other.first)], clip,
                       rowStyle);
    }
    paintDraggedBlock(painter, dragged, rowStyle);
}

void TreeListView::paintBlockRows(QPainter &painter, int firstRow, int endRow, double shift, const QRectF &clip,
                                  const TreeRowStyle &rowStyle)
{
    const double offset = scrollOffset();
    // The clip is in viewport coordinates and is turned back into natural ones. A clip of 0 to 600
    // at offset 200 with a shift of 60 looks for rows between 140 and 740.
    auto [first, end] = naturalRangeIn(clip.top() + offset - shift, clip.bottom() + offset - shift);
    first = std::max(first, firstRow);
    end = std::min(end, endRow);
    for (int i = first; i < end; ++i) {
        const QRectF rect(TreeRowGeometry::listInset, tops_[size_t(i)] + shift - offset, rowWidth(),
                          tops_[size_t(i) + 1] - tops_[size_t(i)]);
        TreeRowPainter::paint(painter, rows_[size_t(i)], rect, rowStyle);
        ++rowsPainted_;
    }
}

void TreeListView::paintDraggedBlock(QPainter &painter, int blockIndex, const TreeRowStyle &rowStyle)
{
    const Block &block = blocks_[size_t(blockIndex)];
    const double offset = scrollOffset();
    const double shift = blockTops_[size_t(blockIndex)] - tops_[size_t(block.first)];
    const QRectF whole(TreeRowGeometry::listInset, tops_[size_t(block.first)] + shift - offset, rowWidth(),
                       tops_[size_t(block.end)] - tops_[size_t(block.first)]);
    // Only the part near the visible area is drawn, so a long open root stays cheap.
    const int reach = CardShadow::reach(shadowRadius);
    // The area reaches beyond the viewport by the shadow's extent, so a block just outside still
    // casts its shadow into view. The upper side gets the vertical offset as well, because the
    // shadow is drawn that much lower than the block.
    const QRectF around = QRectF(viewport()->rect()).adjusted(0, -reach - shadowOffsetY, 0, reach);
    const QRectF shown = whole & around;
    if (shown.isEmpty())
        return;

    painter.save();
    // Scaling around the centre of the whole block, not of the part shown, keeps the enlargement
    // steady while the visible part changes. At 1.02 a row 500 wide grows by 5 pixels on each
    // side.
    painter.translate(whole.center());
    painter.scale(draggedScale, draggedScale);
    painter.translate(-whole.center());
    const QSize shadowSize = shown.size().toSize();
    const qreal ratio = devicePixelRatioF();
    // The shadow is rendered again only when the shown size or the pixel ratio changes, so
    // dragging a block that stays fully in view reuses the image. The image is larger than the
    // block by reach on each side, which both this comparison and the drawing position take into
    // account.
    if (shadow_.isNull() || shadow_.deviceIndependentSize().toSize() != shadowSize + QSize(2 * reach, 2 * reach)
        || shadow_.devicePixelRatio() != ratio) {
        QColor color(Qt::black);
        color.setAlphaF(float(shadowOpacity));
        shadow_ = CardShadow::render(shadowSize, 0, color, shadowRadius, ratio);
        shadow_.setDevicePixelRatio(ratio);
    }
    painter.drawImage(shown.topLeft() - QPointF(reach, reach) + QPointF(0, shadowOffsetY), shadow_);
    painter.fillRect(shown, Palette::grey22);
    paintBlockRows(painter, block.first, block.end, shift, shown.translated(0, 0), rowStyle);
    painter.restore();
}

// MARK: Motion

void TreeListView::animateExpansion(const QUuid &folderId)
{
    // No timer starts here. The motion gets going in followMotion, when the rows are next
    // replaced, so the request has to come before the new rows.
    motion_.request(folderId);
}

void TreeListView::setCoveredBottom(int height)
{
    // The covered height is taken off the viewport in followMotion, so the motion reckons with the
    // part of the list that can be seen.
    coveredBottom_ = std::max(0, height);
}

void TreeListView::setMotionClock(std::function<qint64()> clock)
{
    motionClock_ = std::move(clock);
}

qint64 TreeListView::motionNow() const
{
    // A clock set from outside must count milliseconds like the steady clock below, which does not
    // jump when the system time is changed.
    if (motionClock_)
        return motionClock_();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TreeListView::followMotion(const std::vector<TreeRow> &oldRows, const std::vector<double> &oldTops,
                                double wantedOffset)
{
    const qint64 now = motionNow();
    const double seen = std::max(0, viewport()->height() - coveredBottom_);
    motion_.rowsReplaced({oldRows, oldTops}, {rows_, tops_}, wantedOffset, seen, now);
    // No motion came out of this change, so the timer and a stretched scroll range left by an
    // earlier one are cleared.
    if (!motion_.isRunning()) {
        endMotion();
        return;
    }
    // Rows closing near the end would pull the scroll position back at once: it comes back
    // with them instead, from where the list stood.
    QScrollBar *bar = verticalScrollBar();
    // The bar has already been clamped by now. If the maximum fell to 700 and 900 was wanted, the
    // range is stretched to 900 again and the bar put back there. A return already under way keeps
    // its own starting point.
    if (motion_.closingShare(now) && wantedOffset > bar->maximum() + 0.5 && !scrollFollowFrom_) {
        scrollFollowFrom_ = wantedOffset;
        suppressScrollRepaint_ = true;
        updateScrollRange();
        bar->setValue(int(std::lround(wantedOffset)));
        suppressScrollRepaint_ = false;
    }
    // The first frame is set up at once, so a paint or a click before the first timer tick uses
    // this motion's time and not an older one.
    showInstant(now);
    if (!motionTimer_.isActive())
        motionTimer_.start();
}

void TreeListView::advanceMotion()
{
    if (!motion_.isRunning())
        return;
    const qint64 now = motionNow();
    const bool running = motion_.advance(now);
    showInstant(now);
    viewport()->update();
    if (!running) {
        // The stretched range is given up first, so that the positions reported next are the final
        // ones.
        endMotion();
        afterViewChange();
    }
}

void TreeListView::showInstant(qint64 now)
{
    // Painting and hit testing read this stored time, so both see the same frame until the next
    // one is shown.
    frameMs_ = now;
    if (!scrollFollowFrom_)
        return;
    const std::optional<double> share = motion_.closingShare(now);
    const double to = naturalScrollMaximum();
    if (share && *scrollFollowFrom_ > to) {
        suppressScrollRepaint_ = true;
        // The offset moves between the natural end and the starting point by the remaining share.
        // From 900 down to 700, a share of 1 gives 900, 0.5 gives 800 and 0 gives 700.
        verticalScrollBar()->setValue(int(std::lround(to + (*scrollFollowFrom_ - to) * *share)));
        suppressScrollRepaint_ = false;
    } else {
        // Nothing is left to bring back, or the content is long enough again. The starting point
        // is dropped before the range is updated, since updateScrollRange would otherwise keep the
        // range stretched.
        scrollFollowFrom_.reset();
        updateScrollRange();
    }
}

// Also called when no motion runs; then the scroll range is left alone unless it is still
// stretched.
void TreeListView::endMotion()
{
    motion_.finish();
    motionTimer_.stop();
    if (scrollFollowFrom_) {
        scrollFollowFrom_.reset();
        updateScrollRange();
    }
}

void TreeListView::paintMoving(QPainter &painter, const QRectF &clip, const TreeRowStyle &rowStyle)
{
    const double offset = scrollOffset();
    const std::vector<ExpansionMotion::Part> parts = motion_.parts(int(rows_.size()), tops_, frameMs_);
    // The rows' background ends where the last row is drawn now.
    const double drawnHeight = tops_.back() + parts.back().shift;
    painter.fillRect(QRectF(TreeRowGeometry::listInset, -offset, rowWidth(), drawnHeight) & clip, Palette::grey22);
    for (const ExpansionMotion::Part &part : parts) {
        const double top = std::max(part.bandTop - offset, clip.top());
        const double bottom = std::min(part.bandBottom - offset, clip.bottom());
        if (bottom <= top)
            continue;
        painter.save();
        // Rows that slide are cut off at the edge of their band, so they do not paint over the
        // rows above or below it.
        painter.setClipRect(QRectF(clip.left(), top, clip.width(), bottom - top), Qt::IntersectClip);
        auto paintRow = [&](const TreeRow &row, double rowTop, double rowBottom) {
            const QRectF rect(TreeRowGeometry::listInset, rowTop - offset, rowWidth(), rowBottom - rowTop);
            TreeRowPainter::paint(painter, row, rect, rowStyle);
            ++rowsPainted_;
        };
        if (part.isLeaving()) {
            // Leaving rows are no longer in rows_, so the part brings its own rows and tops, and
            // its indices refer to those.
            const std::vector<double> &tops = *part.leavingTops;
            for (int i = part.first; i < part.end; ++i) {
                const double rowTop = tops[size_t(i)] + part.shift;
                if (rowTop - offset < bottom && tops[size_t(i) + 1] + part.shift - offset > top)
                    paintRow((*part.leavingRows)[size_t(i)], rowTop, tops[size_t(i) + 1] + part.shift);
            }
        } else {
            const auto [first, end] = naturalRangeIn(top + offset - part.shift, bottom + offset - part.shift);
            for (int i = std::max(first, part.first); i < std::min(end, part.end); ++i)
                paintRow(rows_[size_t(i)], tops_[size_t(i)] + part.shift, tops_[size_t(i) + 1] + part.shift);
        }
        painter.restore();
    }
}

// MARK: Events

void TreeListView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The page step and the maximum both depend on the viewport's height.
    updateScrollRange();
    shadow_ = {};
    afterViewChange();
}

void TreeListView::moveEvent(QMoveEvent *event)
{
    QAbstractScrollArea::moveEvent(event);
    reportGeometry();
}

void TreeListView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    // Whoever listens may have heard another list meanwhile: report afresh.
    lastMidYs_.clear();
    // An empty map would equal the report of a list without reorderable roots, and nothing would
    // be sent. The entry under a null id makes the comparison in reportGeometry fail, so the
    // signal goes out.
    lastMidYs_.insert(QUuid(), -1);
    afterViewChange();
}

void TreeListView::scrollContentsBy(int dx, int dy)
{
    if (suppressScrollRepaint_)
        return;
    if (motion_.isRunning()) {
        // Qt gives a negative dy when the offset grows, so the sign is turned to pass the change
        // of the offset. The motion may end over this, which is why its state is checked again.
        motion_.viewScrolled(-dy);
        if (!motion_.isRunning())
            endMotion();
    }
    // Moving the existing pixels works only while all rows scroll as one sheet. In the drag layout
    // and during a motion the viewport is repainted instead.
    if (isDragLayoutActive() || motion_.isRunning())
        viewport()->update();
    else
        viewport()->scroll(dx, dy);
}

void TreeListView::mousePressEvent(QMouseEvent *event)
{
    press_ = {};
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    press_.viewportPos = event->position();
    press_.globalPos = event->globalPosition();
    press_.row = rowIndexAt(event->position());
    // The id is kept beside the index because the rows may be replaced before the release, which
    // leaves the index pointing at another row.
    if (press_.row >= 0)
        press_.nodeId = rows_[size_t(press_.row)].node.id;
    press_.part = partAt(event->position());
    press_.onLeavingRows = press_.row < 0 && isOverLeavingRows(event->position());
    press_.modifiers = event->modifiers();
    event->accept();
}

void TreeListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends the second press of a double click as this event and not as a press. Treating it as
    // one lets the second release count as a click of its own.
    mousePressEvent(event);
}

void TreeListView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || press_.row < 0)
        return;
    // Global positions keep the distance independent of any scrolling or moving of the list under
    // the pointer.
    const QPointF moved = event->globalPosition() - press_.globalPos;
    const double distance = std::hypot(moved.x(), moved.y());
    if (press_.reordering) {
        emit rootDragMoved(press_.nodeId, event->scenePosition().y(), moved.y(), true);
        return;
    }
    // The row is looked up again by its id, as the list may have changed since the press. If the
    // node is gone, later moves stop at the first check.
    press_.row = rowOfNode(press_.nodeId);
    if (press_.row < 0)
        return;
    const TreeRow &row = rows_[size_t(press_.row)];
    // A drag starts only from the plain part of a row, so a press on one of its controls stays a
    // click however far the pointer moves.
    if (press_.draggedOut || press_.part != TreeRowGeometry::Part::Row || row.isInert)
        return;
    if (row.isReorderable && row.isRoot() && row.isFolder() && distance >= reorderDistance) {
        press_.reordering = true;
        emit rootDragMoved(row.node.id, event->scenePosition().y(), moved.y(), true);
    } else if (row.isFile() && distance >= dragOutDistance) {
        // Set before the call, so the coming release is not taken for a click even if no drag gets
        // started.
        press_.draggedOut = true;
        startDragOut(press_.row);
    }
}

void TreeListView::startDragOut(int index)
{
    // The id is copied first because a listener of the signal may replace the rows, after which
    // the index and references into rows_ no longer hold.
    const QUuid id = rows_[size_t(index)].node.id;
    emit dragOutRequested(id);
    if (!dragUrls_ || CustomDragManager::shared().isDragging())
        return;
    CustomDragManager::shared().startDrag(dragUrls_(id), this);
    press_ = {};
}

void TreeListView::mouseReleaseEvent(QMouseEvent *event)
{
    const Press press = press_;
    // The stored press is cleared before any signal goes out, so a listener that brings in new
    // rows or a new press does not meet the old state.
    press_ = {};
    if (event->button() != Qt::LeftButton)
        return;
    if (press.reordering) {
        // The final false marks the end of the drag; the moves before it were sent with true.
        emit rootDragMoved(press.nodeId, event->scenePosition().y(), event->globalPosition().y() - press.globalPos.y(),
                           false);
        return;
    }
    if (press.draggedOut)
        return;
    // A click acts on what was drawn under the pointer at the press, though the rows slide
    // meanwhile; a pointer moved further acts only where it is released on the same spot.
    const QPointF moved = event->globalPosition() - press.globalPos;
    const bool held = std::hypot(moved.x(), moved.y()) < dragOutDistance;
    int index = press.row;
    TreeRowGeometry::Part part = press.part;
    if (held) {
        // The list changed while the button was held, so the pressed node is looked up at its new
        // place. The part from the press is kept.
        if (index >= 0 && (index >= int(rows_.size()) || rows_[size_t(index)].node.id != press.nodeId))
            index = rowOfNode(press.nodeId);
    } else {
        index = rowIndexAt(event->position());
        part = partAt(event->position());
        if (index != press.row || part != press.part)
            return;
    }
    if (index < 0) {
        const bool onLeavingRows = held ? press.onLeavingRows : isOverLeavingRows(event->position());
        // A row that was pressed and has since vanished gives no index either, but that is not a
        // click on the background, and neither is one on rows sliding away.
        if (press.row < 0 && !onLeavingRows)
            emit backgroundClicked();
        return;
    }
    const TreeRow &row = rows_[size_t(index)];
    // Handled before the check for inert rows, so cancelling also works on a row that takes no
    // other clicks.
    if (part == TreeRowGeometry::Part::CancelIndex) {
        emit cancelIndexRequested();
        return;
    }
    if (row.isInert)
        return;
    // The modifier keys held at the release decide, not those at the press.
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    switch (part) {
    case TreeRowGeometry::Part::Row:
        emit nodeTapped(row.node, modifiers.testFlag(Qt::ControlModifier), modifiers.testFlag(Qt::ShiftModifier),
                        modifiers.testFlag(Qt::AltModifier));
        break;
    case TreeRowGeometry::Part::LocateDot:
        emit locateClicked(row.node);
        break;
    case TreeRowGeometry::Part::HideMark:
        emit hideToggleClicked(row.node);
        break;
    case TreeRowGeometry::Part::None:
    case TreeRowGeometry::Part::CancelIndex:
        break;
    }
}

void TreeListView::contextMenuEvent(QContextMenuEvent *event)
{
    const int index = rowIndexAt(event->pos());
    if (index >= 0) {
        const TreeRow &row = rows_[size_t(index)];
        // Over a row without a menu of its own the click still ends here, so the background menu
        // opens only where there is no row.
        if (row.kind == TreeRow::Kind::Node && !row.isInert
            && partAt(event->pos()) != TreeRowGeometry::Part::None)
            emit contextMenuRequested(row.node, event->globalPos());
        return;
    }
    QMenu menu(this);
    QAction *add = menu.addAction(Icon::icon(QStringLiteral("folder.badge.plus"), Palette::greyB9),
                                  QStringLiteral("Add folder"));
    // exec waits until the menu closes and returns null when nothing was chosen, which does not
    // match the action.
    if (menu.exec(event->globalPos()) == add)
        emit addFolderRequested();
}

bool TreeListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int index = rowIndexAt(help->pos());
        QString text;
        if (index >= 0) {
            const TreeRow &row = rows_[size_t(index)];
            const QRectF rect = rowRectInViewport(index);
            // The hide mark is tested before the accessory, so its text wins where the two areas
            // overlap.
            if (row.kind == TreeRow::Kind::Node && row.isHideMode
                && TreeRowGeometry::hideMarkRect(row, rect).contains(help->pos()))
                text = HideToggleButton::helpText(row.isHiddenMarked, row.isSkipMarked, row.isAutoSkipMark);
            else if (row.kind == TreeRow::Kind::Node && TreeRowGeometry::accessoryRect(row, rect).contains(help->pos()))
                text = TreeRowPainter::accessoryToolTip(row);
        }
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport());
        // Tooltip events are fully handled here, even without a text, when any tooltip still
        // showing is hidden.
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}
