/*
 * Draws the toolbar's four controls and keeps their look in step with settings, overlays, sync and
 * workspace state. The constructor joins the change signals of those models to refresh(), which
 * reads the state afresh, asks ToolbarModel what to show and sets the animated values moving.
 * Their valueChanged signals then lead to the buttons: opacities through applyFades(), colours and
 * icons through small handlers. The Sync icon's angle is the sum of two animations, an endless
 * spin and one turn per click. updateShownRoots() feeds the hidden-item check, whose answer comes
 * back through refresh().
 */
#include "app/ToolbarView.h"

#include "app/ContentView.h"
#include "audition/views/TapTempoButton.h"
#include "indexing/LibraryIndexManager.h"
#include "settings/UserSettings.h"
#include "ui/AppFont.h"
#include "ui/Icon.h"
#include "ui/OverlayStatus.h"
#include "ui/Palette.h"
#include "ui/PopUpPresenter.h"
#include "upkeep/HiddenFileManager.h"
#include "upkeep/MissingFileTracker.h"
#include "workspaces/WorkspaceManager.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kCornerRadius = 5;

// Invisible, but takes every click over the toolbar while an editor overlay is open.
class ClickCatcher : public QWidget {
public:
    ClickCatcher(std::function<void()> onClick, QWidget *parent)
        : QWidget(parent)
        , onClick_(std::move(onClick))
    {
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        onClick_();
    }

private:
    std::function<void()> onClick_;
};

} // namespace

// ---- ToolbarButton ---------------------------------------------------------------------------

ToolbarButton::ToolbarButton(QWidget *parent)
    : QAbstractButton(parent)
    , fill_(Palette::grey33)
{
    setFixedSize(side, side);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
}

void ToolbarButton::setFill(const QColor &fill)
{
    fill_ = fill;
    update();
}

void ToolbarButton::setLabel(const QString &text, const QFont &font, const QColor &color)
{
    text_ = text;
    font_ = font;
    color_ = color;
    update();
}

// The label and the icons share color_, so on a button given both, the later call decides the
// colour of both.
void ToolbarButton::setIcons(QList<std::tuple<QString, QSize, qreal>> icons, const QColor &color)
{
    icons_ = std::move(icons);
    color_ = color;
    update();
}

void ToolbarButton::setRotation(qreal degrees)
{
    rotation_ = degrees;
    update();
}

// Paints from back to front: the face, the text, then the icons in list order. Only the icons turn
// with rotation_; the face and the text stay upright.
void ToolbarButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath face;
    face.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    // darker(130) divides the brightness by 1.3, which marks a disabled button, as Sync and
    // Settings are during a sync.
    painter.fillPath(face, isEnabled() ? fill_ : fill_.darker(130));
    if (!text_.isEmpty()) {
        painter.setFont(font_);
        painter.setPen(color_);
        painter.drawText(rect(), Qt::AlignCenter, text_);
    }
    const QPointF centre = QRectF(rect()).center();
    for (const auto &[name, size, opacity] : icons_) {
        if (opacity <= 0)
            continue;
        painter.save();
        painter.setOpacity(opacity);
        // Moving the origin to the centre before turning makes the icon spin in place: a 15 × 15
        // icon is then drawn from (-7.5, -7.5). save() and restore() keep this icon's opacity and
        // turn from the next one.
        painter.translate(centre);
        painter.rotate(rotation_);
        const QPixmap pixmap = Icon::pixmap(name, size, color_, devicePixelRatioF());
        painter.drawPixmap(QPointF(-size.width() / 2.0, -size.height() / 2.0), pixmap);
        painter.restore();
    }
}

// ---- ToolbarView -----------------------------------------------------------------------------

