/*
 * Words the pop-up shown after a cancelled sync. The list of names picks between two cases: empty
 * means a general sync was cancelled and offers another attempt, otherwise the named folders were
 * dropped from the browser and there is only an OK button. Building is kept apart from showing, so
 * the config can be had without putting it on screen.
 */
#include "app/SyncCancelledPopUp.h"

#include "ui/Palette.h"
#include "ui/PopUpPresenter.h"

AppPopUpConfig syncCancelledPopUpConfig(const QStringList &names, PopUpPresenter &presenter,
                                        std::function<void()> resync)
{
    AppPopUpConfig config;
    if (names.isEmpty()) {
        config.title = QStringLiteral("Sync cancelled");
        config.message = QStringLiteral("The sync was cancelled. Your library may not be up to date.");
        // The callback is moved into this button; with names in the list it is not used at all.
        config.bottomButtons = {presenter.button(QStringLiteral("Attempt re-sync"), Palette::white, std::move(resync)),
                                presenter.button(QStringLiteral("Dismiss"), Palette::white)};
        return config;
    }
    const bool one = names.size() == 1;
    // One name is quoted as it is, while three become “3 folders”.
    const QString what = one ? QStringLiteral("“") + names.first() + QStringLiteral("”")
                             : QString::number(names.size()) + QStringLiteral(" folders");
    config.title = QStringLiteral("Import cancelled");
    config.message = QStringLiteral("The indexing of ") + what + QStringLiteral(" was cancelled and ")
        + (one ? QStringLiteral("the folder has") : QStringLiteral("they have"))
        + QStringLiteral(" been removed from the browser.");
    config.bottomButtons = {presenter.button(QStringLiteral("OK"), Palette::white)};
    return config;
}

void syncCancelledPopUp(const QStringList &names, PopUpPresenter &presenter, std::function<void()> resync)
{
    presenter.setConfig(syncCancelledPopUpConfig(names, presenter, std::move(resync)));
}
