#pragma once

#include "browser/screen/LightweightNode.h"
#include "browser/screen/ScrollIndicator.h"
#include "browser/tree/TreeRow.h"
#include "browser/tree/views/TreeRowGeometry.h"
#include "browser/tree/views/TreeRowPainter.h"

#include <QAbstractScrollArea>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

class BrowserState;
class QPropertyAnimation;
class SearchResultList;
class UserSettings;

// The result list of the shown collection, in place of its tree while a search is active. File
// results are rows of one height read straight from the list as they come into view, so a
// broad search over a large library scrolls like the tree; folder results (folder mode) are
// drawn as tree rows with their expanded contents. Everything a row shows is read when it is
// painted, so any change of the state, the settings or the theme shows at the next paint. Clicks,
// drags and menus are reported through the signals. Main thread only.
class SearchResultListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr double dragOutDistance = 5;
    static constexpr int scrollToRowMs = 300;
    static constexpr int emptyStateHeight = 32;
    static constexpr int emptyStateInset = 10;
    // The screen's bottom strip lies over the list's lower part: the thumb's track ends above it.
    static constexpr int thumbBottomInset = 121;

    SearchResultListView(SearchResultList &list, BrowserState &state, UserSettings &settings, QWidget *parent = nullptr);
    ~SearchResultListView() override;

    // The rows changed: they are read again (folder rows are built again) and repainted.
    void refresh();
    // What the list shows when the shown collection has no results.
    void setEmptyText(const QString &text);
    QString emptyText() const { return emptyText_; }
    // The file URLs a drag-out of a file row carries; without it no drag starts.
    void setDragUrlsProvider(std::function<QList<QUrl>(const QUuid &)> provider);
    // The space below the last row, so that it can scroll clear of the strip that lies over the
    // list's bottom (126 px, the strip's full height, until told otherwise).
    void setBottomSpace(int space);
    int bottomSpace() const { return bottomSpace_; }
    // The scroll position model the list's thumb and "Back to top" button follow.
    void setScrollIndicatorModel(ScrollIndicatorModel *model);

    int rowCount() const;
    // The row drawn at that position: a file result, or a row of the folder results' tree.
    TreeRow rowAt(int index) const;
    std::optional<QRectF> rowRect(const QUuid &nodeId) const;
    int rowIndexAt(const QPointF &viewportPoint) const; // -1 when no row
    double scrollOffset() const;
    double contentHeight() const;
    int rowsPaintedInLastPaint() const { return rowsPainted_; }

public slots:
    // Scrolls the row to the middle of the visible area in 0.3 s; false when it is not listed.
    bool scrollToRow(const QUuid &nodeId);

signals:
    void fileTapped(const LightweightNode &node, bool ctrl, bool shift);
    void folderTapped(const LightweightNode &node, bool ctrl, bool shift, bool alt);
    // The locate dot of a file row.
    void revealRequested(const LightweightNode &node);
    // The locate dot of a folder row.
    void folderLocateClicked(const LightweightNode &node);
    void hideToggleClicked(const LightweightNode &node);
    void loadChildrenRequested(const QUuid &folderId);
    void contextMenuRequested(const LightweightNode &node, const QPoint &globalPos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    // Keys come only through the screen's key handling; the list never scrolls by itself on one.
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Press {
        int row = -1;
        QUuid nodeId;
        TreeRowGeometry::Part part = TreeRowGeometry::Part::None;
        QPointF globalPos;
        Qt::KeyboardModifiers modifiers;
        bool draggedOut = false;
    };

    bool hasFolderRows() const { return !folderRows_.empty(); }
    // Builds the folder rows again when the results changed since they were built.
    void ensureRows() const;
    double rowTop(int index) const;
    double rowHeight(int index) const;
    QRectF rowRectInViewport(int index) const;
    TreeRowGeometry::Part partAt(int index, const QPointF &viewportPoint) const;
    int indexOfNode(const QUuid &id) const;
    void buildFolderRows();
    void updateScrollRange();
    void paintEmptyState(QPainter &painter);

    SearchResultList &list_;
    BrowserState &state_;
    UserSettings &settings_;
    QString emptyText_;
    int bottomSpace_ = 126;
    bool rowsStale_ = true;
    std::vector<TreeRow> folderRows_; // folder mode: the results' tree rows
    std::vector<double> folderTops_;  // their tops, and the height of all at the end
    QSet<QUuid> requestedLoads_;
    std::function<QList<QUrl>(const QUuid &)> dragUrls_;
    Press press_;
    int rowsPainted_ = 0;
    QPropertyAnimation *scrollAnimation_ = nullptr;
    QPointer<ScrollIndicatorModel> model_;
    QPointer<ScrollViewProbe> probe_;
    QPointer<QWidget> thumb_;
    QPointer<QWidget> topButton_;
};
