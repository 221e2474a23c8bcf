#pragma once

#include "app/SettingsRows.h"

#include <QObject>

class LibraryIndexManager;
class PopUpPresenter;
class SyncSettings;
class UserSettings;

// What the settings screen's controls do, without the screen: writing a row's setting,
// "Sync now", and the two resets behind their confirmation pop-ups. Main thread only.
class SettingsActions : public QObject {
    Q_OBJECT
public:
    enum class Reset { defaults, factory };

    SettingsActions(UserSettings &settings, SyncSettings &sync, PopUpPresenter &popUps, LibraryIndexManager &index,
                    QObject *parent = nullptr);

    UserSettings &userSettings() const { return settings_; }
    SyncSettings &syncSettings() const { return sync_; }

    int value(SettingsRows::Setting setting) const;
    void write(SettingsRows::Setting setting, int value);
    void setSelectedTheme(int index);
    // Re-syncs changed collections or only checks the library; returns at once.
    void syncNow();

    // Show the confirmation; nothing is reset until its second button is clicked, which closes
    // it before the reset runs.
    void confirmRestoreDefaults();
    void confirmFactoryReset();
    // Resets the settings (and, for a factory reset, the collections) and the sync checks, and
    // has the defaults file written at once in one piece, off this thread. After a factory reset
    // the index is emptied to match the one empty collection, after any run in progress has
    // ended. It leaves the pop-ups alone.
    void applyReset(Reset reset);

private:
    void emptyIndex();

    UserSettings &settings_;
    SyncSettings &sync_;
    PopUpPresenter &popUps_;
    LibraryIndexManager &index_;
    QMetaObject::Connection waitingForRun_;
};
