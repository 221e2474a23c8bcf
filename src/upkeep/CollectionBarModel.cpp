/*
 * Builds the bar's pills afresh from the bookmarks and the hidden set on each call, and turns
 * clicks, menu choices and drags into calls on UserSettings and HiddenFileManager. Operations
 * receive a collection's id and look up its index just before they act on it. Hiding the selected
 * collection moves the selection to a neighbour and puts the id on the manager's stack, from which
 * unhiding brings the selection back. A drag starts with the first updateDropTarget, which fixes
 * the dragged id, and ends in endPillDrag; the pill frames stay frozen in between.
 */
#include "upkeep/CollectionBarModel.h"

#include "platform/Uuid.h"
#include "settings/UserSettings.h"
#include "ui/ColorHex.h"
#include "upkeep/CollectionDropTargets.h"
#include "upkeep/HiddenFileManager.h"

const QStringList CollectionBarModel::swatches = {
    QStringLiteral("EF5356"), QStringLiteral("F2B06A"), QStringLiteral("F6F563"), QStringLiteral("BAF46B"),
    QStringLiteral("44BE47"), QStringLiteral("7ADD98"), QStringLiteral("79EDD7"), QStringLiteral("60C0EB"),
    QStringLiteral("7270F0"), QStringLiteral("BE86F0"), QStringLiteral("F296E7"), QStringLiteral("EF53A4"),
    QStringLiteral("F5D6D0"), QStringLiteral("BE8371"), QStringLiteral("D6D6D6"), QStringLiteral("8A8A8A"),
};

CollectionBarModel::CollectionBarModel(UserSettings &settings, HiddenFileManager &hidden, PopUpPresenter &popUps,
                                       std::function<void()> refreshIndex, Clock now, QObject *parent)
    : QObject(parent)
    , settings_(settings)
    , hidden_(hidden)
    , popUps_(&popUps)
    , refreshIndex_(std::move(refreshIndex))
    , now_(std::move(now))
    , addButtonID_(Uuid::random())
{
}

CollectionBarModel::~CollectionBarModel()
{
    // A rename cut short by the bar going away must not leave the app believing a name is typed.
    if (editingGroupID_)
        settings_.setIsNamingGroup(false);
}

QDateTime CollectionBarModel::now() const
{
    return now_ ? now_() : QDateTime::currentDateTimeUtc();
}

// The index holds only until the list changes, so callers look it up anew for each operation and
// do nothing when the id is gone.
std::optional<int> CollectionBarModel::indexOf(const QUuid &id) const
{
    const QList<BookmarkGroup> &groups = settings_.bookmarks();
    for (qsizetype i = 0; i < groups.size(); ++i) {
        if (groups[i].id == id)
            return int(i);
    }
    return std::nullopt;
}

// ---- Items and clicks ------------------------------------------------------------------------

QList<CollectionBarModel::GroupItem> CollectionBarModel::items() const
{
    QList<GroupItem> result;
    const QList<BookmarkGroup> &groups = settings_.bookmarks();
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const BookmarkGroup &group = groups[i];
        const bool isHidden = hidden_.hiddenGroupIDs().contains(Uuid::toString(group.id));
        // Outside hide mode a hidden collection keeps its pill only while it is selected. With
        // three collections, the middle one hidden and the first selected, the items carry the
        // indexes 0, 2 and -1: an item's index is its place in the bookmarks, not in this list.
        if (isHidden && !hidden_.isHideModeActive() && int(i) != settings_.selectedGroup())
            continue;
        result.append({int(i), group.id, group.name, colorFromHex(group.colorHex), group.colorHex, isHidden});
    }
    // The id was drawn once in the constructor, so the add pill is the same item from one call to
    // the next.
    result.append({-1, addButtonID_, QStringLiteral("+"), QColor(Qt::transparent), QString(), false});
    return result;
}

// Gives the position in `items`, which falls behind the collection's own index once a hidden pill
// before it is left out.
std::optional<int> CollectionBarModel::itemIndex(const std::optional<QUuid> &id, const QList<GroupItem> &items)
{
    if (!id)
        return std::nullopt;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].id == *id)
            return int(i);
    }
    return std::nullopt;
}

std::optional<CollectionBarModel::GroupItem> CollectionBarModel::item(const QUuid &id) const
{
    const QList<GroupItem> all = items();
    if (const std::optional<int> at = itemIndex(id, all); at && !all[*at].isAddButton())
        return all[*at];
    return std::nullopt;
}

