#pragma once

#include "browser/tree/TreeRow.h"
#include "browser/tree/TreeRowsBuilder.h"
#include "browser/tree/views/TreeRowGeometry.h"
#include "browser/tree/views/TreeRowPainter.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class FolderDropZone;
class TreeListView;
class ScrollIndicatorStore;
class UserSettings;

// The tree lists of all collections, one per collection, laid on top of each other. Only the
// shown one is visible and takes input; the others keep their rows, scroll position and
// selection, so showing a collection again is instant. The shown collection without roots
// shows the folder drop zone, and folders dropped on the shown list are reported for adding.
// The signals of the shown list are passed on unchanged. Main thread; which of a drag's URLs are
// folders is looked at on a worker, each URL in the lane of its own mount through MountGate, so
// that the look passes by what lies on a mount that does not answer and waits for a share that
// answers, however slowly. A drag is taken while that look is out, so that a drag released before
// the answer comes is dropped all the same: the drop then waits for the answer (on the event
// loop) and reports the folders it brings when it comes; when the answer is that it brings none,
// nothing is added and a line on standard error says so (the source was told of a copy already).
// A drop after the answer that brings none is refused.
class CollectionSections : public QWidget {
    Q_OBJECT
public:
    static constexpr double dropHighlightOpacity = 0.08;

    explicit CollectionSections(UserSettings &settings, QWidget *parent = nullptr);

    // One list per collection; lists beyond the count are removed.
    void setCollectionCount(int count);
    int collectionCount() const { return int(lists_.size()); }
    // The collection the user works in; its list is the one shown.
    void setCurrentIndex(int index);
    int currentIndex() const { return currentIndex_; }
    // Whether the tree is shown at all: a search or a reveal takes its place, and meanwhile every
    // list is hidden and takes no input, keeping its state.
    void setTreeShown(bool shown);
    bool isTreeShown() const { return treeShown_; }
    // The list shown now; none when the tree is not shown or there is no collection.
    TreeListView *shownList() const;

    void setRows(int index, std::vector<TreeRow> rows, QList<QUuid> pendingLoads = {});
    void setRows(int index, TreeRows rows);
    // The shown list draws the folder's next opening or closing as a motion; nothing while no
    // list is shown.
    void animateExpansion(const QUuid &folderId);
    // The height of the lists' lower part that a strip laid over them covers.
    void setCoveredBottom(int height);
    // Whether the collection has root folders; the current one without shows the drop zone.
    void setHasRoots(int index, bool hasRoots);
    void setRootDrag(std::optional<QUuid> draggingRootId, std::optional<int> targetIndex, double offsetY);
    void setIndexProgress(const TreeIndexProgress &progress);
    void setDragUrlsProvider(std::function<QList<QUrl>(const QUuid &)> provider);

    TreeListView *list(int index) const;
    bool isDropZoneShown() const;
    bool isDropHighlighted() const { return isDropTargeted_; }

    // The local folders among the URLs of a drag; a drag with none is refused. Each is looked at
    // in its own mount's lane through MountGate: one on a mount that does not answer is passed by
    // (`passedBy`, when given, is set). Workers only, never the window's thread.
    static QList<QUrl> droppableFolders(const QList<QUrl> &urls, bool *passedBy = nullptr);
    // Whether the URLs of the drag over the list are being looked at on a worker; until the
    // answer comes, the drag is taken but not highlighted.
    bool isCheckingDrop() const;
    // Whether a drop made before the look at what it brings answered waits for the answer.
    bool isDropWaiting() const { return !waitingDrops_.isEmpty(); }

    // Where each collection's list keeps its scroll indicator (thumb, "Back to top" and the
    // probe that feeds them), by the tree section's id; lists made before or after get theirs.
    void setScrollIndicators(ScrollIndicatorStore *store);
    // How far the thumb's track stops short of the list's bottom edge: clear of the bottom strip
    // that lies over the list's lower part.
    static constexpr double thumbBottomInset = TreeRowGeometry::tapAreaHeight - 5;
    static constexpr int jumpToTopInset = 8;
    static constexpr int jumpToTopContentInset = 8;

public slots:
    // Scrolls the shown list to the row; false when no list is shown.
    bool scrollToRow(const QUuid &nodeId);

signals:
    void nodeTapped(const LightweightNode &node, bool ctrl, bool shift, bool alt);
    void locateClicked(const LightweightNode &node);
    void hideToggleClicked(const LightweightNode &node);
    void loadChildrenRequested(const QUuid &folderId);
    void dragOutRequested(const QUuid &nodeId);
    void rootDragMoved(const QUuid &rootId, double windowY, double translation, bool dragging);
    void backgroundClicked();
    void contextMenuRequested(const LightweightNode &node, const QPoint &globalPos);
    void cancelIndexRequested();
    void rootMidYsChanged(const QHash<QUuid, double> &midYs);
    void scrollOffsetChanged(double offset);
    void scrollTargetFrameChanged(std::optional<QRectF> frame);
    // "Add folder" of the background menu and "select folders" of the drop zone.
    void addFolderRequested();
    // Local folders dropped on the current collection's list.
    void foldersDropped(const QList<QUrl> &folders);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void placeScrollIndicator(int index);
    // Whether a drag may be taken at all, before anything on disk is looked at.
    bool mayTakeDrop(const QDropEvent &event) const;
    // The folders among the drag's URLs once a worker has looked; nullopt while it looks, or
    // when the drag is not to be taken.
    std::optional<QList<QUrl>> folderAnswer(const QDropEvent &event) const;
    // Whether the drag may be taken and the look at its URLs is still out.
    bool awaitsAnswer(const QDropEvent &event) const;
    void checkDrop(const QList<QUrl> &urls);
    void dropChecked(quint64 serial, const QList<QUrl> &folders, bool passedBy);
    void forgetAnsweredDrop();
    void setDropTargeted(bool targeted);
    void connectList(TreeListView *list);
    // Calls the signal of this widget when the list is the one shown.
    template<typename... Args>
    auto forward(TreeListView *list, void (CollectionSections::*signal)(Args...));
    void updateVisibility();
    void layoutChildren();

    UserSettings &settings_;
    std::vector<TreeListView *> lists_;
    std::vector<bool> hasRoots_;
    int currentIndex_ = 0;
    bool treeShown_ = true;
    FolderDropZone *dropZone_ = nullptr;
    QWidget *highlight_ = nullptr;
    bool isDropTargeted_ = false;
    bool isDragOver_ = false;
    // The drag over the list: its URLs and, once a worker has looked, the folders among them.
    struct DropCheck {
        QList<QUrl> urls;
        quint64 serial = 0;
        std::optional<QList<QUrl>> folders;
    };
    std::optional<DropCheck> dropCheck_;
    quint64 dropSerial_ = 0;
    // The looks that drops made while they were out wait for, by serial.
    QSet<quint64> waitingDrops_;
    std::function<QList<QUrl>(const QUuid &)> dragUrls_;
    ScrollIndicatorStore *scrollIndicators_ = nullptr;
    std::vector<bool> hasScrollIndicator_;
    int coveredBottom_ = 0;
};
