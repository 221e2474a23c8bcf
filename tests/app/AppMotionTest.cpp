#include "Animations.h"
#include "IndexManagerHarness.h"
#include "app/ContentView.h"
#include "app/SettingsView.h"
#include "app/SettingsWidgets.h"
#include "app/ToolbarView.h"
#include "app/WorkspaceLoadingOverlay.h"
#include "audition/HotkeyManager.h"
#include "ui/LinearProgressBar.h"
#include "ui/Palette.h"
#include "ui/PopUpPresenter.h"
#include "ui/OverlayStatus.h"
#include "workspaces/WorkspaceManager.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

struct Window : IndexManagerHarness {
    PopUpPresenter popUps;
    ContentView *view = nullptr;

    Window()
    {
        for (const char *file : {"Lib/A/kick.wav", "Lib/A/Sub/snare.wav", "Lib/A/hat.wav"})
            dir.writeFile(QString::fromUtf8(file), "x");
        settings.addRoot(dir.filePath(QStringLiteral("Lib/A")), 0);
        start();
        view = new ContentView(settings, tracker, popUps, hidden, *manager);
        view->resize(400, 700);
        view->show();
        EXPECT_TRUE(waitUntil([&] { return manager->isLoaded(); }));
        settle();
    }
    ~Window() override
    {
        settle();
        delete view;
    }
};

// The toolbar over the window's content, with the managers it asks.
struct WindowToolbar {
    HotkeyManager hotkeys;
    WorkspaceManager workspaces;
    ToolbarView toolbar;

    explicit WindowToolbar(Window &window)
        : hotkeys{window.defaults, window.settings, NotificationCenter::defaultCenter()}
        , workspaces{window.defaults,
                     {window.settings, window.syncSettings, window.hidden, window.overrides, window.tags, hotkeys,
                      window.tracker},
                     window.popUps,
                     window.dir.filePath("Workspaces")}
        , toolbar(*window.view, window.settings, window.view->overlayStatus(), window.popUps, window.tracker,
                  window.hidden, *window.manager, workspaces)
    {
    }
};

} // namespace

TEST(AppMotion, ToolbarControlsFadeWithTheSettingsScreenAndTheDimming)
{
    Window window;
    WindowToolbar shell(window);
    ToolbarView &toolbar = shell.toolbar;
    toolbar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&toolbar));
    QWidget *hideMode = toolbar.hideModeButton();
    QWidget *settingsButton = toolbar.settingsButton();

    // Opening the settings: the controls stop taking clicks at once and fade out over 0.2 s.
    window.view->setShowSettings(true, false);
    EXPECT_TRUE(hideMode->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(hideMode->isVisible());
    EXPECT_DOUBLE_EQ(toolbar.controlOpacity(hideMode), 1.0);
    finishAnimations(&toolbar);
    EXPECT_FALSE(hideMode->isVisible());
    EXPECT_EQ(toolbar.controlOpacity(hideMode), 0.0);
    EXPECT_DOUBLE_EQ(toolbar.controlOpacity(settingsButton), 1.0);

    // Closing: they are back at once, still transparent, and fade in.
    window.view->setShowSettings(false, false);
    EXPECT_TRUE(hideMode->isVisible());
    EXPECT_FALSE(hideMode->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(toolbar.controlOpacity(hideMode), 0.0);
    finishAnimations(&toolbar);
    EXPECT_DOUBLE_EQ(toolbar.controlOpacity(hideMode), 1.0);

    // An editor overlay dims the row to half over 0.15 s.
    window.view->overlayStatus().setIsFilterPanelOpen(true);
    EXPECT_TRUE(toolbar.isDimmed());
    EXPECT_DOUBLE_EQ(toolbar.controlOpacity(settingsButton), 1.0);
    finishAnimations(&toolbar);
    EXPECT_DOUBLE_EQ(toolbar.controlOpacity(settingsButton), ToolbarView::dimmedOpacity);
    EXPECT_DOUBLE_EQ(toolbar.controlOpacity(hideMode), ToolbarView::dimmedOpacity);
    toolbar.closeEditorOverlays();
    finishAnimations(&toolbar);
    EXPECT_DOUBLE_EQ(toolbar.controlOpacity(settingsButton), 1.0);

    // Hide mode blends the colours of "H" over 0.2 s.
    const QColor restingFill = toolbar.hideModeButton()->fill();
    window.hidden.toggleHideMode();
    EXPECT_EQ(toolbar.hideModeButton()->fill(), restingFill);
    finishAnimations(&toolbar);
    EXPECT_EQ(toolbar.hideModeButton()->fill(), Palette::themeColor(window.settings));
    EXPECT_EQ(toolbar.hideModeButton()->labelColor(), Palette::grey11);
    window.hidden.toggleHideMode();
    finishAnimations(&toolbar);
    EXPECT_EQ(toolbar.hideModeButton()->fill(), Palette::grey33);
}

// A fade draws each control through a picture of it; once the fade is over, a change of the
// toolbar's width moves the controls, and each is still drawn where it now stands, whole.
TEST(AppMotion, EveryToolbarButtonIsDrawnAtEveryWidthAfterEveryFade)
{
    const struct {
        const char *name;
        std::function<void(ContentView &, bool)> setOpen;
    } fades[] = {
        {"the filter panel", [](ContentView &view, bool open) { view.overlayStatus().setIsFilterPanelOpen(open); }},
        {"a metadata editor", [](ContentView &view, bool open) { view.overlayStatus().setIsMetadataEditorOpen(open); }},
        {"the settings screen", [](ContentView &view, bool open) { view.setShowSettings(open, false); }},
    };
    for (const auto &fade : fades) {
        SCOPED_TRACE(fade.name);
        Window window;
        WindowToolbar shell(window);
        ToolbarView &toolbar = shell.toolbar;
        toolbar.resize(400, 32);
        toolbar.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&toolbar));
        // Each way of the fade is drawn halfway through and at its end.
        for (const bool open : {true, false}) {
            fade.setOpen(*window.view, open);
            for (QVariantAnimation *animation : toolbar.findChildren<QVariantAnimation *>()) {
                if (animation->state() == QAbstractAnimation::Running && animation->loopCount() > 0)
                    animation->setCurrentTime(animation->duration() / 2);
            }
            toolbar.repaint();
            finishAnimations(&toolbar);
            toolbar.repaint();
        }
        for (const int width : {520, 460, 400}) {
            SCOPED_TRACE(width);
            toolbar.resize(width, 32);
            const QImage drawn = toolbar.grab().toImage();
            for (QWidget *button : QList<QWidget *>{toolbar.tapTempoButton(), toolbar.hideModeButton(),
                                                    toolbar.syncButton(), toolbar.settingsButton()}) {
                // Inside the rounded face, clear of its label.
                const QPoint face = button->mapTo(&toolbar, QPoint(3, button->height() / 2));
                EXPECT_EQ(drawn.pixelColor(face).name().toStdString(), QColor(Palette::grey33).name().toStdString())
                    << button->metaObject()->className() << " at x " << face.x();
            }
        }
    }
}

