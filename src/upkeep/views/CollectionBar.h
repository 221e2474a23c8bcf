#pragma once

#include "upkeep/CollectionBarModel.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>

class AddCollectionPill;
class CollectionPill;
class FlowLayout;
class HiddenFileManager;
class PopUpPresenter;
class UserSettings;

// The strip of collection pills above the browser: one pill per collection the user sees, in
// rows that wrap, then the add pill. It keeps its pills in step with the collections, the
// selection and the hide modes; follows a dragged pill with the gap where it would land; watches
// the application's mouse clicks while a name is edited (a click elsewhere ends the rename); and
// opens the colour picker under a pill. A change of hide mode, of the hidden set or of the
// selection, and a delete, is animated: pills that join or leave fade and scale in or out while
// the others glide to their new places and sizes, and the bar's height glides with them when the
// rows change. Main thread only.
class CollectionBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int padding = 10;
    static constexpr int spacing = 5;
    // Pills glide to new places over this long when the selection or the hide mode changes.
    static constexpr int moveMilliseconds = 200;

    // `refreshIndex` brings the index up to date after a collection with root folders is deleted.
    CollectionBar(UserSettings &settings, HiddenFileManager &hidden, PopUpPresenter &popUps,
                  std::function<void()> refreshIndex, QWidget *parent = nullptr);
    ~CollectionBar() override;

    CollectionBarModel &model() { return *model_; }
    FlowLayout &flow() const { return *flow_; }
    CollectionPill *pill(const QUuid &id) const { return pills_.value(id); }
    AddCollectionPill *addPill() const { return addPill_; }
    // The colour picker on screen, if any.
    QWidget *colorPopover() const { return popover_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void scheduleRebuild();
    // A rebuild for a change whose pills come, go and resize with the bar's motion.
    void scheduleAnimatedRebuild();
    // A collection with a pill in the bar is gone from the collections (deleted).
    bool losesCollection() const;
    // A pill that has left the bar fades out where it stood, then goes.
    void letGo(CollectionPill *pill, bool animated);
    void handleDragMoved(const QUuid &id, QPointF translation, QPoint globalPos);
    void handleDragEnded(QPoint globalPos);
    void updateMouseMonitor();
    void updateColorPopover();
    void keepFocusInNameField();
    bool isOver(const QWidget *widget, QPoint globalPos) const;

    CollectionBarModel *model_;
    FlowLayout *flow_;
    QHash<QUuid, CollectionPill *> pills_;
    // Pills on their way out, out of the layout; one that comes back turns round.
    QHash<QUuid, CollectionPill *> leaving_;
    AddCollectionPill *addPill_;
    bool monitorInstalled_ = false;
    quint64 lastMonitoredTimestamp_ = 0;
    int lastMonitoredType_ = 0;
    QPointer<QWidget> popover_;
    QUuid popoverTarget_;
    bool rebuildScheduled_ = false;
    bool animatedChange_ = false;
    // The pills last built are on screen: the pills of a first showing take their places
    // without a motion, a change after it moves them.
    bool builtOnScreen_ = false;
};
