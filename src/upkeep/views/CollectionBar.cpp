#include "upkeep/views/CollectionBar.h"

#include "settings/UserSettings.h"
#include "ui/FlowLayout.h"
#include "ui/Motion.h"
#include "ui/Palette.h"
#include "upkeep/HiddenFileManager.h"
#include "upkeep/PillPresence.h"
#include "upkeep/views/AddCollectionPill.h"
#include "upkeep/views/CollectionPill.h"
#include "upkeep/views/GroupColorPicker.h"
#include "ui/PopoverFrame.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

CollectionBar::CollectionBar(UserSettings &settings, HiddenFileManager &hidden, PopUpPresenter &popUps,
                             std::function<void()> refreshIndex, QWidget *parent)
    : QWidget(parent)
    , model_(new CollectionBarModel(settings, hidden, popUps, std::move(refreshIndex), {}, this))
    , flow_(new FlowLayout(this, spacing))
    , addPill_(new AddCollectionPill(*model_, this))
{
    flow_->setContentsMargins(padding, padding, padding, padding);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    connect(model_, &CollectionBarModel::changed, this, &CollectionBar::scheduleRebuild);
    connect(model_, &CollectionBarModel::focusRequested, this, [this] {
        if (const std::optional<QUuid> id = model_->editingGroupID()) {
            if (CollectionPill *editing = pills_.value(*id); editing && editing->nameField())
                editing->nameField()->setFocus(Qt::OtherFocusReason);
        }
    });
    for (auto signal : {&UserSettings::bookmarksChanged, &UserSettings::selectedThemeChanged})
        connect(&settings, signal, this, &CollectionBar::scheduleRebuild);
    connect(&settings, &UserSettings::selectedGroupChanged, this, &CollectionBar::scheduleAnimatedRebuild);
    for (auto signal : {&HiddenFileManager::hiddenGroupIDsChanged, &HiddenFileManager::modesChanged})
        connect(&hidden, signal, this, &CollectionBar::scheduleAnimatedRebuild);
    rebuild();
}

CollectionBar::~CollectionBar()
{
    if (monitorInstalled_)
        qApp->removeEventFilter(this);
    disconnect(model_, nullptr, this, nullptr);
    // Pills still fading out go with the bar, telling it nothing.
    for (CollectionPill *pill : findChildren<CollectionPill *>(Qt::FindDirectChildrenOnly))
        pill->presence()->disconnect(this);
    if (popover_) {
        popover_->disconnect();
        delete popover_;
    }
}

void CollectionBar::hideEvent(QHideEvent *event)
{
    // Off screen, the bar watches no clicks.
    QWidget::hideEvent(event);
    updateMouseMonitor();
}

void CollectionBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The pills built while off screen are the ones now drawn: the next change moves them. A
    // build still to come is the first showing's.
    if (!rebuildScheduled_)
        builtOnScreen_ = true;
    updateMouseMonitor();
}

void CollectionBar::scheduleRebuild()
{
    // Changes come in bursts (a move stores the list twice); the pills follow once, right after.
    if (rebuildScheduled_)
        return;
    rebuildScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        if (rebuildScheduled_)
            rebuild();
    });
}

void CollectionBar::scheduleAnimatedRebuild()
{
    animatedChange_ = true;
    scheduleRebuild();
}

