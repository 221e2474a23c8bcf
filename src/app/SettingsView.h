#pragma once

#include "app/SettingsRows.h"

#include <QList>
#include <QWidget>

#include <utility>

class SettingsLinkButton;
class LibraryIndexManager;
class PopUpButton;
class PopUpPresenter;
class QScrollArea;
class QVBoxLayout;
class ScrollIndicatorModel;
class SettingsActions;
class SettingsPill;
class SwatchRow;
class SyncSettings;
class UserSettings;

// The settings screen, shown in place of the browser: the theme colours, the browser,
// playback and sync settings, the keyboard shortcuts, and a fixed footer with the two resets
// and the version with its update link. Every control writes its setting at once and follows
// the settings models, so changes made elsewhere show at once. Coming on screen it stops the
// audio preview. Main thread only.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(UserSettings &settings, SyncSettings &sync, PopUpPresenter &popUps, LibraryIndexManager &index,
                 QWidget *parent = nullptr);

    SettingsActions &actions() const { return *actions_; }
    // The pill of a row's setting.
    SettingsPill *pill(SettingsRows::Setting setting) const;
    SwatchRow *swatches() const { return swatches_; }
    SettingsLinkButton *syncNowButton() const { return syncNow_; }
    PopUpButton *restoreDefaultsButton() const { return restoreDefaults_; }
    PopUpButton *factoryResetButton() const { return factoryReset_; }
    SettingsLinkButton *updateButton() const { return update_; }
    QScrollArea *scrollArea() const { return scroll_; }

    // The screen comes on screen: the preview stops, whether or not a setting is changed.
    void appear();

private:
    void addSection(QVBoxLayout *content, const QString &title, int spacingAbove, int headerGap, QWidget *rows);
    QWidget *rowsOf(const QList<SettingsRows::Row> &rows);
    QWidget *shortcutRows();
    QWidget *footer();
    void refresh();

    UserSettings &settings_;
    SyncSettings &sync_;
    SettingsActions *actions_;
    ScrollIndicatorModel *scrollIndicator_;
    QScrollArea *scroll_;
    SwatchRow *swatches_;
    SettingsLinkButton *syncNow_;
    PopUpButton *restoreDefaults_;
    PopUpButton *factoryReset_;
    SettingsLinkButton *update_;
    QList<std::pair<SettingsRows::Row, SettingsPill *>> pills_;
};
