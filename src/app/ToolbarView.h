#pragma once

#include "app/ToolbarModel.h"
#include "ui/Motion.h"
#include "upkeep/HiddenInsideRoots.h"

#include <QAbstractButton>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>
#include <utility>

class ContentView;
class HiddenFileManager;
class LibraryIndexManager;
class MissingFileTracker;
class OverlayStatus;
class PopUpPresenter;
class QGraphicsOpacityEffect;
class UserSettings;
class WorkspaceManager;

// One of the toolbar's square buttons: a 24 × 24 rounded face with a text or an icon that can
// be turned about its centre.
class ToolbarButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int side = 24;
    explicit ToolbarButton(QWidget *parent = nullptr);

    void setFill(const QColor &fill);
    void setLabel(const QString &text, const QFont &font, const QColor &color);
    // Icons drawn on top of each other, each at its own size and opacity.
    void setIcons(QList<std::tuple<QString, QSize, qreal>> icons, const QColor &color);
    void setRotation(qreal degrees);
    QColor fill() const { return fill_; }
    QColor labelColor() const { return color_; }

    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor fill_;
    QString text_;
    QFont font_;
    QColor color_;
    QList<std::tuple<QString, QSize, qreal>> icons_;
    qreal rotation_ = 0;
};

// The window's toolbar row: tap tempo, hide mode ("H", Alt for show-only-hidden), Sync and the
// settings button, at the trailing end. Drawn at half opacity while something covers the
// window (fading over 0.15 s); while an editor overlay is open, a click anywhere on it only
// closes the overlays. With the settings screen open the first three controls fade out over
// 0.2 s and take no clicks, and the settings button's gear cross-fades to a cross; the colours of
// "H" blend over 0.2 s when a hide mode changes. Main thread only.
class ToolbarView : public QWidget {
    Q_OBJECT
public:
    ToolbarView(ContentView &content, UserSettings &settings, OverlayStatus &overlays, PopUpPresenter &popUps,
                MissingFileTracker &missingFiles, HiddenFileManager &hiddenFiles, LibraryIndexManager &indexManager,
                WorkspaceManager &workspaces, QWidget *parent = nullptr);

    static constexpr int settingsFadeMs = 200;
    static constexpr int hideModeColourMs = 200;
    static constexpr int dimFadeMs = 150;
    static constexpr double dimmedOpacity = 0.5;

    bool isDimmed() const { return dimmed_; }
    // The opacity a control is drawn with now (dimming and the settings fade together).
    double controlOpacity(const QWidget *control) const;
    ToolbarButton *hideModeButton() const { return hideMode_; }
    ToolbarButton *syncButton() const { return sync_; }
    ToolbarButton *settingsButton() const { return settingsButton_; }
    QWidget *tapTempoButton() const { return tap_; }
    int syncAcknowledgements() const { return syncAcknowledgements_; }

    void closeEditorOverlays();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    ToolbarModel::Surroundings surroundings() const;
    // Hands the shown collection's roots to hiddenInShown_.
    void updateShownRoots();
    void refresh();
    void hideModeClicked();
    void syncClicked();
    void updateSyncRotation();
    void updateSpin();
    void applyFades();

    ContentView &content_;
    UserSettings &settings_;
    OverlayStatus &overlays_;
    PopUpPresenter &popUps_;
    MissingFileTracker &missingFiles_;
    HiddenFileManager &hiddenFiles_;
    // Whether the shown collection holds hidden items ("H" is orange), kept off this thread.
    HiddenInsideRoots hiddenInShown_;
    LibraryIndexManager &indexManager_;
    WorkspaceManager &workspaces_;

    QWidget *row_;
    // Dimming of the whole row, 1 or 0.5.
    AnimatedValue dim_;
    // The first three controls: 1 shown, 0 faded out while the settings screen is open.
    AnimatedValue settingsFade_;
    // The settings button's face: 0 the gear, 1 the cross.
    AnimatedValue settingsIcon_;
    AnimatedValue hideModeFill_;
    AnimatedValue hideModeText_;
    std::optional<std::pair<bool, bool>> shownModes_;
    QWidget *tap_;
    ToolbarButton *hideMode_;
    ToolbarButton *sync_;
    ToolbarButton *settingsButton_;
    QWidget *clickCatcher_;
    bool dimmed_ = false;
    bool settingsOpen_ = false;
    int syncAcknowledgements_ = 0;
    qreal spinAngle_ = 0;
    qreal acknowledgedAngle_ = 0;
    QVariantAnimation spin_;
    QVariantAnimation acknowledge_;
};