void CollectionBar::rebuild()
{
    rebuildScheduled_ = false;
    // Pills come and go with a motion in a change that animates while the bar stays on screen; a
    // collection being added jumps in (its own reveal shows it), and a drag moves with its spring.
    // A delete animates too: the deleted collection's pill leaves, and a pill the delete brings
    // in (the selection moving onto a hidden collection) comes in.
    const bool onScreen = std::exchange(builtOnScreen_, isVisible()) && isVisible();
    const bool deleting = losesCollection();
    const bool animated = (std::exchange(animatedChange_, false) || deleting) && onScreen &&
                          !model_->isAddingGroup() && !model_->draggingID();
    // The add pill jumps to its new place when a collection is added. During a drag the pills
    // make room with the drag spring; a dropped pill settles with the drop spring; other changes
    // (selection, hide mode) glide with the bar's ease-in-out; a delete, pills coming and going
    // included, with the add-and-remove motion.
    const std::optional<QUuid> dragged = model_->draggingID();
    const bool dropping = !dragged && flow_->draggingIndex().has_value();
    const Motion::Timing moves = dragged    ? Motion::dragSpring()
                                 : dropping ? Motion::dropSpring()
                                 : deleting ? PillPresence::revealTiming()
                                            : Motion::easeInOut(moveMilliseconds);
    const Motion::Timing presence = deleting ? PillPresence::revealTiming() : PillPresence::changeTiming();
    flow_->setAnimationDuration(model_->isAddingGroup() ? 0 : moves.durationMs);
    flow_->setAnimationCurve(moves.curve);
    // In an animated change a pill that changes size (dot or hide mark) glides to it.
    flow_->setGlidesResizes(animated);
    // The bar's height moves with its pills when they take more or fewer rows. It starts from the
    // height it has before they change: showing a pill lays the bar out at once.
    if (animated)
        flow_->glideHeight();
    const QList<CollectionBarModel::GroupItem> items = model_->items();
    while (flow_->count() > 0)
        delete flow_->takeAt(0);

    QHash<QUuid, CollectionPill *> kept;
    for (const CollectionBarModel::GroupItem &item : items) {
        if (item.isAddButton())
            continue;
        CollectionPill *pill = pills_.take(item.id);
        if (!pill && (pill = leaving_.take(item.id))) {
            // Back before it had gone: it turns round from where it stands.
            pill->setItem(item);
            pill->presence()->setTiming(presence);
            pill->enter();
        } else if (!pill) {
            const bool isNew = item.id == model_->pendingNewGroupID();
            pill = new CollectionPill(*model_, item, isNew, animated && !isNew, this);
            pill->presence()->setTiming(presence);
            connect(pill, &CollectionPill::dragMoved, this, &CollectionBar::handleDragMoved);
            connect(pill, &CollectionPill::dragEnded, this, &CollectionBar::handleDragEnded);
            connect(pill->presence(), &PillPresence::gone, this, [this, pill] {
                if (leaving_.value(pill->id()) != pill)
                    return;
                leaving_.remove(pill->id());
                pill->hide();
                pill->deleteLater();
            });
        } else {
            pill->setItem(item);
            pill->presence()->setTiming(presence);
        }
        kept.insert(item.id, pill);
        flow_->addWidget(pill);
        pill->show();
    }
    for (CollectionPill *gone : std::as_const(pills_)) {
        gone->presence()->setTiming(presence);
        letGo(gone, animated);
    }
    pills_ = kept;
    flow_->addWidget(addPill_);

    for (CollectionPill *pill : std::as_const(pills_)) {
        const bool isDragged = dragged == pill->id();
        if (isDragged)
            pill->raise();
        pill->setLifted(isDragged);
    }
    flow_->setDrag(model_->draggingIndex(), model_->dropTargetIndex());
    flow_->setDragTranslation(model_->dragTranslation());
    flow_->invalidate();
    updateGeometry();
    updateMouseMonitor();
    updateColorPopover();
    keepFocusInNameField();
}

bool CollectionBar::losesCollection() const
{
    const QList<BookmarkGroup> &groups = model_->settings().bookmarks();
    return std::any_of(pills_.keyBegin(), pills_.keyEnd(), [&groups](const QUuid &id) {
        return std::none_of(groups.cbegin(), groups.cend(), [&id](const BookmarkGroup &group) { return group.id == id; });
    });
}

void CollectionBar::letGo(CollectionPill *pill, bool animated)
{
    if (!animated || !pill->isVisible()) {
        pill->deleteLater();
        return;
    }
    // Out of the layout it keeps its place, under the pills that close up over it.
    leaving_.insert(pill->id(), pill);
    pill->lower();
    pill->leave();
}

