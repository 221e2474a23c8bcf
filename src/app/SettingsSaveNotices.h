#pragma once

#include "platform/Defaults.h"
#include "ui/AppPopUpConfig.h"

#include <QObject>
#include <QSet>

class PopUpPresenter;

// Tells the user when the settings cannot be kept: once per run for each kind of failed save
// (a full disk, a folder that cannot be written, anything else), and once at start when the
// settings file could not be read and was set aside. The store itself keeps the changes in
// memory and tries again with the next change; this only speaks. Main thread only.
class SettingsSaveNotices : public QObject {
    Q_OBJECT
public:
    SettingsSaveNotices(Defaults &defaults, PopUpPresenter &popUps, QObject *parent = nullptr);

    // Shows the notice about an unreadable settings file found at start, if there was one.
    void showStartNotice();

    static AppPopUpConfig saveFailedConfig(Defaults::SaveFailure failure, const QString &folder,
                                           const QString &message, PopUpPresenter &popUps);
    static AppPopUpConfig unreadableConfig(const QString &setAside, const QString &file, PopUpPresenter &popUps);

private:
    void saveFailed(Defaults::SaveFailure failure, const QString &message);

    Defaults &defaults_;
    PopUpPresenter &popUps_;
    QSet<int> told_;
};
