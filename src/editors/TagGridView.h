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

class AnimatedValue;
class ChangeMotion;
class FlowLayout;
class QFontMetricsF;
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
// assigned) and reorders tags by dragging, on the shared tag store. Every tag has its place in
// the rows, but only the rows in view and a view's height above and below them hold pill
// widgets (and the tag being renamed or dragged, wherever it is): scrolling makes the pills of
// the rows it brings near and lets go of those it leaves behind. A pill takes its first state at
// once; later changes of its state move with the embedding card's change motion when the card
// animates its changes (ChangeMotion). Main thread only.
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

    // Whether every tag's place has its pill's final width. The names of a long list are
    // measured a slice per turn of the event loop after the first rows; until then the places
    // further down are estimated from the names' lengths.
    bool hasMeasuredAllNames() const { return unmeasuredFrom_ >= order_.size(); }

    // For tests and the embedding views: the pill of a tag while it has one (its row is in view
    // or near, or it is being renamed or dragged), the "New tag" button.
    TagPill *pill(const QUuid &id) const;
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
    void showEvent(QShowEvent *event) override;

private:
    class Slot;

    void syncPills();
    // Makes the pills of the places in view or near and of the tag renamed or dragged, and lets
    // go of the others; now, or on the next turn of the event loop once the places settled.
    void showPillsInView();
    void scheduleShowPills();
    void makePill(Slot &slot);
    void releasePill(Slot &slot);
    void configurePill(const Slot &slot) const;
    // Measures names of places not measured yet, in list order, up to `most` of them and for
    // about `budgetMs`; the layout then takes the new widths.
    void measureNames(qsizetype most, qint64 budgetMs);
    void measureMoreNames();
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
    // Each tag's place in the rows, owned by the flow layout while it holds them.
    QHash<QUuid, Slot *> slots_;
    QList<Slot *> order_; // the places in list order
    qsizetype unmeasuredFrom_ = 0; // every place before it has its name measured
    bool showPending_ = false;
    bool measurePending_ = false;
    bool monitoring_ = false;
    bool pressBeganOutsideEditPill_ = false;
    std::optional<QUuid> draggingID_;
    std::optional<int> dropTargetIndex_;
    QHash<QUuid, QRectF> tagFrames_;
    // Whether the pills' state changes move; a pill made later takes it after its first state.
    ChangeMotion *stateMotion_;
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
    ChangeMotion *stateMotion() const { return motion_; }
    // The look as drawn now, on its way to the state's.
    TagPillLook shownLook() const;
    // The name field while the name is edited; none otherwise.
    class QLineEdit *field() const { return field_; }
    void setEditing(bool editing, const QString &text, double fieldWidth);
    void setDragged(bool dragged);
    LiftEffect *lift() const { return lift_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The size of a pill showing the name, measured with the metrics of its font.
    static QSize naturalSize(const QFontMetricsF &metrics, const QString &name);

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

    UserSettings &settings_;
    QUuid id_;
    QString name_;
    QSize naturalSize_;
    TagButtonState state_ = TagButtonState::off;
    class QLineEdit *field_ = nullptr;
    double fieldWidth_ = 0;
    bool dragged_ = false;
    LiftEffect *lift_;
    ChangeMotion *motion_;
    AnimatedValue *accent_;
    AnimatedValue *labelOpacity_;
    AnimatedValue *tintOpacity_;
    AnimatedValue *outline_;
    std::optional<QPoint> pressPos_; // in the parent's coordinates
    bool dragging_ = false;
};
