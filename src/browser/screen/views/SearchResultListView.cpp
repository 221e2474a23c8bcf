/*
 * Draws search results as rows in a scroll area and turns mouse input into signals. File results
 * are read from list_ row by row on demand, while folder results are first built into folderRows_
 * with their tops in folderTops_; hasFolderRows chooses between the two throughout. New results
 * only set rowsStale_, and the next reader that goes through ensureRows builds the rows again.
 * Painting, hit testing and scrolling share the same row geometry, in content coordinates from
 * which scrollOffset is subtracted. A click is judged on release against what the press recorded
 * in press_.
 */
#include "browser/screen/views/SearchResultListView.h"

#include "browser/screen/views/SearchResultNodeView.h"

#include "browser/screen/BrowserState.h"
#include "browser/screen/ScrollIndicator.h"
#include "browser/screen/SearchResultList.h"
#include "browser/tree/TreeRowsBuilder.h"
#include "settings/UserSettings.h"
#include "ui/AppFont.h"
#include "ui/desktop/CustomDragManager.h"
#include "ui/Palette.h"
#include "ui/ScrollToMiddle.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

constexpr int scrollStep = 24;
constexpr double listInset = TreeRowGeometry::listInset;

} // namespace

SearchResultListView::SearchResultListView(SearchResultList &list, BrowserState &state, UserSettings &settings,
                                           QWidget *parent)
    : QAbstractScrollArea(parent)
    , list_(list)
    , state_(state)
    , settings_(settings)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list draws its own position thumb.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport is left unfilled, so whatever lies behind the list shows beside and below the
    // rows.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(scrollStep);
    // Names, extensions and colours are read when painting: a change of either shows at once.
    connect(&settings_, &UserSettings::selectedThemeChanged, viewport(), qOverload<>(&QWidget::update));
    connect(&settings_, &UserSettings::hideFileExtensionsChanged, viewport(), qOverload<>(&QWidget::update));
    // New results are read at once, so that the rows never stand for the previous results.
    connect(&state_, &BrowserState::searchResultsChanged, this, [this] { rowsStale_ = true; });
}

SearchResultListView::~SearchResultListView() = default;

void SearchResultListView::keyPressEvent(QKeyEvent *event)
{
    // Passes the key on to the parent instead of letting QAbstractScrollArea scroll with it.
    event->ignore();
}

void SearchResultListView::setDragUrlsProvider(std::function<QList<QUrl>(const QUuid &)> provider)
{
    dragUrls_ = std::move(provider);
}

void SearchResultListView::setScrollIndicatorModel(ScrollIndicatorModel *model)
{
    // A null model is ignored and the current one stays in use.
    if (!model || model == model_)
        return;
    model_ = model;
    // The thumb and the button take their model at construction, so they are made anew; the probe
    // can be pointed at another model and is kept.
    delete thumb_;
    delete topButton_;
    if (probe_)
        probe_->setModel(model);
    else
        probe_ = new ScrollViewProbe(viewport(), model);
    // Children of the list, not of its viewport, so that scrolling the rows leaves them put.
    thumb_ = new ScrollPositionThumb(*model, thumbBottomInset, this);
    topButton_ = new ScrollToTopButton(*model, 8, 8, this);
    thumb_->show();
    topButton_->show();
    thumb_->raise();
    topButton_->raise();
}

void SearchResultListView::setBottomSpace(int space)
{
    if (space == bottomSpace_)
        return;
    bottomSpace_ = space;
    // The space counts towards contentHeight, so the scroll range has to follow it.
    updateScrollRange();
    viewport()->update();
}

void SearchResultListView::setEmptyText(const QString &text)
{
    if (text == emptyText_)
        return;
    emptyText_ = text;
    if (list_.isEmpty())
        viewport()->update();
}

void SearchResultListView::refresh()
{
    rowsStale_ = true;
    ensureRows();
    updateScrollRange();
    viewport()->update();
}

void SearchResultListView::ensureRows() const
{
    // Const readers such as rowCount build the rows on demand, hence the cast. A build can
    // therefore emit loadChildrenRequested from within a mere query.
    if (rowsStale_)
        const_cast<SearchResultListView *>(this)->buildFolderRows();
}

