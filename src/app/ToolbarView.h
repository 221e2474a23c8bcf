#pragma once

#include "app/ToolbarModel.h"

#include <QAbstractButton>
#include <QVariantAnimation>
#include <QWidget>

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
// window; while an editor overlay is open, a click anywhere on it only closes the overlays.
// Main thread only.
class ToolbarView : public QWidget {
    Q_OBJECT
public:
    ToolbarView(ContentView &content, UserSettings &settings, OverlayStatus &overlays, PopUpPresenter &popUps,
                MissingFileTracker &missingFiles, HiddenFileManager &hiddenFiles, LibraryIndexManager &indexManager,
                WorkspaceManager &workspaces, QWidget *parent = nullptr);

    bool isDimmed() const { return dimmed_; }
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
    bool selectedCollectionHasHiddenItems() const;
    void refresh();
    void hideModeClicked();
    void syncClicked();
    void updateSyncRotation();

    ContentView &content_;
    UserSettings &settings_;
    OverlayStatus &overlays_;
    PopUpPresenter &popUps_;
    MissingFileTracker &missingFiles_;
    HiddenFileManager &hiddenFiles_;
    LibraryIndexManager &indexManager_;
    WorkspaceManager &workspaces_;

    QWidget *row_;
    QGraphicsOpacityEffect *rowOpacity_;
    QVariantAnimation dimFade_;
    QWidget *tap_;
    ToolbarButton *hideMode_;
    ToolbarButton *sync_;
    ToolbarButton *settingsButton_;
    QWidget *clickCatcher_;
    bool dimmed_ = false;
    int syncAcknowledgements_ = 0;
    qreal spinAngle_ = 0;
    qreal acknowledgedAngle_ = 0;
    QVariantAnimation spin_;
    QVariantAnimation acknowledge_;
};
