// Renaming, adding and deleting collections from the bar.
#include "upkeep/CollectionBarModel.h"

#include "settings/UserSettings.h"
#include "ui/ColorHex.h"
#include "ui/Palette.h"
#include "ui/PopUpPresenter.h"
#include "upkeep/CollectionName.h"
#include "upkeep/HiddenFileManager.h"
#include "platform/Uuid.h"

#include <QPointer>
#include <QTimer>

void CollectionBarModel::setEditingGroupID(std::optional<QUuid> id)
{
    editingGroupID_ = id;
    emit changed();
}

void CollectionBarModel::beginRename(const QUuid &id, const std::optional<QString> &name)
{
    // A rename of another collection is committed first. That can remove an unnamed new collection
    // and shift the indexes, so `id` is looked up only afterwards.
    if (editingGroupID_ && *editingGroupID_ != id)
        commitRename();
    if (!indexOf(id))
        return;
    editingName_ = name.value_or(QString());
    // A missing name marks a collection just added: its field starts empty, and the first text
    // typed still gets its initial treatment in setEditingName.
    hasAppliedInitialCap_ = name.has_value();
    // Stays false until the timer below fires, so a loss of focus reported in the meantime changes
    // nothing in setIsEditing and does not end the rename.
    isEditing_ = false;
    setEditingGroupID(id);
    settings_.setIsNamingGroup(true);
    QTimer::singleShot(focusDelayMilliseconds, this, [this, id] {
        // Within the delay the rename may have ended or passed to another collection, which must
        // not be given the focus on behalf of this one.
        if (editingGroupID_ == id) {
            isEditing_ = true;
            emit focusRequested();
        }
    });
}

void CollectionBarModel::setEditingName(const QString &value)
{
    // The flag passed is true only until a first non-empty value has come in, and false throughout
    // for a rename that began with a name. Emptying the field later does not bring it back.
    editingName_ = CollectionName::limited(value, !hasAppliedInitialCap_);
    if (!value.isEmpty())
        hasAppliedInitialCap_ = true;
    emit changed();
}

void CollectionBarModel::setIsEditing(bool editing)
{
    if (editing == isEditing_)
        return;
    isEditing_ = editing;
    if (!editing)
        commitRename();
}

void CollectionBarModel::commitRename()
{
    const std::optional<QUuid> old = editingGroupID_;
    const std::optional<int> index = old ? indexOf(*old) : std::nullopt;
    if (index) {
        const QString trimmed = CollectionName::trimmed(editingName_);
        const bool isNew = old == pendingNewGroupID_;
        if (trimmed.isEmpty()) {
            // An emptied name removes a collection just added, while an existing one simply keeps
            // its old name.
            if (isNew) {
                abandonNewCollection(*index);
                // Reset only after abandonNewCollection, which reads it to restore the selection.
                selectionBeforeAdd_.reset();
                pendingNewGroupID_.reset();
            }
        } else {
            settings_.renameGroup(*index, trimmed);
            if (isNew) {
                selectionBeforeAdd_.reset();
                pendingNewGroupID_.reset();
            }
        }
    } else if (pendingNewGroupID_ == old) {
        // Reached when the edited collection has left the list. With no rename under way `old` is
        // empty and never equals a set pending id, so a collection still waiting for its first
        // rename keeps its mark.
        pendingNewGroupID_.reset();
    }
    // Cleared before changed() is emitted: a name field that loses the focus as it disappears then
    // finds no change in setIsEditing and does not commit a second time.
    isEditing_ = false;
    setEditingGroupID(std::nullopt);
    settings_.setIsNamingGroup(false);
}

void CollectionBarModel::abandonNewCollection(int index)
{
    // Read before the removal shifts the indexes. If the user has selected another collection
    // since, the earlier selection is not restored.
    const bool wasSelected = settings_.selectedGroup() == index;
    settings_.removeGroup(index);
    if (wasSelected && selectionBeforeAdd_ && *selectionBeforeAdd_ >= 0 &&
        *selectionBeforeAdd_ < settings_.bookmarks().size())
        settings_.setSelectedGroup(*selectionBeforeAdd_);
}

bool CollectionBarModel::isNamingEmptyNewCollection() const
{
    // The first test matters: with neither a rename nor a new collection both optionals are empty
    // and would compare equal.
    return editingGroupID_ && editingGroupID_ == pendingNewGroupID_ && CollectionName::trimmed(editingName_).isEmpty();
}

QString CollectionBarModel::renamePlaceholder(const QUuid &id) const
{
    if (!editingName_.isEmpty() || id == pendingNewGroupID_)
        return {};
    const std::optional<int> index = indexOf(id);
    return index ? settings_.bookmarks().at(*index).name : QString();
}