void SearchResultListView::buildFolderRows()
{
    // Reset before anything is emitted, so a listener of loadChildrenRequested that reads rows
    // gets the built ones and does not start a second build.
    rowsStale_ = false;
    folderRows_.clear();
    folderTops_.clear();
    // Folder mode lists folders only; a list of files needs no tree.
    if (list_.isEmpty() || !list_.at(0).isDirectory) {
        // Once the list is empty or holds files, the record of requested folders is dropped, so a
        // later folder search may ask for them again.
        requestedLoads_.clear();
        return;
    }
    // The input starts from the live state and has its root nodes replaced by the results, so the
    // tree's own builder lays them out.
    TreeRowsInput input = TreeRowsInput::live(state_);
    input.rootNodes.clear();
    const qsizetype count = list_.size();
    input.rootNodes.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        input.rootNodes.append(list_.at(i));
    input.useFullRendering = true;
    input.isIndexInitializing = false;
    input.draggingRootId.reset();
    TreeRows built = TreeRowsBuilder::build(input);

    // A result that is a root folder of the collection stands at the top level; any other
    // result, and what it holds, one level down.
    QSet<QString> rootPaths;
    QSet<QUuid> rootIds;
    for (const LightweightNode &root : state_.tree().rootNodes()) {
        rootPaths.insert(root.path);
        rootIds.insert(root.id);
    }
    QSet<QUuid> resultRoots;
    for (const LightweightNode &result : std::as_const(input.rootNodes)) {
        // Either match is enough: the same id or the same path as a collection root.
        if (rootIds.contains(result.id) || rootPaths.contains(result.path))
            resultRoots.insert(result.id);
    }
    folderTops_.reserve(built.rows.size() + 1);
    double top = 0;
    for (TreeRow &row : built.rows) {
        if (!resultRoots.contains(row.rootId))
            row.level += 1;
        row.isReorderable = false;
        // Each top is the sum of the heights before it: rows of 24, 24 and 30 px give 0, 24, 48
        // and, after the loop, 78.
        folderTops_.push_back(top);
        top += TreeRowGeometry::height(row);
    }
    // One entry more than there are rows, because rowHeight reads the entry after its row, for the
    // last row too.
    folderTops_.push_back(top);
    folderRows_ = std::move(built.rows);
    // Folders whose contents are drawn but not loaded are asked for once.
    for (const QUuid &id : built.pendingFolderIds()) {
        if (!requestedLoads_.contains(id)) {
            requestedLoads_.insert(id);
            emit loadChildrenRequested(id);
        }
    }
}

int SearchResultListView::rowCount() const
{
    ensureRows();
    return hasFolderRows() ? int(folderRows_.size()) : int(list_.size());
}

TreeRow SearchResultListView::rowAt(int index) const
{
    // The index must lie within 0 and rowCount() - 1; it is not checked here.
    ensureRows();
    if (hasFolderRows())
        return folderRows_[size_t(index)];
    const LightweightNode node = list_.at(index);
    // A file row is made afresh on each call and not stored, so its flags are those of this
    // moment.
    return SearchResultNodeView{node, list_.flags(node)}.treeRow();
}

double SearchResultListView::rowTop(int index) const
{
    // Does not call ensureRows itself; callers get their index from rowCount, rowIndexAt or
    // indexOfNode first, and these do.
    if (hasFolderRows())
        return folderTops_[size_t(index)];
    return double(index) * TreeRowGeometry::fileRowHeight();
}

double SearchResultListView::rowHeight(int index) const
{
    if (hasFolderRows())
        return folderTops_[size_t(index) + 1] - folderTops_[size_t(index)];
    return TreeRowGeometry::fileRowHeight();
}

double SearchResultListView::contentHeight() const
{
    const int count = rowCount();
    // An empty list is as high as its single message line, without the bottom space. Otherwise ten
    // file rows of 24 px and a space of 126 would give 366.
    if (count == 0)
        return emptyStateHeight;
    return rowTop(count - 1) + rowHeight(count - 1) + bottomSpace_;
}

double SearchResultListView::scrollOffset() const
{
    return verticalScrollBar()->value();
}

void SearchResultListView::updateScrollRange()
{
    QScrollBar *bar = verticalScrollBar();
    const int visible = viewport()->height();
    bar->setPageStep(std::max(visible, 1));
    // Rounded up so that the last fraction of a pixel can be reached: content of 500.4 in a
    // viewport of 300 gives a range of 0 to 201. Content that fits gives 0 to 0.
    bar->setRange(0, std::max(0, int(std::ceil(contentHeight())) - visible));
}

QRectF SearchResultListView::rowRectInViewport(int index) const
{
    return {listInset, rowTop(index) - scrollOffset(), std::max(0.0, viewport()->width() - 2 * listInset),
            rowHeight(index)};
}

