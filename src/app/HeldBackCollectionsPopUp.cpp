/*
 * Raises a one-button warning pop-up at once when the settings already hold their collections
 * back, and again on each later signal from them.
 */
#include "app/HeldBackCollectionsPopUp.h"

#include "settings/UserSettings.h"
#include "ui/Palette.h"
#include "ui/PopUpPresenter.h"

AppPopUpConfig heldBackCollectionsPopUpConfig(PopUpPresenter &presenter)
{
    AppPopUpConfig config;
    config.title = QStringLiteral("Collections");
    config.message = QStringLiteral("Your saved collections could not be read, and no copy of them could be made. "
                                    "They were left untouched; until the application can save a copy, changes to "
                                    "the collections will not be kept.");
    config.bottomButtons = {presenter.button(QStringLiteral("OK"), Palette::white)};
    return config;
}

void watchHeldBackCollections(UserSettings &settings, PopUpPresenter &presenter, QObject *context)
{
    // The presenter is captured by reference, so it has to outlive context, whose destruction ends
    // the connection.
    const auto show = [&presenter] { presenter.setConfig(heldBackCollectionsPopUpConfig(presenter)); };
    // Checked before connecting, since a signal emitted earlier would not be delivered here.
    if (settings.collectionsHeldBack())
        show();
    QObject::connect(&settings, &UserSettings::collectionsHeldBackFound, context, show);
}