bool CollectionBarModel::isSelected(const GroupItem &item) const
{
    return !item.isAddButton() && settings_.selectedGroup() == item.index;
}

bool CollectionBarModel::isDimmed(const GroupItem &item) const
{
    return hidden_.isHideModeActive() && !hidden_.isShowOnlyHiddenActive() && item.isHidden;
}

// Outside hide mode the second half covers the one hidden collection that still has a pill, the
// selected one.
bool CollectionBarModel::showsHideMark(const GroupItem &item) const
{
    return hidden_.isHideModeActive() || (item.isHidden && isSelected(item));
}

void CollectionBarModel::handlePillTap(const QUuid &id)
{
    const std::optional<int> index = indexOf(id);
    if (!index)
        return;
    const QDateTime time = now();
    const auto last = lastTapTime_.constFind(id);
    // A negative interval, as after the clock was set back, is no double click. The limit itself
    // is excluded: 349 ms apart renames, 350 ms does not.
    const bool isDouble = last != lastTapTime_.cend() && last->msecsTo(time) >= 0 &&
                          last->msecsTo(time) < doubleClickMilliseconds;
    // Stored after the comparison, which needs the previous click, and after the last use of
    // `last`, which the insertion may invalidate. Each click is stored, so a quick third one
    // counts as a double click with the second.
    lastTapTime_.insert(id, time);
    settings_.setSelectedGroup(*index);
    if (isDouble)
        beginRename(id, settings_.bookmarks().at(*index).name);
}

QList<CollectionBarModel::MenuEntry> CollectionBarModel::contextMenu(const QUuid &id) const
{
    const std::optional<GroupItem> current = item(id);
    if (!current)
        return {};
    QList<MenuEntry> entries = {
        {MenuAction::toggleHidden, current->isHidden ? QStringLiteral("Unhide") : QStringLiteral("Hide")},
        {MenuAction::divider, {}},
        {MenuAction::editName, QStringLiteral("Edit name")},
        {MenuAction::editColor, QStringLiteral("Edit color")},
    };
    // A sole collection gets no Delete entry, nor the divider that would precede it.
    if (settings_.bookmarks().size() >= 2) {
        entries.append({MenuAction::divider, {}});
        entries.append({MenuAction::remove, QStringLiteral("Delete")});
    }
    return entries;
}

void CollectionBarModel::runMenuAction(MenuAction action, const QUuid &id)
{
    const std::optional<int> index = indexOf(id);
    if (!index)
        return;
    switch (action) {
    case MenuAction::toggleHidden:
        toggleCollectionHidden(id);
        break;
    case MenuAction::editName:
        beginRename(id, settings_.bookmarks().at(*index).name);
        break;
    case MenuAction::editColor:
        openColorPicker(id);
        break;
    case MenuAction::remove:
        requestDelete(id);
        break;
    case MenuAction::divider:
        break;
    }
}

// ---- Colour and hiding -------------------------------------------------------------------------

void CollectionBarModel::openColorPicker(const QUuid &id)
{
    if (!indexOf(id))
        return;
    colorPickerTarget_ = id;
    emit changed();
}

void CollectionBarModel::closeColorPicker()
{
    if (!colorPickerTarget_)
        return;
    colorPickerTarget_.reset();
    emit changed();
}

void CollectionBarModel::setCollectionColor(const QString &hex, const QUuid &id)
{
    // The picker closes even when the collection has gone meanwhile; only the colour change is
    // skipped.
    if (const std::optional<int> index = indexOf(id))
        settings_.setGroupColor(*index, hex);
    closeColorPicker();
}

void CollectionBarModel::toggleCollectionHidden(const QUuid &id)
{
    const std::optional<int> index = indexOf(id);
    if (!index)
        return;
    // Selection and mark are both read before the change, since what follows depends on how things
    // stood when the toggle was asked for.
    const int selected = settings_.selectedGroup();
    const bool wasHidden = hidden_.hiddenGroupIDs().contains(Uuid::toString(id));
    hidden_.setCollectionHidden(!wasHidden, id);
    if (!wasHidden) {
        // Hiding a collection that is not selected leaves the selection alone and puts nothing on
        // the stack, so unhiding it later will not select it on that account.
        if (selected != *index)
            return;
        hidden_.pushAutoDeselectedGroup(id);
        selectNearestVisibleCollection(*index);
    } else {
        reselectUnhiddenCollection(id);
    }
}

// Stricter than having a pill: a hidden collection does not count here even while it is selected
// or hide mode is on. Indexes out of range give false.
bool CollectionBarModel::isCollectionShown(int index) const
{
    const QList<BookmarkGroup> &groups = settings_.bookmarks();
    return index >= 0 && index < groups.size() && !hidden_.hiddenGroupIDs().contains(Uuid::toString(groups[index].id));
}

