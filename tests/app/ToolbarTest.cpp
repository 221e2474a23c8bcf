/*
 * Pins down the toolbar's decisions as plain functions of their arguments, with no window built.
 * Tables and single calls cover when the toolbar is dimmed, how hide mode is coloured, and what
 * closing the settings starts.
 */
#include "app/ToolbarModel.h"

#include "ui/Palette.h"

#include <gtest/gtest.h>

using namespace ToolbarModel;

TEST(Toolbar, DimmedAndClickCatcherStates)
{
    const struct {
        const char *name;
        // An empty Surroundings must count as an empty prompt queue, since the sync-issue row sets
        // promptQueueEmpty to false to get dimming while the first row expects none.
        Surroundings s;
        bool overlay;
        bool dimmed;
    } cases[] = {
        {"nothing open", {}, false, false},
        {"filter panel", {.filterPanelOpen = true}, true, true},
        {"metadata editor", {.metadataEditorOpen = true}, true, true},
        {"chord key picker", {.chordKeyPickerOpen = true}, true, true},
        {"syncing with roots", {.isSyncing = true, .hasAnyRootPaths = true}, false, true},
        {"syncing without roots", {.isSyncing = true}, false, false},
        {"pop-up", {.popUpShown = true}, false, true},
        {"sync-issue card", {.promptQueueEmpty = false}, false, true},
        {"workspace loading", {.workspaceLoading = true}, false, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isEditorOverlayOpen(c.s), c.overlay) << c.name;
        EXPECT_EQ(isToolbarDimmed(c.s), c.dimmed) << c.name;
    }
}

TEST(Toolbar, HideModeColours)
{
    const QColor theme("#76A5F0");
    EXPECT_EQ(hideModeTextColor(false, false, false), Palette::greyB9);
    EXPECT_EQ(hideModeTextColor(false, false, true), Palette::orange);
    // The first flag outranks the third: orange text becomes grey11 once it is set.
    EXPECT_EQ(hideModeTextColor(true, false, true), Palette::grey11);
    EXPECT_EQ(hideModeTextColor(true, true, false), Palette::grey11);
    EXPECT_EQ(hideModeFillColor(false, false, theme), Palette::grey33);
    EXPECT_EQ(hideModeFillColor(true, false, theme), theme);
    EXPECT_EQ(hideModeFillColor(true, true, theme), Palette::orange);
}

TEST(Toolbar, ClosingSettingsSyncsYoungDataAndRebuildsOld)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    EXPECT_EQ(closeSettingsAction(true, true, now.addSecs(-10), now), CloseAction::none);
    // The limit is one day of 86400 seconds: at 86399 a sync is enough, at exactly 86400 the index
    // is rebuilt.
    EXPECT_EQ(closeSettingsAction(false, true, now.addSecs(-86399), now), CloseAction::sync);
    EXPECT_EQ(closeSettingsAction(false, true, now.addSecs(-86400), now), CloseAction::rebuild);
    EXPECT_EQ(closeSettingsAction(false, false, now.addSecs(-10), now), CloseAction::rebuild);
    EXPECT_EQ(closeSettingsAction(false, true, std::nullopt, now), CloseAction::rebuild);
}