TEST(AppMotion, TheThemeRingMovesBetweenSwatches)
{
    Window window;
    window.view->toggleSettings();
    auto *screen = qobject_cast<SettingsView *>(window.view->layerContent(ContentView::Layer::Settings));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->isVisible(); }));
    SwatchRow *swatches = screen->swatches();
    EXPECT_EQ(swatches->ringWidth(0), SwatchRow::selectedRingWidth);

    QTest::mouseClick(swatches, Qt::LeftButton, {}, swatches->swatchRect(3).center().toPoint());
    EXPECT_EQ(swatches->selected(), 3);
    // The ring starts where it was, then thins on the old swatch as it grows on the new one.
    EXPECT_EQ(swatches->ringWidth(0), SwatchRow::selectedRingWidth);
    EXPECT_EQ(swatches->ringWidth(3), 0.0);
    for (QVariantAnimation *ring : swatches->findChildren<QVariantAnimation *>()) {
        if (ring->state() == QAbstractAnimation::Running) {
            EXPECT_EQ(ring->duration(), Motion::standardDurationMs);
            ring->setCurrentTime(Motion::standardDurationMs / 2);
        }
    }
    EXPECT_NEAR(swatches->ringWidth(0), SwatchRow::selectedRingWidth / 2, 1e-6);
    EXPECT_NEAR(swatches->ringWidth(3), SwatchRow::selectedRingWidth / 2, 1e-6);
    finishAnimations(swatches);
    EXPECT_EQ(swatches->ringWidth(0), 0.0);
    EXPECT_EQ(swatches->ringWidth(3), SwatchRow::selectedRingWidth);
}

// Each report is drawn within 0.2 s of coming, however often reports come: a new one does not
// start the bar's motion again from where it stands.
TEST(AppMotion, TheLoadingBarKeepsUpWithTheReports)
{
    Window window;
    for (int i = 0; i < 40; ++i)
        window.dir.writeFile(QStringLiteral("Lib/A/More/%1.wav").arg(i), "x");
    WorkspaceLoadingOverlay overlay(*window.manager, window.settings);
    overlay.resize(300, 300);
    overlay.show();
    auto *bar = overlay.findChild<LinearProgressBar *>();
    ASSERT_NE(bar, nullptr);
    double now = 0;
    bar->setClock([&] { return now; });
    constexpr double pace = 0.1; // seconds between reports
    std::vector<double> reported;
    // Connected after the overlay, so the overlay has taken each report first.
    QObject::connect(window.manager.get(), &LibraryIndexManager::indexProgressChanged, &overlay, [&] {
        const IndexProgress &progress = window.manager->indexProgress();
        reported.push_back(std::clamp(progress.fraction, 0.0, 1.0));
        EXPECT_DOUBLE_EQ(bar->value(), reported.back());
        // Two reports back came 0.2 s ago: the bar has reached it.
        if (reported.size() > 2) {
            EXPECT_GE(bar->drawnValue(), reported[reported.size() - 3] - 1e-9) << "report " << reported.size();
        }
        now += pace;
    });
    window.manager->startFullIndex(window.settings, true);
    window.settle();
    ASSERT_GT(reported.size(), 4u);
    EXPECT_DOUBLE_EQ(reported.back(), 1.0);
    now += ProgressMotion::defaultDuration;
    EXPECT_DOUBLE_EQ(bar->drawnValue(), 1.0);
}