void CollectionBar::keepFocusInNameField()
{
    // While a name is edited, a click on the bar (the edit pill's dot or edge, another pill, the
    // add pill) leaves the keyboard with the name field: the click is judged by the mouse
    // monitor, not by a screen behind the bar taking the focus and so ending the rename.
    const std::optional<QUuid> editing = model_->editingGroupID();
    CollectionPill *pill = editing ? pills_.value(*editing) : nullptr;
    setFocusProxy(pill ? pill->nameField() : nullptr);
}

void CollectionBar::handleDragMoved(const QUuid &id, QPointF translation, QPoint globalPos)
{
    if (!model_->draggingID()) {
        // The drop targets are the pills' places before the drag.
        QHash<QUuid, QRectF> frames;
        for (CollectionPill *pill : std::as_const(pills_))
            frames.insert(pill->id(), QRectF(pill->geometry()));
        model_->setPillFrames(frames);
    }
    model_->updateDropTarget(id, translation, mapFromGlobal(globalPos));
    // The dragged pill follows the pointer at once; the rest of the bar on the next turn, making
    // room with the drag spring.
    const Motion::Timing moves = Motion::dragSpring();
    flow_->setAnimationDuration(moves.durationMs);
    flow_->setAnimationCurve(moves.curve);
    flow_->setDrag(model_->draggingIndex(), model_->dropTargetIndex());
    flow_->setDragTranslation(model_->dragTranslation());
}

void CollectionBar::handleDragEnded(QPoint globalPos)
{
    model_->endPillDrag(mapFromGlobal(globalPos));
}

bool CollectionBar::isOver(const QWidget *widget, QPoint globalPos) const
{
    return widget && widget->isVisible() && widget->rect().contains(widget->mapFromGlobal(globalPos));
}

void CollectionBar::updateMouseMonitor()
{
    const bool wanted = model_->editingGroupID().has_value() && isVisible();
    if (wanted == monitorInstalled_)
        return;
    monitorInstalled_ = wanted;
    if (wanted)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool CollectionBar::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (monitorInstalled_ && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                              type == QEvent::MouseButtonDblClick)) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // An event handed on to the parents passes here again; it counts once.
        if (mouse->timestamp() != lastMonitoredTimestamp_ || int(type) != lastMonitoredType_) {
            lastMonitoredTimestamp_ = mouse->timestamp();
            lastMonitoredType_ = int(type);
            const QPoint global = mouse->globalPosition().toPoint();
            const std::optional<QUuid> editing = model_->editingGroupID();
            model_->setHoveringEditPill(editing && isOver(pills_.value(*editing), global));
            model_->setHoveringAddButton(isOver(addPill_, global));
            const bool press = type != QEvent::MouseButtonRelease;
            if (mouse->button() == Qt::LeftButton)
                model_->handleMouseEvent(press ? CollectionBarModel::MouseEvent::leftDown
                                               : CollectionBarModel::MouseEvent::leftUp);
            else if (mouse->button() == Qt::RightButton && press)
                model_->handleMouseEvent(CollectionBarModel::MouseEvent::rightDown);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CollectionBar::updateColorPopover()
{
    const std::optional<QUuid> target = model_->colorPickerTarget();
    CollectionPill *anchor = target ? pills_.value(*target) : nullptr;
    if (popover_ && (!anchor || popoverTarget_ != *target)) {
        QWidget *old = popover_;
        popover_ = nullptr;
        old->close();
        old->deleteLater();
    }
    if (!anchor || popover_)
        return;
    const std::optional<CollectionBarModel::GroupItem> item = model_->item(*target);
    if (!item)
        return;
    popoverTarget_ = *target;
    const QUuid id = *target;
    auto *picker = new GroupColorPicker(CollectionBarModel::swatches, item->colorHex,
                                        [model = model_, id](const QString &hex) { model->setCollectionColor(hex, id); });
    // Below the pill with its arrow pointing up at it, kept on the screen.
    auto *popup = new PopoverFrame(picker, Palette::grey2A, this);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    connect(popup, &QObject::destroyed, model_, [model = model_, id] {
        // Dismissed by a click elsewhere or Escape: the picker is closed.
        if (model->colorPickerTarget() == id)
            model->closeColorPicker();
    });
    popover_ = popup;
    popup->popUp(anchor, anchor->rect());
}
