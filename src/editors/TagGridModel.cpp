/*
 * Runs the life of a tag name: a tag is appended nameless, its field opens, each edit is limited,
 * and commitRename stores the result or removes the tag. editingTagID_ names the tag whose field
 * is open, and pendingNewTagID_ marks a tag that has not received its first name; while both hold
 * the same id, a new tag is being named. Each change of this state emits editingChanged, from
 * which the view rebuilds itself. Deleting and choosing a drop position work on the same tag list.
 */
#include "editors/TagGridModel.h"

#include "ui/NearestFrame.h"

#include "library/annotations/TagStore.h"
#include "settings/NameText.h"
#include "settings/UserSettings.h"
#include "ui/AppFont.h"

#include <QSignalBlocker>

#include <algorithm>
#include <limits>

TagGridModel::TagGridModel(TagStore &store, UserSettings &settings, QObject *parent)
    : QObject(parent)
    , store_(store)
    , settings_(settings)
{
}

TagGridModel::~TagGridModel()
{
    // A grid that goes away ends its rename like any other ending; its view is gone by now, so
    // nobody is told.
    const QSignalBlocker quiet(this);
    commitRename();
}

std::optional<QString> TagGridModel::storedName(const QUuid &id) const
{
    // An absent tag gives nullopt while a nameless one gives an empty string; callers depend on
    // the difference.
    for (const SampleTag &tag : store_.tags()) {
        if (tag.id == id)
            return tag.name;
    }
    return std::nullopt;
}

void TagGridModel::setNaming(bool naming)
{
    settings_.setIsNamingGroup(naming);
}

std::optional<QUuid> TagGridModel::addTag()
{
    if (isNamingEmptyNewTag())
        return std::nullopt;
    // This click only ends the open rename; it takes another one to append a tag.
    if (editingTagID_) {
        commitRename();
        return std::nullopt;
    }
    const QUuid id = store_.appendNewTag();
    // Set before the field opens, so that beginRename and commitRename can recognise the tag as
    // new.
    pendingNewTagID_ = id;
    emit editingChanged();
    return id;
}

void TagGridModel::beginRename(const QUuid &id, bool isNew)
{
    // Done before the name is looked up, because ending the other rename can change the tag list.
    if (editingTagID_ && *editingTagID_ != id)
        commitRename();
    const std::optional<QString> name = storedName(id);
    if (!name) {
        // The tag went away before its field opened.
        if (pendingNewTagID_ == id)
            pendingNewTagID_.reset();
        return;
    }
    editingName_ = isNew ? QString() : *name;
    // An existing tag counts as already capitalised, so its name is left as typed.
    hasAppliedInitialCap_ = !isNew;
    editingTagID_ = id;
    setNaming(true);
    emit editingChanged();
}

QString TagGridModel::limitEditingName(const QString &value)
{
    QString result = value;
    // Counts graphemes, not UTF-16 units, so an accented letter or emoji made of several units
    // counts as one and is never cut in half.
    if (NameText::graphemeCount(result) > maxNameLength)
        result = NameText::graphemePrefix(result, maxNameLength).toString();
    // Typing k gives K. If the user then replaces it with a lower-case letter, that stays, because
    // the flag is already set. A whole code point is replaced, so a surrogate pair is not split.
    if (!hasAppliedInitialCap_ && !result.isEmpty()) {
        const NameText::CodePoint first = NameText::codePointAt(result, 0);
        const QString upper = QString::fromUcs4(&first.value, 1).toUpper();
        result = upper + result.mid(first.length);
        hasAppliedInitialCap_ = true;
    }
    // A 25th character is cut back to the text already held, so no signal follows; the caller has
    // to put the returned text into the field itself.
    if (result != editingName_) {
        editingName_ = result;
        emit editingChanged();
    }
    return result;
}

void TagGridModel::commitRename()
{
    // Several paths can end the same rename, such as Return, loss of focus or a click elsewhere;
    // whichever comes second finds nothing to do.
    if (!editingTagID_)
        return;
    const QUuid id = *editingTagID_;
    const bool isNew = pendingNewTagID_ == id;
    // The store trims names this way; a name it would trim to nothing is no name here either.
    const QString trimmed = editingName_.trimmed();
    if (trimmed.isEmpty()) {
        // An existing tag with a stored name survives an emptied field and keeps that name.
        if (isNew || storedName(id) == QString())
            store_.deleteTag(id);
    } else {
        store_.renameTag(id, trimmed);
        // Read back from the store, so created is not emitted for a tag that disappeared while its
        // field was open.
        const std::optional<QString> name = storedName(id);
        if (isNew && name && !name->isEmpty())
            emit created(id);
    }
    if (isNew)
        pendingNewTagID_.reset();
    editingTagID_.reset();
    editingName_.clear();
    setNaming(false);
    emit editingChanged();
}

bool TagGridModel::isNamingEmptyNewTag() const
{
    return editingTagID_ && editingTagID_ == pendingNewTagID_ && editingName_.trimmed().isEmpty();
}

FittedWidth TagGridModel::renameFieldWidth(const QUuid &id) const
{
    QString text = editingName_;
    // An emptied field of an existing tag is measured by the stored name, the name it would keep
    // on commit, so the pill does not collapse.
    if (pendingNewTagID_ != id && text.isEmpty())
        text = storedName(id).value_or(QString());
    return fittedFieldWidth(text, AppFont::regular11(), minFieldWidth, maxPillWidth);
}

TagGridModel::DeleteRequest TagGridModel::requestDelete(const QUuid &id)
{
    const TagPathMap &assignments = store_.assignments();
    const bool assigned = std::any_of(assignments.cbegin(), assignments.cend(),
                                      [&](const QSet<QUuid> &ids) { return ids.contains(id); });
    // One path carrying the tag is enough to ask first; nothing has been changed at this point.
    if (assigned)
        return DeleteRequest::needsConfirmation;
    confirmDelete(id);
    return DeleteRequest::deleted;
}

void TagGridModel::confirmDelete(const QUuid &id)
{
    // The rename is closed before the store deletes the tag, so a commit caused by the vanishing
    // field finds no rename and cannot write the name.
    if (editingTagID_ == id) {
        // The field of a tag that is going away closes without storing anything.
        if (pendingNewTagID_ == id)
            pendingNewTagID_.reset();
        editingTagID_.reset();
        editingName_.clear();
        setNaming(false);
        emit editingChanged();
    }
    store_.deleteTag(id);
}

double TagGridModel::gridHeight(double contentHeight, double maxHeight)
{
    // With a maximum of 112, a content height of 0 gives 25, 83 stays 83 and 141 becomes 112.
    return std::min(maxHeight, std::max(contentHeight, buttonHeight));
}

int TagGridModel::dropIndex(QPointF location, const QList<SampleTag> &tags, const QHash<QUuid, QRectF> &frames)
{
    QList<QUuid> ids;
    ids.reserve(tags.size());
    for (const SampleTag &tag : tags)
        ids.append(tag.id);
    const std::optional<NearestFrame> nearest = nearestFrame(location, ids, frames);
    if (!nearest)
        return 0;
    // If the nearest centre is at x 100 and belongs to index 2, a drop at x 120 gives 3 and one at
    // x 90 gives 2. Right of the last tag the result equals the number of tags.
    return nearest->centre.x() < location.x() ? nearest->index + 1 : nearest->index;
}
