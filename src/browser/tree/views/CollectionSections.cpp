/*
 * Stacks one tree list per collection in the same rectangle and decides which is seen, which is
 * heard and what a folder drop on it does. Visibility follows from currentIndex_, treeShown_ and
 * hasRoots_ through updateVisibility, which the setters call after a change. Signals of a list
 * pass through forward, which drops those of lists not shown. A drag goes through checkDrop to a
 * worker and comes back in dropChecked, matched by serial; dropCheck_ holds the latest look, and
 * waitingDrops_ the looks whose drop has already happened. The members are touched on the main
 * thread; the worker gets copies and a guarded pointer.
 */
#include "browser/tree/views/CollectionSections.h"

#include "browser/screen/ScrollIndicator.h"

#include "browser/tree/views/FolderDropZone.h"
#include "ui/desktop/CustomDragManager.h"
#include "ui/Palette.h"
#include "browser/tree/views/TreeListView.h"
#include "browser/tree/views/TreeRowGeometry.h"
#include "settings/UserSettings.h"
#include "platform/FileThreads.h"
#include "platform/MountGate.h"
#include "platform/Logging.h"
#include "platform/ThreadHandOver.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace {

// The highlight over the list while folders are dragged over it; it takes no clicks.
class DropHighlight : public QWidget {
public:
    DropHighlight(UserSettings &settings, QWidget *parent)
        : QWidget(parent)
        , settings_(settings)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    // The colour is read from the settings at each paint, so a changed theme shows with the next
    // repaint. The inset narrows the fill at the left and right only; it keeps the full height.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor color = Palette::themeColor(settings_);
        color.setAlphaF(float(CollectionSections::dropHighlightOpacity));
        const int inset = TreeRowGeometry::listInset;
        painter.fillRect(rect().adjusted(inset, 0, -inset, 0), color);
    }

private:
    UserSettings &settings_;
};

} // namespace

CollectionSections::CollectionSections(UserSettings &settings, QWidget *parent)
    : QWidget(parent)
    , settings_(settings)
{
    setAcceptDrops(true);
    // The drop zone and the highlight must both exist before updateVisibility runs, as it uses
    // them without a null check.
    dropZone_ = new FolderDropZone(settings_, this);
    connect(dropZone_, &FolderDropZone::selectFoldersRequested, this, &CollectionSections::addFolderRequested);
    highlight_ = new DropHighlight(settings_, this);
    highlight_->hide();
    updateVisibility();
}

// Keeps lists_, hasRoots_ and hasScrollIndicator_ at the same length, which the indexing elsewhere
// relies on. Lists go from the end, so the remaining ones keep their index and state.
// currentIndex_ stays as it is: going from 3 to 1 with index 2 current leaves no list shown until
// another index is set.
void CollectionSections::setCollectionCount(int count)
{
    count = std::max(count, 0);
    while (int(lists_.size()) > count) {
        delete lists_.back();
        lists_.pop_back();
        hasRoots_.pop_back();
        hasScrollIndicator_.pop_back();
    }
    while (int(lists_.size()) < count) {
        auto *list = new TreeListView(settings_, this);
        // The provider and the covered height are remembered in this widget, so a list made later
        // starts with the same values as the ones that were there when they were set.
        list->setDragUrlsProvider(dragUrls_);
        list->setCoveredBottom(coveredBottom_);
        list->setGeometry(rect());
        list->hide();
        connectList(list);
        lists_.push_back(list);
        // A new collection counts as having roots until told otherwise, so the drop zone does not
        // appear before its roots are known.
        hasRoots_.push_back(true);
        hasScrollIndicator_.push_back(false);
        // Comes after the push_backs, because it reads both vectors at this index.
        placeScrollIndicator(int(lists_.size()) - 1);
    }
    updateVisibility();
}

void CollectionSections::setScrollIndicators(ScrollIndicatorStore *store)
{
    scrollIndicators_ = store;
    for (int i = 0; i < int(lists_.size()); ++i)
        placeScrollIndicator(i);
}

// Runs both when a list is made and when the store is set, whichever comes second doing the work.
// Without a store the flag stays false, so a later call can still place the indicator; once it is
// true, another call does not stack a second thumb and button on the list.
void CollectionSections::placeScrollIndicator(int index)
{
    if (!scrollIndicators_ || hasScrollIndicator_[size_t(index)])
        return;
    hasScrollIndicator_[size_t(index)] = true;
    TreeListView *list = lists_[size_t(index)];
    // The list's own scroll bar is off; the model follows its scroll position instead.
    ScrollIndicatorModel &model = scrollIndicators_->model(ScrollIndicatorStore::treeSectionID(index));
    new ScrollViewProbe(list->viewport(), &model);
    // Children of the list, not of its viewport, so that scrolling the rows leaves them put.
    auto *thumb = new ScrollPositionThumb(model, thumbBottomInset, list);
    auto *button = new ScrollToTopButton(model, jumpToTopInset, jumpToTopContentInset, list);
    // Raised after both are made, so they lie above the viewport, with the button above the thumb.
    thumb->raise();
    button->raise();
}