int SearchResultListView::rowIndexAt(const QPointF &viewportPoint) const
{
    const int count = rowCount();
    // The point comes in viewport coordinates, the tops are in content coordinates; the scroll
    // offset converts one to the other.
    const double y = viewportPoint.y() + scrollOffset();
    if (count == 0 || y < 0 || viewportPoint.x() < listInset || viewportPoint.x() > viewport()->width() - listInset)
        return -1;
    int index = 0;
    if (hasFolderRows()) {
        const auto after = std::upper_bound(folderTops_.cbegin(), folderTops_.cend() - 1, y);
        index = int(after - folderTops_.cbegin()) - 1;
    } else {
        index = int(y / TreeRowGeometry::fileRowHeight());
    }
    return index >= 0 && index < count ? index : -1;
}

int SearchResultListView::indexOfNode(const QUuid &id) const
{
    ensureRows();
    if (!hasFolderRows())
        return int(list_.indexOf(id));
    for (size_t i = 0; i < folderRows_.size(); ++i) {
        // Rows that do not stand for a node are passed over, even if their node field happens to
        // hold a matching id.
        if (folderRows_[i].kind == TreeRow::Kind::Node && folderRows_[i].node.id == id)
            return int(i);
    }
    return -1;
}

std::optional<QRectF> SearchResultListView::rowRect(const QUuid &nodeId) const
{
    const int index = indexOfNode(nodeId);
    if (index < 0)
        return std::nullopt;
    return rowRectInViewport(index);
}

TreeRowGeometry::Part SearchResultListView::partAt(int index, const QPointF &viewportPoint) const
{
    if (index < 0)
        return TreeRowGeometry::Part::None;
    return TreeRowGeometry::hitTest(rowAt(index), rowRectInViewport(index), viewportPoint, false);
}

bool SearchResultListView::scrollToRow(const QUuid &nodeId)
{
    const int index = indexOfNode(nodeId);
    if (index < 0)
        return false;
    // The target handed over is the middle of the row in content coordinates, not its top.
    ScrollToMiddle::scroll(*this, scrollAnimation_, rowTop(index) + rowHeight(index) / 2, scrollToRowMs);
    return true;
}

// MARK: Painting

void SearchResultListView::paintEvent(QPaintEvent *event)
{
    // When the rows are still stale here, the range is set before scrollOffset is read: a shorter
    // list can pull the scroll position back, and the rows must be drawn at the new one.
    if (rowsStale_) {
        ensureRows();
        updateScrollRange();
    }
    QPainter painter(viewport());
    rowsPainted_ = 0;
    const int count = rowCount();
    if (count == 0) {
        paintEmptyState(painter);
        return;
    }
    const QRectF clip = event->rect();
    const double offset = scrollOffset();
    const double columnWidth = std::max(0.0, viewport()->width() - 2 * listInset);
    // Leaves out bottomSpace_, so the grey band ends with the last row and the space below stays
    // unpainted.
    const double rowsBottom = rowTop(count - 1) + rowHeight(count - 1) - offset;
    painter.fillRect(QRectF(listInset, clip.top(), columnWidth, std::max(0.0, std::min(clip.bottom(), rowsBottom) - clip.top())),
                     Palette::grey22);

    TreeRowStyle style;
    style.themeColor = Palette::themeColor(settings_);
    style.hideFileExtensions = settings_.hideFileExtensions();
    // The probe point sits at listInset because anything further left counts as beside the rows
    // and gives -1. A -1 is turned into row 0, and the checks in the loop then sort out what lies
    // outside the clip.
    for (int index = std::max(0, rowIndexAt(QPointF(listInset, clip.top()))); index < count; ++index) {
        const QRectF rect = rowRectInViewport(index);
        if (rect.top() > clip.bottom())
            break;
        if (rect.bottom() < clip.top())
            continue;
        TreeRowPainter::paint(painter, rowAt(index), rect, style);
        ++rowsPainted_;
    }
}