// The overlay leaves while its bar still eases to the last figure: the fade shows the bar going on
// to it rather than a picture of where it stood when the fade began.
TEST(AppMotion, TheLoadingBarReachesItsLastFigureWhileTheOverlayFades)
{
    Window window;
    auto *layer = window.view->layerWidget(ContentView::Layer::WorkspaceLoading);
    auto *bar = layer->findChild<LinearProgressBar *>();
    ASSERT_NE(bar, nullptr);
    // Well after every value the bar was given so far by the real clock.
    double now = 1e6;
    bar->setClock([&] { return now; });
    window.view->setWorkspaceLoading(true);
    finishAnimations(layer);
    now += 1;
    // The bar's clock stands still while the index runs: the bar has not moved from its start.
    window.manager->startFullIndex(window.settings, true);
    window.settle();
    ASSERT_EQ(bar->value(), 1.0);
    ASSERT_LT(bar->drawnValue(), 0.5);

    // How far along the bar the tint reaches, as the layer draws it.
    const auto tintedUpTo = [&] {
        const QImage image = layer->grab().toImage();
        const QPoint origin = bar->mapTo(layer, QPoint(0, bar->height() / 2));
        int reach = 0;
        for (int x = 0; x < bar->width(); ++x) {
            const QColor pixel = image.pixelColor(origin + QPoint(x, 0));
            if (pixel.red() != pixel.green() || pixel.green() != pixel.blue()) // not a grey of the track
                reach = x + 1;
        }
        return reach;
    };
    window.view->setWorkspaceLoading(false);
    auto *fade = layer->findChild<QVariantAnimation *>();
    ASSERT_NE(fade, nullptr);
    ASSERT_EQ(fade->state(), QAbstractAnimation::Running);
    now += ProgressMotion::defaultDuration;
    fade->setCurrentTime(fade->duration() / 2);
    EXPECT_EQ(tintedUpTo(), bar->width());
    finishAnimations(layer);
    EXPECT_FALSE(layer->isVisible());
}

// What is hidden does not move: the loading overlay's sweep and bar, the sync card's bar while its
// layer comes and goes (a picture of the card is drawn then), the toolbar's turning Sync button
// under the settings screen. Shown again, they move again.
TEST(AppMotion, NothingHiddenKeepsMoving)
{
    Window window;
    auto *loading = window.view->layerWidget(ContentView::Layer::WorkspaceLoading);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        window.view->setWorkspaceLoading(true);
        finishAnimations(loading);
        auto *sweep = loading->findChild<IndeterminateBar *>();
        ASSERT_NE(sweep, nullptr);
        EXPECT_TRUE(sweep->isVisible());
        EXPECT_EQ(runningMotions(loading).size(), 1);
        window.manager->startFullIndex(window.settings, true);
        window.settle();
        window.view->setWorkspaceLoading(false);
        finishAnimations(loading);
        EXPECT_FALSE(loading->isVisible());
        EXPECT_EQ(runningMotions(loading), QList<QObject *>());
    }

    WindowToolbar shell(window);
    ToolbarView &toolbar = shell.toolbar;
    toolbar.show();
    window.view->setShowSettings(true, false);
    finishAnimations(&toolbar);
    ASSERT_FALSE(toolbar.syncButton()->isVisible());

    const auto turning = [&] {
        for (QVariantAnimation *animation : toolbar.findChildren<QVariantAnimation *>()) {
            if (animation->loopCount() < 0 && animation->state() == QAbstractAnimation::Running)
                return true;
        }
        return false;
    };

    // The loading rounds' index runs showed the sync card too: it has gone before syncing starts.
    auto *syncLayer = window.view->layerWidget(ContentView::Layer::SyncProgress);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.settings.isSyncing(); }, 10000));
    finishAnimations(syncLayer);
    ASSERT_FALSE(syncLayer->isVisible());
    window.settings.setIsSyncing(true);
    QWidget *card = window.view->layerContent(ContentView::Layer::SyncProgress);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(runningMotions(card), QList<QObject *>());
    EXPECT_FALSE(turning());
    finishAnimations(syncLayer);
    EXPECT_EQ(runningMotions(card).size(), 1); // the bar sweeps while it waits for a count

    window.view->setShowSettings(false, false);
    EXPECT_TRUE(turning());
    window.view->setShowSettings(true, false);
    finishAnimations(&toolbar);
    EXPECT_FALSE(turning());
    window.view->setShowSettings(false, false);
    EXPECT_TRUE(turning());

    window.settings.setIsSyncing(false);
    EXPECT_EQ(runningMotions(card), QList<QObject *>());
    EXPECT_FALSE(turning());
}
