#pragma once

#include "editors/TagButtonState.h"
#include "ui/Motion.h"

#include <QHash>
#include <QPointer>
#include <QRectF>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class FlowLayout;
class LiftEffect;
class PopUpPresenter;
class QScrollArea;
class TagGridModel;
class TagPill;
class TagStore;
class UserSettings;
class NewTagButton;

// The user's tags as pills that wrap into rows, followed by the "New tag" button, in a vertical
// scroll area as high as its rows up to a maximum. The embedding view says in which state each
// pill is drawn and learns of clicks on pills and of tags created here; the grid itself only
// maintains the tag list: it creates, renames in place, deletes (asking first when the tag is
// assigned) and reorders tags by dragging, on the shared tag store. Main thread only.
class TagGridView : public QWidget {
    Q_OBJECT
public:
    using StateOf = std::function<TagButtonState(const QUuid &)>;
    using TagAction = std::function<void(const QUuid &)>;
    // Pills glide to their new places over this long when the tag list changes.
    static constexpr int listChangeMs = 150;

    TagGridView(UserSettings &settings, TagStore &store, PopUpPresenter &popUps, StateOf state, TagAction onTap,
                TagAction onCreate, double maxHeight, QWidget *parent = nullptr);
    ~TagGridView() override;

    TagGridModel &model() const { return *model_; }
    // Asks the embedding view again for every pill's state.
    void refreshStates();

    // For tests and the embedding views: the pill of a tag, the "New tag" button.
    TagPill *pill(const QUuid &id) const { return pills_.value(id); }
    QWidget *newTagButton() const;
    // The tag being dragged and the position it would be dropped at.
    std::optional<QUuid> draggingID() const { return draggingID_; }
    std::optional<int> dropTargetIndex() const { return dropTargetIndex_; }

    // The drag of a pill, in the coordinates of the wrapped pills: started by the first move
    // beyond 8 pixels, ended by the release. Nothing while a name is edited.
    void dragChanged(const QUuid &id, QPointF start, QPointF location);
    void dragEnded(QPointF location);
    // "Delete" of a pill's menu: at once when the tag is assigned nowhere, else after the
    // confirmation pop-up.
    void requestDelete(const QUuid &id);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void syncPills();
    void updateHeight();
    void showPillMenu(const QUuid &id, const QPoint &globalPos);
    void addTag();
    void beginRename(const QUuid &id, bool isNew);
    void updateMouseMonitor();
    bool isOverEditPill(const QPoint &globalPos) const;
    bool isOverAddButton(const QPoint &globalPos) const;
    QHash<QUuid, QRectF> currentFrames() const;
    std::optional<int> indexOf(const QUuid &id) const;
    void setMoves(const Motion::Timing &timing);

    UserSettings &settings_;
    TagStore &store_;
    PopUpPresenter &popUps_;
    StateOf state_;
    TagAction onTap_;
    TagAction onCreate_;
    double maxHeight_;
    TagGridModel *model_;
    QScrollArea *scroll_;
    QWidget *content_;
    FlowLayout *flow_;
    NewTagButton *addButton_;
    QHash<QUuid, TagPill *> pills_;
    bool monitoring_ = false;
    bool pressBeganOutsideEditPill_ = false;
    std::optional<QUuid> draggingID_;
    std::optional<int> dropTargetIndex_;
    QHash<QUuid, QRectF> tagFrames_;
};

// One tag's pill, drawn for its state; while its name is edited, the edit pill with the name
// field. Reports clicks, drags and context-menu requests to its grid.
class TagPill : public QWidget {
    Q_OBJECT
public:
    TagPill(UserSettings &settings, const QUuid &id, QWidget *parent = nullptr);

    QUuid id() const { return id_; }
    QString name() const { return name_; }
    void setName(const QString &name);
    TagButtonState state() const { return state_; }
    void setState(TagButtonState state);
    // The name field while the name is edited; none otherwise.
    class QLineEdit *field() const { return field_; }
    void setEditing(bool editing, const QString &text, double fieldWidth);
    void setDragged(bool dragged);
    LiftEffect *lift() const { return lift_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void tapped(const QUuid &id);
    void dragMoved(const QUuid &id, QPoint pressPos, QPoint currentPos);
    void dragReleased(QPoint currentPos);
    void menuRequested(const QUuid &id, const QPoint &globalPos);
    void nameEdited(const QString &text);
    void nameCommitted();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void refreshToolTip();
    double labelWidth() const;

    UserSettings &settings_;
    QUuid id_;
    QString name_;
    TagButtonState state_ = TagButtonState::off;
    class QLineEdit *field_ = nullptr;
    double fieldWidth_ = 0;
    bool dragged_ = false;
    LiftEffect *lift_;
    std::optional<QPoint> pressPos_;
    bool dragging_ = false;
};