void SearchResultListView::paintEmptyState(QPainter &painter)
{
    const QRectF line(listInset + emptyStateInset, -scrollOffset(),
                      std::max(0.0, viewport()->width() - 2 * (listInset + emptyStateInset)), emptyStateHeight);
    painter.setFont(AppFont::regular12());
    painter.setPen(Palette::grey66);
    const QString shown = QFontMetricsF(painter.font()).elidedText(emptyText_, Qt::ElideRight, line.width());
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

// The horizontal bar is never given a range here, so the first argument is not used.
void SearchResultListView::scrollContentsBy(int, int dy)
{
    // The rows only move: what is already painted is moved, and the strip that comes into view
    // is painted.
    viewport()->scroll(0, dy);
}

void SearchResultListView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

// MARK: Input

void SearchResultListView::mousePressEvent(QMouseEvent *event)
{
    // Every press starts from a blank record, also one with another button, so that nothing of an
    // earlier press reaches the next release.
    press_ = {};
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    press_.row = rowIndexAt(event->position());
    // The id is kept beside the index because the results may change before the button is
    // released, leaving another node at the same index.
    if (press_.row >= 0)
        press_.nodeId = rowAt(press_.row).node.id;
    press_.part = partAt(press_.row, event->position());
    press_.globalPos = event->globalPosition();
    press_.modifiers = event->modifiers();
    event->accept();
}

void SearchResultListView::mouseMoveEvent(QMouseEvent *event)
{
    // Only a press on the row's body can become a drag, and draggedOut limits it to one drag per
    // press.
    if (!(event->buttons() & Qt::LeftButton) || press_.row < 0 || press_.draggedOut
        || press_.part != TreeRowGeometry::Part::Row)
        return;
    const QPointF moved = event->globalPosition() - press_.globalPos;
    // The straight distance counts: 3 px across and 4 down make 5 and pass, 3 and 3 make about 4.2
    // and remain a click.
    if (std::hypot(moved.x(), moved.y()) < dragOutDistance)
        return;
    // Looked up by id, since the row may have moved since the press.
    const int index = indexOfNode(press_.nodeId);
    // A folder row never starts a drag.
    if (index < 0 || !rowAt(index).isFile())
        return;
    // Set before the drag starts, so that moves arriving meanwhile start no second drag and the
    // release is not taken for a click.
    press_.draggedOut = true;
    const QUuid id = press_.nodeId;
    const QList<QUrl> urls = dragUrls_ ? dragUrls_(id) : QList<QUrl>();
    CustomDragManager::shared().startDrag(urls, this);
}

void SearchResultListView::mouseReleaseEvent(QMouseEvent *event)
{
    // Copied and cleared first: whatever the signals below set off finds no press in progress.
    const Press press = press_;
    press_ = {};
    if (event->button() != Qt::LeftButton || press.draggedOut || press.row < 0)
        return;
    const int index = rowIndexAt(event->position());
    // A click counts only if it ends on the row and the part where it began; sliding from the
    // locate dot to the row's body does nothing.
    if (index != press.row || partAt(index, event->position()) != press.part)
        return;
    const TreeRow row = rowAt(index);
    // The index may match while the results underneath have changed; the id then differs and the
    // click is dropped.
    if (row.kind != TreeRow::Kind::Node || row.node.id != press.nodeId)
        return;
    // The modifiers are those held at the press, so a key let go before the button still counts.
    const bool ctrl = press.modifiers.testFlag(Qt::ControlModifier);
    const bool shift = press.modifiers.testFlag(Qt::ShiftModifier);
    switch (press.part) {
    case TreeRowGeometry::Part::LocateDot:
        if (row.isFile())
            emit revealRequested(row.node);
        else
            emit folderLocateClicked(row.node);
        break;
    case TreeRowGeometry::Part::HideMark:
        emit hideToggleClicked(row.node);
        break;
    case TreeRowGeometry::Part::Row:
        // Only a file at level 0 is reported as fileTapped. A file drawn deeper goes out through
        // folderTapped like the folders, and that signal also carries Alt.
        if (row.isFile() && row.level == 0)
            emit fileTapped(row.node, ctrl, shift);
        else
            emit folderTapped(row.node, ctrl, shift, press.modifiers.testFlag(Qt::AltModifier));
        break;
    case TreeRowGeometry::Part::None:
    case TreeRowGeometry::Part::CancelIndex:
        break;
    }
}

void SearchResultListView::contextMenuEvent(QContextMenuEvent *event)
{
    const int index = rowIndexAt(viewport()->mapFrom(this, event->pos()));
    if (index < 0)
        return;
    const TreeRow row = rowAt(index);
    // Rows that stand for no node have no menu.
    if (row.kind == TreeRow::Kind::Node)
        emit contextMenuRequested(row.node, event->globalPos());
}

bool SearchResultListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int index = rowIndexAt(help->pos());
        QString tip;
        // Off the rows the index is -1, for which partAt gives None; the tip then stays empty and
        // one still showing is hidden.
        if (partAt(index, help->pos()) == TreeRowGeometry::Part::LocateDot) {
            const TreeRow row = rowAt(index);
            // Uses the same test as the click on a row's body: a file at level 0 gets the search
            // result's text, other rows get the tree's.
            tip = row.isFile() && row.level == 0 ? SearchResultNodeView::locateToolTip() : TreeRowPainter::accessoryToolTip(row);
        }
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}
