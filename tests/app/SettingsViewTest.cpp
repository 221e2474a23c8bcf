/*
 * Drives the settings screen and the toolbar as real widgets. SettingsWindow shows a ContentView
 * on top of the index harness, waits for the index to load and counts the posts that stop audio.
 * The tests act by mouse click, menu action, pop-up button or direct call, then compare the stored
 * values with what the widgets report and paint. Colours are looked for in a picture of the
 * widget, since the value it holds does not show what it paints.
 */
#include "Animations.h"
#include "IndexManagerHarness.h"
#include "app/ContentView.h"
#include "app/SettingsActions.h"
#include "app/SettingsView.h"
#include "app/SettingsWidgets.h"
#include "app/ToolbarView.h"
#include "audition/HotkeyManager.h"
#include "workspaces/WorkspaceManager.h"
#include "audition/AudioPlayerManager.h"
#include "ui/Palette.h"
#include "ui/PopUpButton.h"
#include "ui/PopUpPresenter.h"

#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct SettingsWindow : IndexManagerHarness {
    PopUpPresenter popUps;
    ContentView *view = nullptr;
    int stopAudioPosts = 0;
    // Observing starts before the constructor's body, so a post made while the view is built would
    // be counted as well. The counter is declared above it and is therefore already 0. The lambda
    // holds this, so the struct must stay where it was made.
    ObserverToken stopObserver = NotificationCenter::defaultCenter().observe(
        stopAudioNotification, [this](const Notification &) { ++stopAudioPosts; });

    SettingsWindow()
    {
        start();
        view = new ContentView(settings, tracker, popUps, hidden, *manager);
        view->resize(400, 700);
        view->show();
        // ASSERT_TRUE cannot be used in a constructor because it returns from the function, so a
        // failed load is only recorded and the test goes on.
        EXPECT_TRUE(waitUntil([&] { return manager->isLoaded(); }));
    }
    ~SettingsWindow() override
    {
        // Work still under way is finished while the view exists. The view then goes before the
        // settings and the manager it was given, as the harness is destroyed after this body.
        settle();
        delete view;
    }

    SettingsView *screen() const
    {
        return qobject_cast<SettingsView *>(view->layerContent(ContentView::Layer::Settings));
    }
};

// Whether some pixel of the widget's drawing is within a few steps of the colour.
bool drawsColour(QWidget *widget, const QColor &colour)
{
    const QImage image = widget->grab().toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The differences of the three channels are added: 8 + 8 + 7 = 23 still matches, 8 + 8
            // + 8 = 24 does not. One such pixel is enough, so a check that a colour is absent
            // needs colours well apart. The loops use the image's size, which can exceed the
            // widget's on a dense display.
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green())
                    + std::abs(pixel.blue() - colour.blue())
                < 24)
                return true;
        }
    }
    return false;
}

} // namespace