ToolbarView::ToolbarView(ContentView &content, UserSettings &settings, OverlayStatus &overlays, PopUpPresenter &popUps,
                         MissingFileTracker &missingFiles, HiddenFileManager &hiddenFiles,
                         LibraryIndexManager &indexManager, WorkspaceManager &workspaces, QWidget *parent)
    : QWidget(parent)
    , content_(content)
    , settings_(settings)
    , overlays_(overlays)
    , popUps_(popUps)
    , missingFiles_(missingFiles)
    , hiddenFiles_(hiddenFiles)
    , hiddenInShown_(hiddenFiles)
    , indexManager_(indexManager)
    , workspaces_(workspaces)
    , dim_(1.0, Motion::easeInOut(dimFadeMs), this)
    , settingsFade_(1.0, Motion::easeInOut(settingsFadeMs), this)
    , settingsIcon_(0.0, Motion::easeInOut(settingsFadeMs), this)
    , hideModeFill_(QColor(Palette::grey33), Motion::easeInOut(hideModeColourMs), this)
    , hideModeText_(QColor(Palette::greyB9), Motion::easeInOut(hideModeColourMs), this)
    , spin_(this)
    , acknowledge_(this)
{
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(6, 4, 8, 4);
    row_ = new QWidget(this);
    outer->addStretch();
    outer->addWidget(row_);
    auto *layout = new QHBoxLayout(row_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    tap_ = new TapTempoButton(settings_, row_);
    hideMode_ = new ToolbarButton(row_);
    hideMode_->setToolTip(QStringLiteral("Hide mode"));
    sync_ = new ToolbarButton(row_);
    sync_->setToolTip(QStringLiteral("Sync"));
    sync_->setIcons({{QStringLiteral("PhArrowsClockwise"), QSize(15, 15), 1.0}}, Palette::greyB9);
    settingsButton_ = new ToolbarButton(row_);
    settingsButton_->setToolTip(QStringLiteral("Settings"));
    for (QWidget *control : {tap_, static_cast<QWidget *>(hideMode_), static_cast<QWidget *>(sync_),
                             static_cast<QWidget *>(settingsButton_)})
        layout->addWidget(control, 0, Qt::AlignVCenter);

    // Each control fades on its own (dimming times the settings fade), so no effect is nested.
    for (QWidget *control : {tap_, static_cast<QWidget *>(hideMode_), static_cast<QWidget *>(sync_),
                             static_cast<QWidget *>(settingsButton_)}) {
        // The effect starts disabled and applyFades() switches it on below full opacity. That
        // method casts graphicsEffect() without a check, so a control it handles needs its effect
        // from here.
        auto *effect = new QGraphicsOpacityEffect(control);
        effect->setEnabled(false);
        control->setGraphicsEffect(effect);
        QSizePolicy policy = control->sizePolicy();
        // A control hidden by applyFades() keeps its slot in the layout, so hiding does not change
        // the row's width.
        policy.setRetainSizeWhenHidden(true);
        control->setSizePolicy(policy);
    }
    for (AnimatedValue *fade : {&dim_, &settingsFade_})
        connect(fade, &AnimatedValue::valueChanged, this, &ToolbarView::applyFades);
    // A last pass at the end of the fade lets applyFades() see the final value and hide the
    // controls at 0.
    connect(&settingsFade_, &AnimatedValue::finished, this, &ToolbarView::applyFades);
    connect(&settingsIcon_, &AnimatedValue::valueChanged, this, [this](const QVariant &value) {
        const double cross = value.toDouble();
        settingsButton_->setIcons({{QStringLiteral("PhGearFine"), QSize(15, 15), 1.0 - cross},
                                   {QStringLiteral("PhX"), QSize(13, 13), cross}},
                                  Palette::greyB9);
    });
    connect(&hideModeFill_, &AnimatedValue::valueChanged, this,
            [this](const QVariant &value) { hideMode_->setFill(value.value<QColor>()); });
    connect(&hideModeText_, &AnimatedValue::valueChanged, this, [this](const QVariant &value) {
        hideMode_->setLabel(QStringLiteral("H"), AppFont::bold10(), value.value<QColor>());
    });
    hideMode_->setLabel(QStringLiteral("H"), AppFont::bold10(), hideModeText_.value().value<QColor>());
    settingsButton_->setIcons({{QStringLiteral("PhGearFine"), QSize(15, 15), 1.0}, {QStringLiteral("PhX"), QSize(13, 13), 0.0}},
                              Palette::greyB9);

    // A child of the toolbar rather than of row_, so it covers the margins too. It sits in no
    // layout; resizeEvent() sizes it.
    clickCatcher_ = new ClickCatcher([this] { closeEditorOverlays(); }, this);
    clickCatcher_->hide();

    spin_.setStartValue(0.0);
    spin_.setEndValue(360.0);
    spin_.setDuration(1000);
    // One turn a second without end; only updateSpin() starts, pauses or stops it.
    spin_.setLoopCount(-1);
    connect(&spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        spinAngle_ = value.toDouble();
        updateSyncRotation();
    });
    acknowledge_.setDuration(600);
    acknowledge_.setEasingCurve(Motion::easeOutCurve());
    connect(&acknowledge_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        acknowledgedAngle_ = value.toDouble();
        updateSyncRotation();
    });

    connect(hideMode_, &QAbstractButton::clicked, this, &ToolbarView::hideModeClicked);
    connect(sync_, &QAbstractButton::clicked, this, &ToolbarView::syncClicked);
    connect(settingsButton_, &QAbstractButton::clicked, &content_, [this] { content_.toggleSettings(); });

    // Whatever changes, refresh() works out the whole look again, so new state that affects it
    // needs its signal added to this list.
    const auto refreshOn = [this](auto *sender, auto signal) { connect(sender, signal, this, &ToolbarView::refresh); };
    refreshOn(&overlays_, &OverlayStatus::isFilterPanelOpenChanged);
    refreshOn(&overlays_, &OverlayStatus::isMetadataEditorOpenChanged);
    refreshOn(&overlays_, &OverlayStatus::isChordKeyPickerOpenChanged);
    refreshOn(&settings_, &UserSettings::isSyncingChanged);
    refreshOn(&settings_, &UserSettings::selectedThemeChanged);
    refreshOn(&settings_, &UserSettings::selectedGroupChanged);
    refreshOn(&settings_, &UserSettings::bookmarksChanged);
    refreshOn(&popUps_, &PopUpPresenter::configChanged);
    refreshOn(&missingFiles_, &MissingFileTracker::promptQueueChanged);
    refreshOn(&hiddenInShown_, &HiddenInsideRoots::answerChanged);
    refreshOn(&hiddenFiles_, &HiddenFileManager::modesChanged);
    // Qt runs slots in the order they were connected, so on a change of group refresh() comes
    // before updateShownRoots(). The check's new answer then reaches the toolbar through
    // answerChanged.
    for (const auto signal : {&UserSettings::selectedGroupChanged, &UserSettings::bookmarksChanged})
        connect(&settings_, signal, this, &ToolbarView::updateShownRoots);
    connect(&indexManager_, &LibraryIndexManager::cachedRootsByGroupChanged, this, &ToolbarView::updateShownRoots);
    updateShownRoots();
    refreshOn(&indexManager_, &LibraryIndexManager::cachedRootsByGroupChanged);
    refreshOn(&workspaces_, &WorkspaceManager::isLoadingChanged);
    refreshOn(&content_, &ContentView::showSettingsChanged);
    // This first pass also fills shownModes_, so the colours jump into place rather than blend
    // from the defaults.
    refresh();
}