// Looks to the left first, nearest to farthest, then to the right. With 0 and 3 shown, 1 hidden
// and 2 just hidden, it selects 0, although 3 is closer. When no other collection is shown the
// selection stays, and items() keeps the hidden pill because it is selected.
void CollectionBarModel::selectNearestVisibleCollection(int index)
{
    for (int i = index - 1; i >= 0; --i) {
        if (isCollectionShown(i)) {
            settings_.setSelectedGroup(i);
            return;
        }
    }
    for (int i = index + 1; i < settings_.bookmarks().size(); ++i) {
        if (isCollectionShown(i)) {
            settings_.setSelectedGroup(i);
            return;
        }
    }
}

void CollectionBarModel::reselectUnhiddenCollection(const QUuid &id)
{
    const QList<QUuid> &stack = hidden_.autoDeselectedGroupStack();
    // Checked before popping: for an id that is not on the stack the loop below would find no
    // match and empty it.
    if (stack.lastIndexOf(id) < 0)
        return;
    // Pops the entry and everything put on the stack after it.
    while (const std::optional<QUuid> popped = hidden_.popAutoDeselectedGroup()) {
        // With A, B and C put on in that order, unhiding B drops C and B, keeps A and selects B.
        // Unhiding C afterwards no longer changes the selection.
        if (*popped == id)
            break;
    }
    if (const std::optional<int> index = indexOf(id))
        settings_.setSelectedGroup(*index);
}

// ---- Reordering by drag --------------------------------------------------------------------------

std::optional<int> CollectionBarModel::draggingIndex() const
{
    return itemIndex(draggingID_, items());
}

void CollectionBarModel::setPillFrames(const QHash<QUuid, QRectF> &frames)
{
    // The drop targets of one drag are thus measured against the layout it began with, not against
    // pills that have moved aside for it.
    if (!draggingID_)
        pillFrames_ = frames;
}

// Outside hide mode the selected pill of a hidden collection is visible, yet it is no candidate,
// so candidates and items() can differ.
bool CollectionBarModel::isDragCandidate(int collectionIndex) const
{
    return hidden_.isHideModeActive() || isCollectionShown(collectionIndex);
}

QList<int> CollectionBarModel::dragCandidates() const
{
    QList<int> candidates;
    for (int i = 0; i < settings_.bookmarks().size(); ++i) {
        if (isDragCandidate(i))
            candidates.append(i);
    }
    return candidates;
}

// The result is a position for collectionIndexForDropTarget, not a collection index. Both calls
// use dragCandidates(), and the hidden set and hide mode must not change between them, or the
// position would be read against another list.
int CollectionBarModel::nearestDropTarget(QPointF location) const
{
    QList<QUuid> ids;
    for (int index : dragCandidates())
        ids.append(settings_.bookmarks().at(index).id);
    return CollectionDropTargets::nearestDropTarget(location, ids, pillFrames_);
}

int CollectionBarModel::collectionIndexForDropTarget(int position) const
{
    return CollectionDropTargets::collectionIndexForDropTarget(position, dragCandidates());
}

void CollectionBarModel::updateDropTarget(const QUuid &id, QPointF translation, QPointF location)
{
    // No drag starts or moves on while a name is being edited.
    if (editingGroupID_)
        return;
    // Only the first move looks at `id`; until the drag ends, later ones just update the
    // translation and the target.
    if (!draggingID_) {
        const std::optional<int> index = indexOf(id);
        if (!index)
            return;
        // Set before the selection changes, so that frames reported in answer to that change are
        // already refused by setPillFrames.
        draggingID_ = id;
        settings_.setSelectedGroup(*index);
    }
    dragTranslation_ = translation;
    const int target = nearestDropTarget(location);
    dropTargetIndex_ = target;
    emit changed();
}

void CollectionBarModel::endPillDrag(QPointF location)
{
    if (!draggingID_)
        return;
    // The target last shown during the drag wins over the place of release, which serves only when
    // no target was recorded.
    const int position = dropTargetIndex_.value_or(nearestDropTarget(location));
    finishDrag(*draggingID_, collectionIndexForDropTarget(position));
}

void CollectionBarModel::finishDrag(const QUuid &id, int destination)
{
    draggingID_.reset();
    dropTargetIndex_.reset();
    dragTranslation_ = {};
    settings_.moveGroup(id, destination);
    emit changed();
}
