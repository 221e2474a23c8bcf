#pragma once

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class HiddenFileManager;
class PopUpPresenter;
class UserSettings;

// The state and the operations of the collection bar: which pills it shows, selection by click
// and double click, renaming in place, adding, deleting, colours, hiding and reordering by drag.
// The collections, the selection and the hidden set belong to UserSettings and
// HiddenFileManager; this holds only what the bar shows meanwhile. Every operation names its
// collection by id and finds its current index when it runs, so a list that changed since the
// pills were drawn never lets an action reach another collection.
// Main thread only; the deferred steps run on the main event loop.
class CollectionBarModel : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    static constexpr int doubleClickMilliseconds = 350;
    static constexpr int focusDelayMilliseconds = 50;
    static constexpr int addWindowMilliseconds = 350;
    static constexpr double dragStartDistance = 8;

    // One entry of the bar: a collection's pill, or the add pill (index -1) which is always last.
    struct GroupItem {
        int index = -1;
        QUuid id;
        QString name;
        QColor color;
        QString colorHex;
        bool isHidden = false;

        bool isAddButton() const { return index < 0; }
        bool operator==(const GroupItem &) const = default;
    };

    enum class MenuAction { toggleHidden, editName, editColor, remove, divider };
    struct MenuEntry {
        MenuAction action;
        QString title;
        bool operator==(const MenuEntry &) const = default;
    };

    // `refreshIndex` brings the index up to date after a collection with root folders was
    // deleted (a sync while the index is fresh, a rebuild otherwise).
    CollectionBarModel(UserSettings &settings, HiddenFileManager &hidden, PopUpPresenter &popUps,
                       std::function<void()> refreshIndex, Clock now = {}, QObject *parent = nullptr);
    ~CollectionBarModel() override;

    UserSettings &settings() const { return settings_; }
    HiddenFileManager &hiddenFiles() const { return hidden_; }
    // Where the delete confirmation is shown.
    void setPopUps(PopUpPresenter &popUps) { popUps_ = &popUps; }

    // ---- Items and clicks ------------------------------------------------------------------
    QList<GroupItem> items() const;
    static std::optional<int> itemIndex(const std::optional<QUuid> &id, const QList<GroupItem> &items);
    // The item of a collection as it is now; none when the collection is gone or has no pill.
    std::optional<GroupItem> item(const QUuid &id) const;
    QUuid addButtonID() const { return addButtonID_; }
    bool isSelected(const GroupItem &item) const;
    // Drawn at reduced opacity: a hidden collection in hide mode, unless only hidden ones show.
    bool isDimmed(const GroupItem &item) const;
    // The pill shows the hide mark instead of its colour dot.
    bool showsHideMark(const GroupItem &item) const;

    // One click on a pill: selects the collection; a second click within 0.35 s renames it.
    void handlePillTap(const QUuid &id);
    QList<MenuEntry> contextMenu(const QUuid &id) const;
    void runMenuAction(MenuAction action, const QUuid &id);

    // ---- Renaming, adding, deleting --------------------------------------------------------
    std::optional<QUuid> editingGroupID() const { return editingGroupID_; }
    QString editingName() const { return editingName_; }
    std::optional<QUuid> pendingNewGroupID() const { return pendingNewGroupID_; }
    bool isEditing() const { return isEditing_; }
    bool isAddingGroup() const { return isAddingGroup_; }
    std::optional<int> selectionBeforeAdd() const { return selectionBeforeAdd_; }

    void beginRename(const QUuid &id, const std::optional<QString> &name);
    // Every change of the name field's text; the field shows editingName() afterwards.
    void setEditingName(const QString &value);
    // The name field's keyboard focus; losing it ends the rename.
    void setIsEditing(bool editing);
    void commitRename();
    bool isNamingEmptyNewCollection() const;
    // What the name field shows faintly behind an emptied text, and the text its width is
    // measured from.
    QString renamePlaceholder(const QUuid &id) const;
    QString renameMeasureText(const QUuid &id) const;

    // Mouse events anywhere in the application while a name is edited. They are never consumed.
    enum class MouseEvent { leftDown, leftUp, rightDown };
    void handleMouseEvent(MouseEvent event);
    void setHoveringEditPill(bool hovering) { isHoveringEditPill_ = hovering; }
    void setHoveringAddButton(bool hovering) { isHoveringAddButton_ = hovering; }

    void handleAddPillTap();
    void requestDelete(const QUuid &id);
    void deleteCollection(const QUuid &id);

    // ---- Colour and hiding -----------------------------------------------------------------
    static const QStringList swatches;
    std::optional<QUuid> colorPickerTarget() const { return colorPickerTarget_; }
    void openColorPicker(const QUuid &id);
    void closeColorPicker();
    void setCollectionColor(const QString &hex, const QUuid &id);
    void toggleCollectionHidden(const QUuid &id);

    // ---- Reordering by drag ----------------------------------------------------------------
    std::optional<QUuid> draggingID() const { return draggingID_; }
    QPointF dragTranslation() const { return dragTranslation_; }
    std::optional<int> dropTargetIndex() const { return dropTargetIndex_; }
    // The dragged pill's position among items(), for the layout.
    std::optional<int> draggingIndex() const;
    // Pill frames in the bar's coordinates; kept as they were while a drag is under way.
    void setPillFrames(const QHash<QUuid, QRectF> &frames);
    const QHash<QUuid, QRectF> &pillFrames() const { return pillFrames_; }
    bool isDragCandidate(int collectionIndex) const;
    int nearestDropTarget(QPointF location) const;
    int collectionIndexForDropTarget(int position) const;
    // The drag gesture of a pill: moves past 8 px, then the release.
    void updateDropTarget(const QUuid &id, QPointF translation, QPointF location);
    void endPillDrag(QPointF location);

signals:
    // Any of the bar's own state changed (the owners' data signal on their own).
    void changed();
    // The name field should take the keyboard focus.
    void focusRequested();

private:
    std::optional<int> indexOf(const QUuid &id) const;
    void setEditingGroupID(std::optional<QUuid> id);
    void abandonNewCollection(int index);
    void addCollection();
    void confirmDelete(const QUuid &id);
    // A deleted collection's id leaves the hidden set with it.
    void forgetHiddenMark(const QUuid &id);
    void selectNearestVisibleCollection(int index);
    void reselectUnhiddenCollection(const QUuid &id);
    bool isCollectionShown(int index) const;
    QList<int> dragCandidates() const;
    void finishDrag(const QUuid &id, int destination);
    QDateTime now() const;

    UserSettings &settings_;
    HiddenFileManager &hidden_;
    PopUpPresenter *popUps_;
    std::function<void()> refreshIndex_;
    Clock now_;

    std::optional<QUuid> editingGroupID_;
    QString editingName_;
    std::optional<QUuid> pendingNewGroupID_;
    std::optional<QUuid> colorPickerTarget_;
    bool hasAppliedInitialCap_ = false;
    bool isHoveringEditPill_ = false;
    bool isHoveringAddButton_ = false;
    bool isAddingGroup_ = false;
    std::optional<int> selectionBeforeAdd_;
    bool pressBeganOutsideEditPill_ = false;
    QHash<QUuid, QDateTime> lastTapTime_;
    bool isEditing_ = false;
    QUuid addButtonID_;
    std::optional<QUuid> draggingID_;
    QPointF dragTranslation_;
    std::optional<int> dropTargetIndex_;
    QHash<QUuid, QRectF> pillFrames_;
};