ToolbarModel::Surroundings ToolbarView::surroundings() const
{
    ToolbarModel::Surroundings s;
    s.filterPanelOpen = overlays_.isFilterPanelOpen();
    s.metadataEditorOpen = overlays_.isMetadataEditorOpen();
    s.chordKeyPickerOpen = overlays_.isChordKeyPickerOpen();
    s.isSyncing = settings_.isSyncing();
    s.hasAnyRootPaths = settings_.hasAnyRootPaths();
    s.popUpShown = popUps_.isShowing();
    s.promptQueueEmpty = missingFiles_.promptQueue().isEmpty();
    s.workspaceLoading = workspaces_.isLoading();
    return s;
}

void ToolbarView::updateShownRoots()
{
    const std::optional<QUuid> group = settings_.groupID(settings_.selectedGroup());
    // A group without an id gives an empty list, rather than leaving the previous collection's
    // roots in the check.
    hiddenInShown_.setRoots(group ? indexManager_.cachedRootsByGroup().value(*group) : QStringList());
}

void ToolbarView::refresh()
{
    const ToolbarModel::Surroundings s = surroundings();
    const bool settingsOpen = content_.showSettings();

    const bool hideMode = hiddenFiles_.isHideModeActive();
    const bool onlyHidden = hiddenFiles_.isShowOnlyHiddenActive();
    const QColor fill = ToolbarModel::hideModeFillColor(hideMode, onlyHidden, Palette::themeColor(settings_));
    const QColor text = ToolbarModel::hideModeTextColor(hideMode, onlyHidden, hiddenInShown_.answer());
    // A change of either hide mode blends the colours of "H"; anything else (the theme, the
    // shown collection) takes effect at once.
    const std::pair<bool, bool> modes{hideMode, onlyHidden};
    // A blend needs modes shown before, a real difference and a visible toolbar; the first call
    // has no shownModes_ and so jumps.
    const bool modesChanged = shownModes_ && *shownModes_ != modes && isVisible();
    shownModes_ = modes;
    // A refresh for another reason, say 100 ms into the 200 ms blend, must steer the running
    // animation on; a jump would cut it short.
    if (modesChanged || hideModeFill_.isRunning() || hideModeText_.isRunning()) {
        hideModeFill_.animateTo(fill);
        hideModeText_.animateTo(text);
    } else {
        hideModeFill_.jumpTo(fill);
        hideModeText_.jumpTo(text);
    }
    settingsIcon_.animateTo(settingsOpen ? 1.0 : 0.0);

    const bool syncing = settings_.isSyncing();
    sync_->setEnabled(!syncing);
    settingsButton_->setEnabled(!syncing);

    // Tap, hide mode and Sync step aside while the settings screen is open: they stop taking
    // clicks at once and fade out, keeping their place.
    if (settingsOpen != settingsOpen_) {
        settingsOpen_ = settingsOpen;
        for (QWidget *control : {tap_, static_cast<QWidget *>(hideMode_), static_cast<QWidget *>(sync_)})
            control->setAttribute(Qt::WA_TransparentForMouseEvents, settingsOpen);
        settingsFade_.animateTo(settingsOpen ? 0.0 : 1.0);
    }
    // Needed even when no fade starts: applyFades() ends in updateSpin(), which is how the start
    // or end of a sync reaches the icon.
    applyFades();

    const bool dimmed = ToolbarModel::isToolbarDimmed(s);
    if (dimmed != dimmed_) {
        dimmed_ = dimmed;
        dim_.animateTo(dimmed ? dimmedOpacity : 1.0);
    }
    clickCatcher_->setVisible(ToolbarModel::isEditorOverlayOpen(s));
    // It has to lie above the row, or the buttons would take the clicks first.
    clickCatcher_->raise();
}