// The index is stored without a range check; one outside the lists simply shows no list, as
// shownList goes through list().
void CollectionSections::setCurrentIndex(int index)
{
    if (index == currentIndex_)
        return;
    currentIndex_ = index;
    updateVisibility();
}

void CollectionSections::setTreeShown(bool shown)
{
    if (shown == treeShown_)
        return;
    treeShown_ = shown;
    updateVisibility();
}

TreeListView *CollectionSections::shownList() const
{
    if (!treeShown_)
        return nullptr;
    return list(currentIndex_);
}

// The bounds check that lets callers pass the index of a collection without a list: they get
// nullptr and do nothing.
TreeListView *CollectionSections::list(int index) const
{
    if (index < 0 || index >= int(lists_.size()))
        return nullptr;
    return lists_[size_t(index)];
}

// Hidden lists take their rows too, so a collection is up to date when it is shown again.
void CollectionSections::setRows(int index, std::vector<TreeRow> rows, QList<QUuid> pendingLoads)
{
    if (TreeListView *target = list(index))
        target->setRows(std::move(rows), std::move(pendingLoads));
}

void CollectionSections::setRows(int index, TreeRows rows)
{
    if (TreeListView *target = list(index))
        target->setRows(std::move(rows));
}

void CollectionSections::animateExpansion(const QUuid &folderId)
{
    if (TreeListView *shown = shownList())
        shown->animateExpansion(folderId);
}

void CollectionSections::setCoveredBottom(int height)
{
    coveredBottom_ = height;
    for (TreeListView *each : lists_)
        each->setCoveredBottom(height);
}

void CollectionSections::setHasRoots(int index, bool hasRoots)
{
    // The range is tested before the element is read; an unchanged value ends here without
    // restacking the widgets.
    if (index < 0 || index >= int(hasRoots_.size()) || hasRoots_[size_t(index)] == hasRoots)
        return;
    hasRoots_[size_t(index)] = hasRoots;
    updateVisibility();
}

void CollectionSections::setRootDrag(std::optional<QUuid> draggingRootId, std::optional<int> targetIndex,
                                     double offsetY)
{
    // Addresses the current list even while the tree is not shown, unlike the calls that use
    // shownList, so the end of a root drag still reaches it.
    if (TreeListView *current = list(currentIndex_))
        current->setRootDrag(draggingRootId, targetIndex, offsetY);
}

void CollectionSections::setIndexProgress(const TreeIndexProgress &progress)
{
    for (TreeListView *each : lists_)
        each->setIndexProgress(progress);
}

void CollectionSections::setDragUrlsProvider(std::function<QList<QUrl>(const QUuid &)> provider)
{
    dragUrls_ = std::move(provider);
    for (TreeListView *each : lists_)
        each->setDragUrlsProvider(dragUrls_);
}

bool CollectionSections::scrollToRow(const QUuid &nodeId)
{
    TreeListView *shown = shownList();
    if (shown)
        shown->scrollToRow(nodeId);
    // True says that a list was there to take the request, not that the row was found in it.
    return shown != nullptr;
}

bool CollectionSections::isDropZoneShown() const
{
    // isHidden reads the widget's own flag, so the answer does not depend on whether the window
    // around it is on screen.
    return !dropZone_->isHidden();
}

// Sets the stacking from bottom to top: the shown list, the drop zone, the highlight. The order of
// the raise calls matters, since each one puts its widget above all its siblings.
void CollectionSections::updateVisibility()
{
    TreeListView *shown = shownList();
    for (TreeListView *each : lists_) {
        if (each != shown)
            each->hide();
    }
    if (shown) {
        shown->show();
        shown->raise();
    }
    // A shown list implies that currentIndex_ is in range, which makes this element access valid.
    const bool showsDropZone = shown && !hasRoots_[size_t(currentIndex_)];
    dropZone_->setVisible(showsDropZone);
    dropZone_->raise();
    // With no list shown a drag is refused, so a highlight left from before must go.
    if (!shown)
        setDropTargeted(false);
    highlight_->raise();
}

// Compares the list when the signal arrives, not when it is connected, so one set of connections
// serves however often the shown collection changes. The return type is deduced, so this
// definition has to stand above its use in connectList.
template<typename... Args>
auto CollectionSections::forward(TreeListView *list, void (CollectionSections::*signal)(Args...))
{
    return [this, list, signal](Args... args) {
        if (list == shownList())
            (this->*signal)(args...);
    };
}