TEST(SettingsView, OpensSilencingThePreviewAndSwitchesTheThemeColour)
{
    SettingsWindow window;
    ASSERT_NE(window.screen(), nullptr);
    EXPECT_EQ(window.stopAudioPosts, 0);
    window.view->toggleSettings();
    ASSERT_TRUE(waitUntil([&] { return window.screen()->isVisible(); }));
    EXPECT_EQ(window.stopAudioPosts, 1);

    SwatchRow *swatches = window.screen()->swatches();
    SettingsPill *catchNotes = window.screen()->pill(SettingsRows::Setting::midiCatchNotes);
    // The pill has to be on, because an off pill is grey and would not show a change of theme.
    ASSERT_EQ(catchNotes->pill().text, "On");
    ASSERT_TRUE(drawsColour(catchNotes, Palette::theme0));

    QTest::mouseClick(swatches, Qt::LeftButton, {}, swatches->swatchRect(3).center().toPoint());
    EXPECT_EQ(window.defaults.integer("selectedTheme"), 3);
    EXPECT_EQ(swatches->selected(), 3);
    EXPECT_TRUE(drawsColour(catchNotes, Palette::theme3));
    EXPECT_FALSE(drawsColour(catchNotes, Palette::theme0));
    EXPECT_EQ(window.screen()->syncNowButton()->color(), Palette::theme3);

    // A pill's menu writes its setting; the pill follows.
    SettingsPill *octave = window.screen()->pill(SettingsRows::Setting::midiOctaveShift);
    // The menu runs from +2 down, so this picks +1. The tick is the action's icon and must have
    // left index 2, the former 0.
    octave->menu()->actions().at(1)->trigger();
    EXPECT_EQ(window.defaults.integer("midiOctaveShift"), 1);
    EXPECT_EQ(octave->pill().text, "+1");
    EXPECT_FALSE(octave->menu()->actions().at(1)->icon().isNull());
    EXPECT_TRUE(octave->menu()->actions().at(2)->icon().isNull());

    // The footer's reset asks first; its confirmation puts everything back on screen.
    QTest::mouseClick(window.screen()->restoreDefaultsButton(), Qt::LeftButton);
    ASSERT_TRUE(window.popUps.isShowing());
    EXPECT_EQ(window.popUps.config()->title, "Restore default settings?");
    window.popUps.config()->bottomButtons.at(1).action();
    EXPECT_EQ(swatches->selected(), 0);
    EXPECT_EQ(octave->pill().text, "0");
    EXPECT_TRUE(drawsColour(catchNotes, Palette::theme0));

    // Closing and opening again silences the preview again.
    window.view->toggleSettings();
    // The first toggle closes and posts nothing, the second opens and posts, so the count is 2 and
    // not 3.
    window.view->toggleSettings();
    EXPECT_EQ(window.stopAudioPosts, 2);
}

TEST(ToolbarView, EnabledAndShownStates)
{
    SettingsWindow window;
    HotkeyManager hotkeys{window.defaults, window.settings, NotificationCenter::defaultCenter()};
    WorkspaceManager workspaces{window.defaults,
                                {window.settings, window.syncSettings, window.hidden, window.overrides, window.tags,
                                 hotkeys, window.tracker},
                                window.popUps,
                                window.dir.filePath("Workspaces")};
    // Declared after everything it refers to, so it is destroyed first.
    ToolbarView toolbar(*window.view, window.settings, window.view->overlayStatus(), window.popUps, window.tracker,
                        window.hidden, *window.manager, workspaces);
    toolbar.show();

    // Both buttons are enabled exactly when no sync runs, and the three other controls are shown
    // exactly when the settings are closed.
    const struct {
        bool syncing;
        bool settingsOpen;
        bool syncEnabled;
        bool settingsEnabled;
        bool othersShown;
    } cases[] = {
        {false, false, true, true, true},
        {true, false, false, false, true},
        {false, true, true, true, false},
        // The settings screen cannot be closed until the sync ends.
        {true, true, false, false, false},
    };
    for (const auto &c : cases) {
        window.settings.setIsSyncing(c.syncing);
        window.view->setShowSettings(c.settingsOpen, false);
        finishAnimations(&toolbar); // the three controls fade out and in
        // Names the case in a failure: "1/0" is syncing with the settings closed.
        const std::string name = std::to_string(c.syncing) + "/" + std::to_string(c.settingsOpen);
        EXPECT_EQ(toolbar.syncButton()->isEnabled(), c.syncEnabled) << name;
        EXPECT_EQ(toolbar.settingsButton()->isEnabled(), c.settingsEnabled) << name;
        for (QWidget *control : {toolbar.tapTempoButton(), static_cast<QWidget *>(toolbar.hideModeButton()),
                                 static_cast<QWidget *>(toolbar.syncButton())})
            EXPECT_EQ(control->isVisible(), c.othersShown) << name;
    }
    // The last case leaves the flag on; it is cleared before the window's destructor calls
    // settle().
    window.settings.setIsSyncing(false);
}