double ToolbarView::controlOpacity(const QWidget *control) const
{
    if (!control->isVisible())
        return 0;
    const double fade = control == settingsButton_ ? 1.0 : settingsFade_.toDouble();
    return dim_.toDouble() * fade;
}

void ToolbarView::applyFades()
{
    // A control seen through its effect is drawn from a picture the effect keeps where the
    // control stood; at full opacity the effect is off, so the control draws itself wherever a
    // change of the toolbar's width has moved it.
    const auto setOpacity = [](QWidget *control, double opacity) {
        auto *effect = static_cast<QGraphicsOpacityEffect *>(control->graphicsEffect());
        effect->setOpacity(opacity);
        effect->setEnabled(opacity < 1.0);
    };
    const double fade = settingsFade_.toDouble();
    for (QWidget *control : {tap_, static_cast<QWidget *>(hideMode_), static_cast<QWidget *>(sync_)}) {
        // Faded out completely, the controls are gone until the settings screen closes.
        control->setVisible(!(settingsOpen_ && fade <= 0.0));
        // Both fades go into one number for one effect: dimming at 0.5 and a fade at 0.4 give 0.2.
        // When the settings screen closes, the controls are visible again at once, still at
        // opacity 0, and fade in from there.
        setOpacity(control, dim_.toDouble() * fade);
    }
    // The settings button stays out of the settings fade, as it is what closes the screen again.
    setOpacity(settingsButton_, dim_.toDouble());
    // Last, since updateSpin() looks at whether the loop above hid Sync.
    updateSpin();
}

// Sync turns while a sync runs; while the button is gone (under the settings screen) it rests
// where it stood and turns on from there when it is back.
void ToolbarView::updateSpin()
{
    if (!settings_.isSyncing()) {
        if (spin_.state() != QAbstractAnimation::Stopped) {
            // stop() leaves the animation's last value standing, so the angle is set back by hand;
            // otherwise the icon would rest askew.
            spin_.stop();
            spinAngle_ = 0;
            updateSyncRotation();
        }
        return;
    }
    // isHidden() tells of the button's own hiding by applyFades(), not of a hidden window. pause()
    // keeps the angle for resume(), where start() would begin again at 0.
    if (sync_->isHidden()) {
        if (spin_.state() == QAbstractAnimation::Running)
            spin_.pause();
    } else if (spin_.state() == QAbstractAnimation::Paused) {
        spin_.resume();
    } else if (spin_.state() == QAbstractAnimation::Stopped) {
        spin_.start();
    }
}

void ToolbarView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    clickCatcher_->setGeometry(rect());
}

// With the three flags off, isEditorOverlayOpen() is false, and the refresh that their signals
// bring hides the click catcher.
void ToolbarView::closeEditorOverlays()
{
    overlays_.setIsFilterPanelOpen(false);
    overlays_.setIsMetadataEditorOpen(false);
    overlays_.setIsChordKeyPickerOpen(false);
}

void ToolbarView::hideModeClicked()
{
    if (QGuiApplication::keyboardModifiers() & Qt::AltModifier)
        hiddenFiles_.toggleShowOnlyHidden();
    else
        hiddenFiles_.toggleHideMode();
}

// Each click adds a full turn to the goal, starting from the present angle. The first runs from 0
// to 360; a second click when the icon stands at 300 runs from 300 to 720, so quick clicks neither
// jump nor lose a turn. At rest the angle is a multiple of 360, which looks like 0.
void ToolbarView::syncClicked()
{
    ++syncAcknowledgements_;
    acknowledge_.stop();
    acknowledge_.setStartValue(acknowledgedAngle_);
    acknowledge_.setEndValue(syncAcknowledgements_ * 360.0);
    acknowledge_.start();
    indexManager_.requestSync(settings_);
}

void ToolbarView::updateSyncRotation()
{
    // The spin and the click's turn can overlap, so their angles are added: 90 + 360 = 450 draws
    // as 90.
    sync_->setRotation(spinAngle_ + acknowledgedAngle_);
}
