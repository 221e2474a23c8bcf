#pragma once

#include "browser/tree/ExpansionMotion.h"
#include "browser/tree/RootReorderLayout.h"
#include "browser/tree/TreeRow.h"
#include "browser/tree/TreeRowsBuilder.h"
#include "browser/tree/views/TreeRowGeometry.h"
#include "browser/tree/views/TreeRowPainter.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRegion>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

class QPropertyAnimation;
class UserSettings;

// The drawn tree of one collection: a flat list of rows in a scroll area, of which only the
// visible ones are painted. Setting a new list keeps the first visible row where it stood and
// repaints only the rows that changed. A folder opened or closed by a click moves its rows into
// place over 0.25 s (ExpansionMotion); the rows are the new ones from the start, so clicks and
// keys act on them meanwhile. Every click, drag and geometry change is reported through the
// signals; the list changes no state of its own beyond its scroll position. Main thread.
class TreeListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr double dragOutDistance = 5;
    static constexpr double reorderDistance = 8;
    static constexpr int scrollToRowMs = 300;
    static constexpr int spinnerFrameMs = 80;
    static constexpr int motionFrameMs = 16;

    explicit TreeListView(UserSettings &settings, QWidget *parent = nullptr);
    ~TreeListView() override;

    // The rows in display order, and the folders whose children are to be loaded as soon as
    // their row (or, for a folder without a row, the list) is in view. Each is asked for once
    // per stay in view.
    void setRows(std::vector<TreeRow> rows, QList<QUuid> pendingLoads = {});
    // The same with each pending folder tied to the row at which its need comes into view.
    void setRows(TreeRows rows);
    const std::vector<TreeRow> &rows() const { return rows_; }

    // The next new rows draw the folder's opening or closing as a motion.
    void animateExpansion(const QUuid &folderId);
    bool isMoving() const { return motion_.isRunning(); }
    // The clock of the motions, in milliseconds; a steady clock unless a test sets its own (and
    // then steps the frames with advanceMotion).
    void setMotionClock(std::function<qint64()> clock);
    // Draws the motion's next frame, as the frame timer does.
    void advanceMotion();
    // The height of the list's lower part that a strip laid over it covers: motions reach down
    // to the part above it, which is what can be seen.
    void setCoveredBottom(int height);

    // The root drag under way: the root being dragged, its landing position among the drawn
    // roots and how far it has moved. No dragged root ends the drag.
    void setRootDrag(std::optional<QUuid> draggingRootId, std::optional<int> targetIndex, double offsetY);
    void setIndexProgress(const TreeIndexProgress &progress);
    // The file URLs a drag-out starting on a file row carries; without it no drag starts.
    void setDragUrlsProvider(std::function<QList<QUrl>(const QUuid &)> provider);

    double scrollOffset() const;
    void setScrollOffset(double offset);
    // Total height of the content: the rows plus the space below them.
    double contentHeight() const;

    // Geometry in viewport coordinates (the visible area of the list), where the rows are drawn
    // now: a row moving with a folder that opens or closes is found where it is seen.
    std::optional<QRectF> rowRect(const QUuid &nodeId) const;
    std::optional<QRectF> rowRectAt(int index) const;
    int rowIndexAt(const QPointF &viewportPoint) const; // -1 when no row
    TreeRowGeometry::Part partAt(const QPointF &viewportPoint) const;

    // What the last new row list invalidated, and how many rows the last paint drew.
    QRegion lastInvalidatedRegion() const { return lastInvalidated_; }
    int rowsPaintedInLastPaint() const { return rowsPainted_; }

public slots:
    // Scrolls the row to the middle of the visible area, in 0.3 s ease-in-out.
    void scrollToRow(const QUuid &nodeId);

