/*
 * Puts the content view in a real window and follows one missing folder through it: the issue
 * brings up the card's layer, the card's removal row opens a confirmation above it, and skipping
 * the issue takes the layer away.
 */
#include "app/ContentView.h"
#include "platform/Defaults.h"
#include "upkeep/HiddenFileManager.h"
#include "library/checks/LibraryCheckFindings.h"
#include "app/MainWindow.h"
#include "upkeep/MissingFileTracker.h"
#include "ui/PopUpActionRowButton.h"
#include "ui/PopUpPresenter.h"
#include "upkeep/views/SyncIssueCard.h"
#include "TempDir.h"
#include "settings/UserSettings.h"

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
    // Declared last among the shared objects, so the window goes before the tracker, presenter and
    // settings its view refers to.
    MainWindow window(view);
    window.show();
    EXPECT_EQ(&view->missingFiles(), &missing);
    EXPECT_EQ(&view->hiddenFiles(), &hidden);
    EXPECT_FALSE(view->visibleLayers().contains(Layer::SyncIssue));

    LibraryCheckFindings findings;
    findings.missingRoots = {"/Gone"};
    missing.updateFromScan(findings);
    // The layer is there as soon as the findings are in, with no waiting.
    EXPECT_TRUE(view->visibleLayers().contains(Layer::SyncIssue));
    auto *card = qobject_cast<SyncIssueCard *>(view->layerContent(Layer::SyncIssue));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->model()->title, "Folder missing");

    // The card's removal asks first, in a pop-up drawn above the card.
    for (PopUpActionRowButton *row : card->popUpView()->findChildren<PopUpActionRowButton *>()) {
        if (row->text() == "Remove from browser")
            row->click();
    }
    ASSERT_TRUE(popUps.config());
    EXPECT_EQ(popUps.config()->title, "Remove from browser?");
    // Only the layers from the card upwards are compared, so those beneath it do not matter.
    EXPECT_EQ(view->visibleLayers().mid(view->visibleLayers().indexOf(Layer::SyncIssue)),
              (QList<Layer>{Layer::SyncIssue, Layer::PopUp}));
    // The first button closes the pop-up and leaves the issue queued.
    popUps.config()->bottomButtons.at(0).action();
    EXPECT_FALSE(popUps.config());
    EXPECT_EQ(missing.promptQueue().size(), 1);

    missing.skipCurrentIssue();
    // Leaving takes time because the layer fades out, so this has to wait although the queue is
    // already empty.
    EXPECT_TRUE(waitUntil([&] { return !view->visibleLayers().contains(Layer::SyncIssue); }));
}