// Must run once per list: connecting a second time would pass each signal on twice.
void CollectionSections::connectList(TreeListView *list)
{
    connect(list, &TreeListView::nodeTapped, this, forward(list, &CollectionSections::nodeTapped));
    connect(list, &TreeListView::locateClicked, this, forward(list, &CollectionSections::locateClicked));
    connect(list, &TreeListView::hideToggleClicked, this, forward(list, &CollectionSections::hideToggleClicked));
    connect(list, &TreeListView::loadChildrenRequested, this,
            forward(list, &CollectionSections::loadChildrenRequested));
    connect(list, &TreeListView::dragOutRequested, this, forward(list, &CollectionSections::dragOutRequested));
    connect(list, &TreeListView::rootDragMoved, this, forward(list, &CollectionSections::rootDragMoved));
    connect(list, &TreeListView::backgroundClicked, this, forward(list, &CollectionSections::backgroundClicked));
    connect(list, &TreeListView::addFolderRequested, this, forward(list, &CollectionSections::addFolderRequested));
    connect(list, &TreeListView::contextMenuRequested, this,
            forward(list, &CollectionSections::contextMenuRequested));
    connect(list, &TreeListView::cancelIndexRequested, this,
            forward(list, &CollectionSections::cancelIndexRequested));
    connect(list, &TreeListView::rootMidYsChanged, this, forward(list, &CollectionSections::rootMidYsChanged));
    connect(list, &TreeListView::scrollOffsetChanged, this,
            forward(list, &CollectionSections::scrollOffsetChanged));
    connect(list, &TreeListView::scrollTargetFrameChanged, this,
            forward(list, &CollectionSections::scrollTargetFrameChanged));
}

void CollectionSections::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void CollectionSections::layoutChildren()
{
    // Hidden lists are resized as well, so switching to one needs no new layout. No layout manager
    // is involved; a list made later takes rect() in setCollectionCount.
    for (TreeListView *each : lists_)
        each->setGeometry(rect());
    dropZone_->setGeometry(rect());
    highlight_->setGeometry(rect());
}

// MARK: Folder drops

QList<QUrl> CollectionSections::droppableFolders(const QList<QUrl> &urls, bool *passedBy)
{
    QList<QUrl> folders;
    for (const QUrl &url : urls) {
        // Other URLs, such as web links, are left out before any mount is asked.
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        const std::optional<bool> isFolder = MountGate::call<bool>(path, [path] {
            const bool folder = QFileInfo(path).isDir();
            FileThreads::heard();
            return folder;
        });
        // An empty optional means the mount gave no answer, while false is an answer. For a
        // folder, a plain file and a path on a silent mount, the result is the one folder with
        // passedBy set. The flag is never reset here, so the caller starts it at false.
        if (!isFolder && passedBy)
            *passedBy = true;
        if (isFolder.value_or(false))
            folders.append(url);
    }
    return folders;
}

bool CollectionSections::mayTakeDrop(const QDropEvent &event) const
{
    // Drags this application started (rows, slots) are never taken, nor drops while a name is
    // being edited.
    if (!shownList() || event.source() || CustomDragManager::shared().isDragging() || settings_.isNamingGroup() || !event.mimeData()->hasUrls())
        return false;
    const QList<QUrl> urls = event.mimeData()->urls();
    // One local URL is enough at this stage; whether it is a folder is left to the worker, so that
    // this test never touches the disk.
    return std::any_of(urls.cbegin(), urls.cend(), [](const QUrl &url) { return url.isLocalFile(); });
}

// Has three outcomes: nullopt when nothing is known, an empty list when the look found no folder,
// and otherwise the folders. The URL lists are compared whole, so the answer for one drag is not
// used for another.
std::optional<QList<QUrl>> CollectionSections::folderAnswer(const QDropEvent &event) const
{
    if (!mayTakeDrop(event) || !dropCheck_ || dropCheck_->urls != event.mimeData()->urls())
        return std::nullopt;
    return dropCheck_->folders;
}

bool CollectionSections::awaitsAnswer(const QDropEvent &event) const
{
    return mayTakeDrop(event) && dropCheck_ && dropCheck_->urls == event.mimeData()->urls() && !dropCheck_->folders;
}

// The same URLs reuse the look already there, whether out or answered. Other URLs replace it under
// a new serial; the older look runs on, and its answer then counts only if a drop waits for it.
void CollectionSections::checkDrop(const QList<QUrl> &urls)
{
    if (dropCheck_ && dropCheck_->urls == urls)
        return;
    const quint64 serial = ++dropSerial_;
    dropCheck_ = DropCheck{urls, serial, std::nullopt};
    // Which of them are folders is asked on a thread of its own, never the window's, which
    // steps onto each URL's mount through the gate: the answer comes once each was looked at or
    // passed by, its mount not answering.
    FileThreads::start([urls, serial, self = QPointer<CollectionSections>(this)] {
        bool passedBy = false;
        QList<QUrl> folders = droppableFolders(urls, &passedBy);
        // Posted to the application object, which lives on the main thread, because this widget
        // may be gone by then; the guarded pointer is therefore tested there and not on the
        // worker.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            handOver([self, serial, folders = std::move(folders), passedBy] {
                if (self)
                    self->dropChecked(serial, folders, passedBy);
            }),
            Qt::QueuedConnection);
    });
}

