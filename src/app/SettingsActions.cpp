#include "app/SettingsActions.h"

#include "indexing/LibraryIndexManager.h"
#include "platform/Defaults.h"
#include "settings/SyncSettings.h"
#include "settings/UserSettings.h"
#include "ui/Palette.h"
#include "ui/PopUpPresenter.h"

#include <QTimer>

SettingsActions::SettingsActions(UserSettings &settings, SyncSettings &sync, PopUpPresenter &popUps,
                                 LibraryIndexManager &index, QObject *parent)
    : QObject(parent)
    , settings_(settings)
    , sync_(sync)
    , popUps_(popUps)
    , index_(index)
{
}

int SettingsActions::value(SettingsRows::Setting setting) const
{
    return SettingsRows::value(setting, settings_, sync_);
}

void SettingsActions::write(SettingsRows::Setting setting, int value)
{
    SettingsRows::write(setting, value, settings_, sync_);
}

void SettingsActions::setSelectedTheme(int index)
{
    if (index != settings_.selectedTheme())
        settings_.setSelectedTheme(index);
}

void SettingsActions::syncNow()
{
    index_.requestSync(settings_);
}

void SettingsActions::confirmRestoreDefaults()
{
    AppPopUpConfig config;
    config.title = QStringLiteral("Restore default settings?");
    config.message = QStringLiteral("This resets every setting to its default. Your collections and folders are kept.");
    config.bottomButtons = {popUps_.button(QStringLiteral("Cancel"), Palette::white),
                            popUps_.button(QStringLiteral("Restore"), Palette::white,
                                           [this] { applyReset(Reset::defaults); })};
    popUps_.setConfig(config);
}

void SettingsActions::confirmFactoryReset()
{
    AppPopUpConfig config;
    config.title = QStringLiteral("Factory reset?");
    config.message = QStringLiteral(
        "This resets all settings and removes all collections and folder paths. This cannot be undone.");
    config.bottomButtons = {popUps_.button(QStringLiteral("Cancel"), Palette::white),
                            popUps_.button(QStringLiteral("Reset"), Palette::warningRed,
                                           [this] { applyReset(Reset::factory); })};
    popUps_.setConfig(config);
}

void SettingsActions::applyReset(Reset reset)
{
    if (reset == Reset::factory)
        settings_.factoryReset();
    else
        settings_.restoreDefaultSettings();
    sync_.resetToDefaults();
    // Every key of the reset reaches the file in one atomic write, not a half-reset file: the
    // copy the writer takes holds them all. It is written on the store's writer thread.
    settings_.defaults().saveNow();
    if (reset == Reset::factory)
        emptyIndex();
}

void SettingsActions::emptyIndex()
{
    // A run that started before the reset still walks the old collections: the index is
    // emptied after it has ended.
    disconnect(waitingForRun_);
    if (!index_.isInitializing()) {
        index_.rebuildIndex(settings_, false);
        return;
    }
    waitingForRun_ = connect(&index_, &LibraryIndexManager::isInitializingChanged, this, [this] {
        if (index_.isInitializing())
            return;
        disconnect(waitingForRun_);
        // Once the ending run has finished its own bookkeeping.
        QTimer::singleShot(0, this, [this] { emptyIndex(); });
    });
}
