#pragma once

#include "upkeep/CollectionBarModel.h"
#include "upkeep/CollectionPillMotion.h"

#include <QPoint>
#include <QWidget>

class LiftEffect;
class PillPresence;
class QLineEdit;
class QMenu;
class QPainter;
struct CollectionPillLook;

// One collection's pill in the collection bar: its colour dot (or the hide mark in hide mode),
// its name, and the fill and outline of its state; while its name is edited, the name field in
// its place. A click selects (a quick second one renames), on the pill pressed though the bar
// glides it from under the pointer before the release; a double click on the dot opens the
// colour picker, the context menu offers hide, rename, colour and delete, and a move of 8 px
// starts a drag that the bar follows. Every action names the collection by id. A change of
// selection, hide mode or hidden state moves its look (CollectionPillMotion); the start and end
// of a rename take theirs at once. A pill that joins or leaves the bar in an animated change
// fades and scales in or out (PillPresence); a leaving one takes no clicks. Main thread only.
class CollectionPill : public QWidget {
    Q_OBJECT
public:
    static constexpr int pillHeight = 28;
    static constexpr int maxNameWidth = 140;
    static constexpr int minFieldWidth = 5;
    static constexpr int dotBox = 11;
    static constexpr int dotDiameter = 9;

    // `entering`: the pill starts invisible and comes in with its presence's motion.
    CollectionPill(CollectionBarModel &model, const CollectionBarModel::GroupItem &item, bool isNew,
                   bool entering = false, QWidget *parent = nullptr);

    QUuid id() const { return item_.id; }
    void setItem(const CollectionBarModel::GroupItem &item);
    bool isEditingName() const { return field_ != nullptr; }
    QLineEdit *nameField() const { return field_; }
    // Updates the look from the model (selection, modes, the name being edited).
    void refresh();
    // Where the leading mark (dot or hide mark) is drawn once the look has settled.
    QRect leadingMarkRect() const;
    // While dragged the pill is drawn 6 % larger over a shadow; set down, it settles back.
    void setLifted(bool lifted);
    LiftEffect *lift() const { return lift_; }
    // Comes in (again) or goes out; a pill that has gone out is the bar's to drop.
    void enter();
    void leave();
    PillPresence *presence() const { return presence_; }
    // The help text at a point: the hide mark's ("Mark as hidden", or "Will be hidden - press H
    // to apply" when marked) while it is shown; empty elsewhere.
    QString toolTipAt(QPoint pos) const;
    // The context menu's entries; "Delete" in the warning colour with its icon.
    void fillMenu(QMenu &menu);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // A drag past 8 px: the translation since the press and the pointer's global position.
    void dragMoved(const QUuid &id, QPointF translation, QPoint globalPos);
    void dragEnded(QPoint globalPos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void setEditing(bool editing);
    void updateFieldWidth();
    int fieldWidth() const;
    int nameWidth() const;
    void showMenu(QPoint globalPos);
    CollectionPillMotion::State lookState() const;
    void paintLeadingMarks(QPainter &painter, const CollectionPillLook &look) const;

    CollectionBarModel &model_;
    CollectionBarModel::GroupItem item_;
    PillPresence *reveal_; // a just-added pill growing in
    PillPresence *presence_;
    LiftEffect *lift_;
    QLineEdit *field_ = nullptr;
    CollectionPillMotion *motion_;
    bool pressed_ = false;
    bool dragging_ = false;
    bool secondClickOnDot_ = false;
    QPoint pressGlobal_;
    QPoint pressPos_; // in the pill as it stood at the press
};