// Serves two things in turn: a drop waiting for this serial, then the look of the current drag. If
// a drop waits on serial 1 and a new drag has started serial 2, answer 1 reports its folders and
// stops at the serial test, leaving the new drag alone.
void CollectionSections::dropChecked(quint64 serial, const QList<QUrl> &folders, bool passedBy)
{
    // remove tells whether the serial was waiting and takes it out in one step, so a drop is
    // reported once.
    if (waitingDrops_.remove(serial)) {
        if (!folders.isEmpty())
            emit foldersDropped(folders);
        else if (passedBy)
            qCWarning(lcBrowser).noquote() << QStringLiteral("Nothing was added from the drop on the tree: the drive "
                                                             "holding it does not answer");
        else
            qCWarning(lcBrowser).noquote() << QStringLiteral("Nothing was added from the drop on the tree: none of the "
                                                             "dropped items is a folder");
    }
    if (!dropCheck_ || dropCheck_->serial != serial)
        return;
    dropCheck_->folders = folders;
    if (!isDragOver_)
        forgetAnsweredDrop(); // the drag left or was dropped meanwhile
    else if (!folders.isEmpty())
        setDropTargeted(true);
}

void CollectionSections::forgetAnsweredDrop()
{
    // The next drag looks again, as what it brings may have changed; a look still waiting is
    // kept, so that the same drag coming back over a share that does not answer asks nothing more.
    if (dropCheck_ && dropCheck_->folders)
        dropCheck_.reset();
}

bool CollectionSections::isCheckingDrop() const
{
    return dropCheck_ && !dropCheck_->folders;
}

// The early return spares repeated drag moves from showing and raising the highlight again.
void CollectionSections::setDropTargeted(bool targeted)
{
    if (targeted == isDropTargeted_)
        return;
    isDropTargeted_ = targeted;
    highlight_->setVisible(targeted);
    highlight_->raise();
}

void CollectionSections::dragEnterEvent(QDragEnterEvent *event)
{
    if (!mayTakeDrop(*event)) {
        event->ignore();
        return;
    }
    // Taken for now, so that the moves come: each is taken while the look is out, and then when
    // the drag's URLs are known to hold a folder.
    isDragOver_ = true;
    // The look must be started before folderAnswer is asked below, since that reads dropCheck_.
    // For a fresh look the answer is still nullopt, so the highlight waits for dropChecked.
    checkDrop(event->mimeData()->urls());
    // Copy is named explicitly, so that a source that also offers a move does not take its
    // originals away after the drop.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    const std::optional<QList<QUrl>> folders = folderAnswer(*event);
    setDropTargeted(folders && !folders->isEmpty());
}

void CollectionSections::dragMoveEvent(QDragMoveEvent *event)
{
    // While the look at what the drag brings is out, the move is taken: the source remembers the
    // last answer it was given, and a drag released where it stopped before the look answered
    // would otherwise never be dropped.
    const std::optional<QList<QUrl>> folders = folderAnswer(*event);
    const bool checking = awaitsAnswer(*event);
    if (!checking && (!folders || folders->isEmpty())) {
        event->ignore();
        setDropTargeted(false);
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // Past the refusal above, either the look is out or folders are known, so not checking means
    // there is something to add.
    setDropTargeted(!checking);
}

void CollectionSections::dragLeaveEvent(QDragLeaveEvent *event)
{
    QWidget::dragLeaveEvent(event);
    // Cleared first, so that an answer arriving later is forgotten by dropChecked and does not
    // light the highlight with no drag there.
    isDragOver_ = false;
    forgetAnsweredDrop();
    setDropTargeted(false);
}

void CollectionSections::dropEvent(QDropEvent *event)
{
    setDropTargeted(false);
    isDragOver_ = false;
    if (awaitsAnswer(*event)) {
        // Dropped before the look answered: taken now, and its folders are reported when the
        // answer comes (at the latest once the mount it waits on does not answer).
        waitingDrops_.insert(dropCheck_->serial);
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    // The answer is copied out before forgetAnsweredDrop, which resets the check it comes from.
    const std::optional<QList<QUrl>> folders = folderAnswer(*event);
    forgetAnsweredDrop();
    if (!folders || folders->isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // Emitted last, when the event is answered and the drag state is cleared, so whatever the
    // receivers do finds the drop finished.
    emit foldersDropped(*folders);
}
