#pragma once

#include "library/annotations/SampleTag.h"
#include "ui/FittedFieldWidth.h"

#include <QHash>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <optional>

class TagStore;
class UserSettings;

// The window-free side of the tag grid: naming a new tag, renaming a tag in place, deleting one,
// the grid's height rule and where a dragged pill would land. Works on the shared tag store;
// the grid view draws what it says and hands it the user's input. Main thread only.
class TagGridModel : public QObject {
    Q_OBJECT
public:
    static constexpr double gap = 4;
    static constexpr double buttonHeight = 25;
    static constexpr double maxPillWidth = 110;
    static constexpr double minFieldWidth = 12;
    static constexpr double pillPadding = 8;
    static constexpr qsizetype maxNameLength = 24;

    enum class DeleteRequest {
        deleted,   // the tag was assigned to nothing and is gone
        needsConfirmation,
    };

    TagGridModel(TagStore &store, UserSettings &settings, QObject *parent = nullptr);
    ~TagGridModel() override;

    TagStore &store() const { return store_; }
    std::optional<QUuid> editingTagID() const { return editingTagID_; }
    const QString &editingName() const { return editingName_; }
    std::optional<QUuid> pendingNewTagID() const { return pendingNewTagID_; }

    // "New tag": nothing while an empty new tag waits for its name; ends a rename in progress
    // and nothing more; otherwise appends a nameless tag and returns it, for the view to open
    // its name field on the next turn of the event loop (beginRename with isNew).
    std::optional<QUuid> addTag();
    // Opens the tag's name field, ending another rename first; the new tag's field starts empty
    // and gets its first letter upper-cased once, an existing tag's field starts with its name.
    void beginRename(const QUuid &id, bool isNew);
    // A change of the field's text: kept to 24 characters, the first upper-cased once when
    // naming a new tag. Returns the text the field must show.
    QString limitEditingName(const QString &value);
    // Ends the rename. The name is trimmed as the store trims names; an empty one keeps an
    // existing tag's name and removes a new (or still nameless) tag. A new tag that receives a
    // name is reported through created.
    void commitRename();
    // A new tag waits for its name and its field holds nothing but blanks.
    bool isNamingEmptyNewTag() const;
    // The field's width (12 to 110) and how far its text runs past 110.
    FittedWidth renameFieldWidth(const QUuid &id) const;

    // "Delete": a tag assigned nowhere goes at once; any other asks first (confirmDelete).
    DeleteRequest requestDelete(const QUuid &id);
    void confirmDelete(const QUuid &id);

    // The grid's height: at least one row, at most maxHeight.
    static double gridHeight(double contentHeight, double maxHeight);
    // Where a pill dropped at the location lands: the position of the tag whose frame's centre
    // is nearest (an earlier tag wins a tie), or the next one when the location lies right of
    // that centre; 0 without tags or frames.
    static int dropIndex(QPointF location, const QList<SampleTag> &tags, const QHash<QUuid, QRectF> &frames);

signals:
    // A newly created tag received its first name.
    void created(const QUuid &id);
    // The rename state changed (a field opened, closed or changed its text).
    void editingChanged();

private:
    std::optional<QString> storedName(const QUuid &id) const;
    void setNaming(bool naming);

    TagStore &store_;
    UserSettings &settings_;
    std::optional<QUuid> editingTagID_;
    QString editingName_;
    std::optional<QUuid> pendingNewTagID_;
    bool hasAppliedInitialCap_ = false;
};