QString CollectionBarModel::renameMeasureText(const QUuid &id) const
{
    // A new collection is measured by its typed text even when that is empty; an existing one
    // falls back to its current name, so its field does not collapse when emptied.
    if (id == pendingNewGroupID_ || !editingName_.isEmpty())
        return editingName_;
    return renamePlaceholder(id);
}

void CollectionBarModel::handleMouseEvent(MouseEvent event)
{
    // Runs from the event loop, so the rename does not end, nor an unnamed collection vanish,
    // inside the handling of the mouse event itself.
    const auto commitLater = [this] { QTimer::singleShot(0, this, [this] { commitRename(); }); };
    switch (event) {
    case MouseEvent::leftDown:
        pressBeganOutsideEditPill_ = !isHoveringEditPill_;
        break;
    case MouseEvent::leftUp:
        // Both press and release must fall outside the field, so selecting text and letting go
        // beyond its edge keeps the rename. A click on the add pill is spared while the new
        // collection has no name, matching the early return in handleAddPillTap.
        if (pressBeganOutsideEditPill_ && !isHoveringEditPill_ &&
            !(isHoveringAddButton_ && isNamingEmptyNewCollection()))
            commitLater();
        break;
    case MouseEvent::rightDown:
        if (!isHoveringEditPill_)
            commitLater();
        break;
    }
}

void CollectionBarModel::handleAddPillTap()
{
    if (isNamingEmptyNewCollection())
        return;
    // During any other rename the tap only commits it; adding a collection takes another tap.
    if (editingGroupID_) {
        commitRename();
        return;
    }
    addCollection();
    if (!settings_.bookmarks().isEmpty()) {
        const QUuid id = settings_.bookmarks().last().id;
        QTimer::singleShot(0, this, [this, id] { beginRename(id, std::nullopt); });
    }
    QTimer::singleShot(addWindowMilliseconds, this, [this] {
        isAddingGroup_ = false;
        emit changed();
    });
}

void CollectionBarModel::addCollection()
{
    isAddingGroup_ = true;
    // Taken before the group is added, for abandonNewCollection to return to.
    selectionBeforeAdd_ = settings_.selectedGroup();
    settings_.addGroup(UserSettings::defaultGroupName, QString());
    if (settings_.bookmarks().isEmpty())
        pendingNewGroupID_.reset();
    else
        pendingNewGroupID_ = settings_.bookmarks().last().id;
    emit changed();
}

void CollectionBarModel::requestDelete(const QUuid &id)
{
    const std::optional<int> index = indexOf(id);
    if (!index)
        return;
    // Only a collection with folders asks for confirmation. An empty one goes at once, and
    // refreshIndex_ is not called for it.
    if (!settings_.bookmarks().at(*index).paths.isEmpty()) {
        confirmDelete(id);
        return;
    }
    settings_.removeGroup(*index);
    forgetHiddenMark(id);
}

void CollectionBarModel::forgetHiddenMark(const QUuid &id)
{
    // The mark is dropped only once the collection is really gone; if the removal was refused, it
    // stays hidden.
    if (!indexOf(id) && hidden_.hiddenGroupIDs().contains(Uuid::toString(id)))
        hidden_.setCollectionHidden(false, id);
}

void CollectionBarModel::confirmDelete(const QUuid &id)
{
    const std::optional<int> index = indexOf(id);
    if (!index)
        return;
    const BookmarkGroup &group = settings_.bookmarks().at(*index);
    const qsizetype count = group.paths.size();
    AppPopUpConfig config;
    config.title = QStringLiteral("Delete \"%1\"?").arg(group.name);
    config.message = QStringLiteral("This will remove the entire collection including %1 folder path%2 and user made "
                                    "adjustments.")
                         .arg(count)
                         .arg(count == 1 ? QString() : QStringLiteral("s"));
    // The Delete action holds the id and a guarded pointer, since the list may change, or this
    // model be destroyed, while the question is open; deleteCollection looks the id up again.
    config.bottomButtons = {popUps_->button(QStringLiteral("Cancel"), Palette::white),
                            popUps_->button(QStringLiteral("Delete"), colorFromHex(QStringLiteral("F07676")),
                                           [self = QPointer(this), id] {
                                               if (self)
                                                   self->deleteCollection(id);
                                           })};
    popUps_->setConfig(std::move(config));
}

void CollectionBarModel::deleteCollection(const QUuid &id)
{
    const std::optional<int> index = indexOf(id);
    if (!index)
        return;
    settings_.removeGroup(*index);
    if (indexOf(id))
        return; // the last collection is never removed
    forgetHiddenMark(id);
    if (refreshIndex_)
        refreshIndex_();
}
