#pragma once

#include "ui/AppPopUpView.h"
#include "upkeep/SyncIssueCardModel.h"

#include <QPointer>
#include <QWidget>

class MissingFileTracker;
class UserSettings;

// The card of the first queued sync issue, drawn as a pop-up card. It rebuilds itself whenever
// the queue or the theme changes and keeps its last content while the queue is empty (the
// layer holding it is fading out then). Its buttons never close it: only the queue does.
class SyncIssueCard : public QWidget {
    Q_OBJECT
public:
    SyncIssueCard(MissingFileTracker &tracker, UserSettings &settings, SyncIssueCardModel::Actions actions,
                  QWidget *parent = nullptr);

    // The model of what is shown; nothing before the first non-empty queue.
    const std::optional<SyncIssueCardModel> &model() const { return model_; }
    AppPopUpView *popUpView() const { return view_; }

private:
    void rebuild();

    MissingFileTracker &tracker_;
    UserSettings &settings_;
    SyncIssueCardModel::Actions actions_;
    std::optional<SyncIssueCardModel> model_;
    QPointer<AppPopUpView> view_;
};
