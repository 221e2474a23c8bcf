#include "upkeep/views/SyncIssueCard.h"

#include "ui/AppPopUpView.h"
#include "platform/FolderRules.h"
#include "upkeep/MissingFileTracker.h"
#include "ui/Palette.h"
#include "settings/UserSettings.h"

SyncIssueCard::SyncIssueCard(MissingFileTracker &tracker, UserSettings &settings, SyncIssueCardModel::Actions actions,
                             QWidget *parent)
    : QWidget(parent)
    , tracker_(tracker)
    , settings_(settings)
    , actions_(std::move(actions))
{
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&tracker_, &MissingFileTracker::promptQueueChanged, this, &SyncIssueCard::rebuild);
    connect(&settings_, &UserSettings::selectedThemeChanged, this, &SyncIssueCard::rebuild);
    rebuild();
}

void SyncIssueCard::rebuild()
{
    std::optional<SyncIssueCardModel> model =
        SyncIssueCardModel::make(tracker_.promptQueue(), tracker_.syncedRootPaths(), FolderRules::realHomeFolder());
    if (!model)
        return;
    model_ = std::move(model);
    // The old card may be running the click that changed the queue; it goes once that is over.
    if (view_) {
        view_->hide();
        view_->deleteLater();
    }
    view_ = new AppPopUpView(model_->config(tracker_, actions_, Palette::themeColor(settings_)), this);
    view_->move(0, 0);
    view_->show();

    const QSize old = size();
    setFixedSize(view_->size());
    // The holder centres the card when it is placed; a card of another height centres itself.
    if (parentWidget() && old != size())
        move((parentWidget()->width() - width()) / 2, (parentWidget()->height() - height()) / 2);
}