signals:
    void nodeTapped(const LightweightNode &node, bool ctrl, bool shift, bool alt);
    void locateClicked(const LightweightNode &node);
    void hideToggleClicked(const LightweightNode &node);
    void loadChildrenRequested(const QUuid &folderId);
    void dragOutRequested(const QUuid &nodeId);
    void rootDragMoved(const QUuid &rootId, double windowY, double translation, bool dragging);
    void backgroundClicked();
    void addFolderRequested(); // the background's context menu
    void contextMenuRequested(const LightweightNode &node, const QPoint &globalPos);
    void cancelIndexRequested();
    // Mid-points of the reorderable root rows in window coordinates, when they change.
    void rootMidYsChanged(const QHash<QUuid, double> &midYs);
    void scrollOffsetChanged(double offset);
    // The frame, in viewport coordinates, of the row marked as scroll target; none when no row is.
    void scrollTargetFrameChanged(std::optional<QRectF> frame);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    // A quick second click is a click of its own: it closes the folder it opened, or plays the
    // file again.
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    // The list's keys come only through the screen's key handling: its own scrolling by the
    // arrow and page keys is off, so no key moves it while something else has the keyboard.
    void keyPressEvent(QKeyEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Block {
        int first = 0; // first row
        int end = 0;   // one past the last row
        QUuid rootId;
    };
    struct Press {
        int row = -1;
        QUuid nodeId; // the pressed row's node; the rows may be replaced while the button is down
        TreeRowGeometry::Part part = TreeRowGeometry::Part::None;
        QPointF viewportPos;
        QPointF globalPos;
        Qt::KeyboardModifiers modifiers;
        bool onLeavingRows = false; // the rows of a closing folder, which take no clicks
        bool reordering = false;
        bool draggedOut = false;
    };

    void rebuildGeometry();
    void rebuildBlocks();
    void updateScrollRange();
    double rowTop(int index) const;           // in content coordinates, without the drag layout
    double displacement(int index) const;     // how far the drag layout moves the row
    int blockOf(int index) const;
    std::pair<int, int> naturalRangeIn(double top, double bottom) const; // rows overlapping, by natural place
    QRectF rowRectInViewport(int index) const;
    double rowWidth() const;
    void afterViewChange(); // pending loads, geometry reports and spinners follow the view
    void reportGeometry();
    void requestPendingLoads();
    void updateSpinners(bool advance);
    QRegion changedRegion(const std::vector<TreeRow> &oldRows, const std::vector<double> &oldTops,
                          double oldOffset) const;
    void paintBlockRows(QPainter &painter, int firstRow, int endRow, double shift, const QRectF &clip,
                        const TreeRowStyle &style);
    void paintDraggedBlock(QPainter &painter, int block, const TreeRowStyle &style);
    bool isDragLayoutActive() const { return reorder_.draggingIndex.has_value(); }
    // Motion.
    qint64 motionNow() const;
    void followMotion(const std::vector<TreeRow> &oldRows, const std::vector<double> &oldTops, double wantedOffset);
    void endMotion();
    // The rows and the scroll position drawn from now on are those of that instant, however
    // often the frame is painted; the rows are found under the pointer where they are drawn.
    void showInstant(qint64 now);
    int naturalScrollMaximum() const;
    void paintMoving(QPainter &painter, const QRectF &clip, const TreeRowStyle &style);
    // Over the rows of a closing folder: they are leaving and take no clicks.
    bool isOverLeavingRows(const QPointF &viewportPoint) const;
    void startDragOut(int row);
    TreeRowStyle style() const;

    UserSettings &settings_;
    std::vector<TreeRow> rows_;
    std::vector<double> tops_; // tops_[i] is row i's natural top; tops_.back() the rows' height
    std::vector<Block> blocks_;
    std::vector<int> blockOfRow_;
    // Node id -> its row, made at the first question after the rows change (a big folder's
    // new rows are often drawn before any row is looked up by its node).
    mutable QHash<QUuid, int> nodeRows_;
    mutable bool nodeRowsMade_ = false;
    int rowOfNode(const QUuid &nodeId) const; // -1: no row
    std::vector<int> reorderableRoots_; // rows of roots that report their mid-points
    void replaceRows(std::vector<TreeRow> rows, std::vector<TreeRows::PendingLoad> pendingLoads);

    std::vector<TreeRows::PendingLoad> pendingLoads_; // row index -1: in view with the list
    QSet<QUuid> requestedLoads_;
    std::optional<QUuid> draggingRootId_;
    RootReorderLayout reorder_;
    std::vector<double> blockTops_; // placed tops while a root is dragged
    TreeIndexProgress indexProgress_;
    std::function<QList<QUrl>(const QUuid &)> dragUrls_;
    Press press_;
    bool suppressScrollRepaint_ = false;
    QRegion lastInvalidated_;
    int rowsPainted_ = 0;
    int spinnerPhase_ = 0;
    QTimer spinnerTimer_;
    QPropertyAnimation *scrollAnimation_ = nullptr;
    QImage shadow_;
    ExpansionMotion motion_;
    std::function<qint64()> motionClock_;
    qint64 frameMs_ = 0; // the instant of the motion that is drawn
    QTimer motionTimer_{this};
    // A closing folder near the end of the list: the scroll position comes down with the closing
    // from where it stood, instead of jumping to the new end.
    std::optional<double> scrollFollowFrom_;
    int coveredBottom_ = 0;
    QHash<QUuid, double> lastMidYs_;
    std::optional<QRectF> lastTargetFrame_;
};
