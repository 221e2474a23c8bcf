/*
 * Turns failures of the settings store into pop-ups. A failed save arrives through the store's
 * signal, is filtered by kind and becomes a pop-up at once, while the notice about an unreadable
 * file waits until showStartNotice is called. The two config builders work from their arguments
 * alone, and the presenter serves twice: it makes their buttons and then shows the finished
 * config.
 */
#include "app/SettingsSaveNotices.h"

#include "ui/Palette.h"
#include "ui/PopUpPresenter.h"

#include <QDir>
#include <QFileInfo>

SettingsSaveNotices::SettingsSaveNotices(Defaults &defaults, PopUpPresenter &popUps, QObject *parent)
    : QObject(parent)
    , defaults_(defaults)
    , popUps_(popUps)
{
    connect(&defaults_, &Defaults::saveFailed, this, &SettingsSaveNotices::saveFailed);
}

AppPopUpConfig SettingsSaveNotices::saveFailedConfig(Defaults::SaveFailure failure, const QString &folder,
                                                     const QString &message, PopUpPresenter &popUps)
{
    // Starts with a space because it is appended to a finished sentence in every case below.
    const QString kept = QStringLiteral(" Your changes are kept while PLIM Browser is open and are saved with the "
                                        "next change once that is possible again.");
    AppPopUpConfig config;
    config.title = QStringLiteral("Couldn't save your settings");
    switch (failure) {
    case Defaults::SaveFailure::DiskFull:
        config.message = QStringLiteral("The disk is full (settings folder: %1).").arg(QDir::toNativeSeparators(folder)) + kept;
        break;
    case Defaults::SaveFailure::ReadOnly:
        config.message = QStringLiteral("The settings folder cannot be written to: %1.").arg(QDir::toNativeSeparators(folder))
            + kept;
        break;
    case Defaults::SaveFailure::Other:
        // The full stop is added here, so the message is expected to come without one.
        config.message = message + QLatin1Char('.') + kept;
        break;
    }
    config.bottomButtons = {popUps.button(QStringLiteral("OK"), Palette::white)};
    return config;
}

AppPopUpConfig SettingsSaveNotices::unreadableConfig(const QString &setAside, const QString &file, PopUpPresenter &popUps)
{
    AppPopUpConfig config;
    config.title = QStringLiteral("Couldn't read your settings");
    const QFileInfo copy(setAside);
    // An empty setAside selects the text without a kept copy. Otherwise a copy at /a/b/c.bak reads
    // “c.bak” in /a/b. Both values go into one arg call, so a %1 or %2 inside a file name is not
    // taken for a placeholder.
    config.message = setAside.isEmpty()
        ? QStringLiteral("The settings file %1 could not be read, so PLIM Browser started with default settings.")
              .arg(QDir::toNativeSeparators(file))
        : QStringLiteral("The settings file could not be read, so PLIM Browser started with default settings. "
                         "The unreadable file was kept as “%1” in %2.")
              .arg(copy.fileName(), QDir::toNativeSeparators(copy.absolutePath()));
    config.bottomButtons = {popUps.button(QStringLiteral("OK"), Palette::white)};
    return config;
}

void SettingsSaveNotices::showStartNotice()
{
    // Only a missing value means there is nothing to tell; a present but empty string still brings
    // up the notice.
    if (const std::optional<QString> aside = defaults_.unreadableFileSetAside())
        popUps_.setConfig(unreadableConfig(*aside, defaults_.filePath(), popUps_));
}

void SettingsSaveNotices::saveFailed(Defaults::SaveFailure failure, const QString &message)
{
    // After a first DiskFull further ones stay silent, while a first ReadOnly still shows. Nothing
    // clears the set, so a successful save in between does not bring a notice back.
    if (told_.contains(int(failure)))
        return;
    told_.insert(int(failure));
    popUps_.setConfig(saveFailedConfig(failure, QFileInfo(defaults_.filePath()).absolutePath(), message, popUps_));
}
