#include "ContentView.h"
#include "Defaults.h"
#include "HiddenFileManager.h"
#include "LibraryCheckFindings.h"
#include "MainWindow.h"
#include "MissingFileTracker.h"
#include "PopUpPresenter.h"
#include "TempDir.h"
#include "UserSettings.h"

#include <gtest/gtest.h>

TEST(ContentView, ShowsTheSyncIssueLayerWhileIssuesAreQueued)
{
    using Layer = ContentView::Layer;
    TempDir dir;
    Defaults defaults(dir.filePath("defaults.plist"));
    UserSettings settings(defaults);
    PopUpPresenter popUps;
    MissingFileTracker missing;
    HiddenFileManager hidden(defaults, missing);
    auto *view = new ContentView(settings, missing, popUps, hidden);
    MainWindow window(view);
    window.show();
    EXPECT_EQ(&view->missingFiles(), &missing);
    EXPECT_EQ(&view->hiddenFiles(), &hidden);
    EXPECT_FALSE(view->visibleLayers().contains(Layer::SyncIssue));

    LibraryCheckFindings findings;
    findings.missingRoots = {"/Gone"};
    missing.updateFromScan(findings);
    EXPECT_TRUE(view->visibleLayers().contains(Layer::SyncIssue));
    EXPECT_NE(view->layerContent(Layer::SyncIssue), nullptr);

    missing.skipCurrentIssue();
    EXPECT_TRUE(waitUntil([&] { return !view->visibleLayers().contains(Layer::SyncIssue); }));
}
