#include "Animations.h"
#include "IndexManagerHarness.h"
#include "app/ContentView.h"
#include "app/SettingsView.h"
#include "app/SettingsWidgets.h"
#include "app/ToolbarView.h"
#include "app/WorkspaceLoadingOverlay.h"
#include "audition/HotkeyManager.h"
#include "ui/Palette.h"
#include "ui/PopUpPresenter.h"
#include "ui/OverlayStatus.h"
#include "workspaces/WorkspaceManager.h"

#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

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

} // namespace

TEST(AppMotion, ToolbarControlsFadeWithTheSettingsScreenAndTheDimming)
{
    Window window;
    HotkeyManager hotkeys{window.defaults, window.settings, NotificationCenter::defaultCenter()};
    WorkspaceManager workspaces{window.defaults,
                                {window.settings, window.syncSettings, window.hidden, window.overrides, window.tags,
                                 hotkeys, window.tracker},
                                window.popUps,
                                window.dir.filePath("Workspaces")};
    ToolbarView toolbar(*window.view, window.settings, window.view->overlayStatus(), window.popUps, window.tracker,
                        window.hidden, *window.manager, workspaces);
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

TEST(AppMotion, TheLoadingBarEasesToEachFraction)
{
    Window window;
    WorkspaceLoadingOverlay overlay(*window.manager, window.settings);
    overlay.resize(300, 300);
    overlay.show();
    auto *bar = overlay.findChild<QProgressBar *>();
    ASSERT_NE(bar, nullptr);
    int checked = 0;
    bool neverJumped = true;
    bool allReached = true;
    int previous = bar->value();
    // Connected after the overlay, so the overlay has taken each new fraction first: the bar
    // still stands where it was (it eases from there), and reaches the fraction at the end.
    QObject::connect(window.manager.get(), &LibraryIndexManager::indexProgressChanged, &overlay, [&] {
        const IndexProgress &progress = window.manager->indexProgress();
        const int target = int(std::lround(std::clamp(progress.fraction, 0.0, 1.0) * 1000));
        neverJumped = neverJumped && bar->value() == previous;
        finishAnimations(&overlay);
        allReached = allReached && bar->value() == target;
        previous = bar->value();
        ++checked;
    });
    window.manager->startFullIndex(window.settings, true);
    window.settle();
    EXPECT_GT(checked, 1);
    EXPECT_TRUE(neverJumped);
    EXPECT_TRUE(allReached);
    EXPECT_EQ(bar->value(), 1000);
}
