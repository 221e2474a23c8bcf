/*
 * Drives a ContentView inside a MainWindow and checks how its layers stack, move, take the
 * keyboard and hold back clicks. Every test but the toolbar one builds its own Shell, changes
 * state through the settings, the PopUpPresenter or the view's setters, and reads the outcome from
 * visibleLayers(), layerContent() and the widget found under a point. Layers come and go with
 * animations: what depends on the end of a motion is polled with waitUntil(), while what has to
 * hold at once is checked directly.
 */
#include "ui/AppPopUpView.h"
#include "browser/screen/views/BrowserHeader.h"
#include "browser/screen/views/BrowserView.h"
#include "browser/screen/views/SearchStripView.h"
#include "app/ContentView.h"
#include "platform/Defaults.h"
#include "app/MainWindow.h"
#include "app/OverlayLayer.h"
#include "ui/OverlayStatus.h"
#include "ui/Palette.h"
#include "ui/PopUpPresenter.h"
#include "settings/UserSettings.h"

#include "TempDir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Layer = ContentView::Layer;

// The order of the members matters: defaults needs the folder, settings needs defaults, the view
// needs settings and popUps, and the window needs the view. Destruction runs the other way, so the
// window goes while what the view refers to still exists. The view is handed to the window and not
// deleted here.
struct Shell {
    TempDir dir;
    // A settings file in the test's own folder, so that no test sees the roots or the sync state
    // of another.
    Defaults defaults{dir.filePath("defaults.plist")};
    UserSettings settings{defaults};
    PopUpPresenter popUps;
    ContentView *view = new ContentView(settings, popUps);
    MainWindow window{view};

    Shell()
    {
        window.show();
        // Within the limits of 320 to 600 for the width and above the minimum height, so the size
        // is not clamped.
        window.resize(400, 700);
    }

    // May be called while another pop-up shows: the presenter then keeps the new one until the
    // first is dismissed.
    void showPopUp(const QString &title)
    {
        AppPopUpConfig config;
        config.title = title;
        config.bottomButtons = {popUps.button("OK", Palette::white)};
        popUps.setConfig(config);
    }

    // The widget a click at the middle of the window lands on.
    QWidget *hitAtCentre() const { return view->childAt(view->rect().center()); }
};

// childAt() finds the deepest widget, often a label or button inside a card, so descendants count
// as well. A null hit, where no child lies, is not within anything.
bool within(const QWidget *widget, const QWidget *ancestor)
{
    return widget && (widget == ancestor || ancestor->isAncestorOf(widget));
}

} // namespace

TEST(ContentView, StacksPopUpsAboveTheSyncIssueCardAndTheLoadingOverlayAboveAll)
{
    Shell shell;
    EXPECT_EQ(shell.view->visibleLayers(), QList<Layer>{Layer::Browser});

    // A pop-up opened first, then the sync-issue card: the pop-up stays on top.
    shell.showPopUp("Remove folder?");
    // The card is set while the pop-up is already open, so an order by time of arrival would put
    // it on top and fail the next check.
    auto *card = new QLabel("issue");
    card->setFixedSize(200, 100);
    shell.view->setSyncIssueCard(card);
    EXPECT_EQ(shell.view->visibleLayers(), (QList<Layer>{Layer::Browser, Layer::SyncIssue, Layer::PopUp}));
    // Polled, as the pop-up reaches the middle of the window only in the course of its motion.
    ASSERT_TRUE(waitUntil([&] { return within(shell.hitAtCentre(), shell.view->layerContent(Layer::PopUp)); }));
    EXPECT_NE(qobject_cast<AppPopUpView *>(shell.view->layerContent(Layer::PopUp)), nullptr);

    // Closing the pop-up leaves the card as it was.
    shell.popUps.dismiss();
    ASSERT_TRUE(waitUntil([&] { return within(shell.hitAtCentre(), card); }));
    EXPECT_EQ(shell.view->visibleLayers(), (QList<Layer>{Layer::Browser, Layer::SyncIssue}));

    // The loading overlay covers everything, pop-ups included.
    shell.showPopUp("Again");
    shell.view->setWorkspaceLoading(true);
    // The list runs from the bottom layer to the top one, so the last entry is what covers the
    // rest.
    EXPECT_EQ(shell.view->visibleLayers().last(), Layer::WorkspaceLoading);
    ASSERT_TRUE(waitUntil([&] {
        return within(shell.hitAtCentre(), shell.view->layerWidget(Layer::WorkspaceLoading));
    }));
    shell.view->setWorkspaceLoading(false);
    shell.view->setSyncIssueCard(nullptr);
    shell.popUps.dismiss();
    EXPECT_TRUE(waitUntil([&] { return shell.view->visibleLayers() == QList<Layer>{Layer::Browser}; }));
}

TEST(ContentView, AQueuedPopUpArrivesOnceTheOneBeforeHasLeftAndTheDimmerSwallowsClicks)
{
    Shell shell;
    int browserClicks = 0;
    // Counts the presses that reach the watched widget and returns false, so that they are handled
    // as usual afterwards.
    struct Counter : QObject {
        int *count;
        explicit Counter(int *c) : count(c) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::MouseButtonPress)
                ++*count;
            return false;
        }
    } counter(&browserClicks);
    shell.view->layerContent(Layer::Browser)->installEventFilter(&counter);
    // The first click is delivered to the view itself and does not travel down to a child. The
    // second goes to the deepest child at that point and passes up through the browser's content,
    // so the count is 1 and not 2.
    QTest::mouseClick(shell.view, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(shell.view->childAt(5, 5), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(browserClicks, 1);

    shell.showPopUp("First");
    ASSERT_TRUE(waitUntil([&] { return shell.view->layerContent(Layer::PopUp)->isVisible(); }));
    // Turns null once the card is deleted, which is checked further down; a plain pointer could
    // not tell.
    QPointer<QWidget> first = shell.view->layerContent(Layer::PopUp);
    shell.showPopUp("Second");
    EXPECT_EQ(shell.view->layerContent(Layer::PopUp), first.data());
    // "OK" on the first: it leaves, and only then does the second arrive.
    QSignalSpy left(static_cast<OverlayLayer *>(shell.view->layerWidget(Layer::PopUp)), &OverlayLayer::dismissed);
    // The pop-up has a single bottom button, so the first button found is "OK".
    static_cast<AppPopUpView *>(first.data())->findChild<QAbstractButton *>()->click();
    // The presenter moves on at once, while the layer still holds the first card until it has
    // left. Code that needs what is on screen has to ask the layer, not the presenter.
    EXPECT_EQ(shell.popUps.config()->title, "Second");
    EXPECT_EQ(shell.view->layerContent(Layer::PopUp), first.data());
    ASSERT_TRUE(waitUntil([&] { return shell.view->layerContent(Layer::PopUp) != first.data(); }));
    EXPECT_EQ(left.count(), 1);
    auto *second = static_cast<AppPopUpView *>(shell.view->layerContent(Layer::PopUp));
    EXPECT_EQ(second->config().title, "Second");
    ASSERT_TRUE(waitUntil([&] { return second->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] {
        // A deleteLater() made at this level may not be carried out by a plain processEvents(), so
        // deferred deletions are sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return first.isNull();
    }));

    // Outside the card lies the dimmer: nothing below hears the click.
    QWidget *dimmer = shell.view->childAt(5, 5);
    // The layer's own widget is the dimmer: beside the card the hit is the layer itself and not a
    // child of it.
    EXPECT_EQ(dimmer, shell.view->layerWidget(Layer::PopUp));
    QTest::mouseClick(dimmer, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(browserClicks, 1);
    // A click beside the card does not dismiss the pop-up either.
    EXPECT_TRUE(shell.popUps.isShowing());
}

TEST(ContentView, APopUpWithATextFieldTakesTheKeyboardOnceShown)
{
    Shell shell;
    // A widget gets the keyboard focus only in an active window, so the window is activated and
    // waited for first.
    QApplication::setActiveWindow(&shell.window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shell.window));
    AppPopUpConfig config;
    config.title = "New collection";
    config.textField = shell.popUps.textField("Name", "Drums", "Create", Palette::white, {});
    shell.popUps.setConfig(config);
    auto *card = qobject_cast<AppPopUpView *>(shell.view->layerContent(Layer::PopUp));
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(waitUntil([&] { return card->textField()->hasFocus(); }));
    // Sent to whatever has the focus, not to the field by name, so the test fails if the keys go
    // elsewhere. The result "Drums Kit" also shows that the prefilled text is not selected and the
    // cursor stands at its end.
    QTest::keyClicks(QApplication::focusWidget(), " Kit");
    EXPECT_EQ(card->textValue(), "Drums Kit");
}

TEST(ContentView, KeysTypedWhileAPopUpIsShownNeverReachTheSearchFieldBehindIt)
{
    Shell shell;
    QApplication::setActiveWindow(&shell.window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shell.window));
    auto *browser = qobject_cast<BrowserView *>(shell.view->layerContent(Layer::Browser));
    ASSERT_NE(browser, nullptr);
    // The search field has to be visible before it can take the focus.
    browser->state().toggleSearch();
    QLineEdit *search = browser->header().strip()->field();
    ASSERT_TRUE(waitUntil([&] { return search->isVisible(); }));
    search->setFocus();
    QTest::keyClicks(search, "kick");
    ASSERT_EQ(search->text(), "kick");

    // A pop-up without a text field: the keys go nowhere behind it.
    shell.showPopUp("Delete");
    // The search field had the focus until now. If the pop-up left it there, the text would become
    // "kick 1zz", and the Backspace below would take a character off it.
    QTest::keyClicks(QApplication::focusWidget(), " 1zz");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    EXPECT_EQ(search->text(), "kick");

    shell.popUps.dismiss();
    ASSERT_TRUE(waitUntil([&] { return !shell.view->layerWidget(Layer::PopUp)->isVisible(); }));
    // The counter-check: the same field takes keys again once the pop-up's layer is hidden, so the
    // earlier keys were held back by the pop-up and not by a field that had stopped working.
    search->setFocus();
    QTest::keyClicks(search, "s");
    EXPECT_EQ(search->text(), "kicks");
}

TEST(ContentView, ShowsTheSyncCardOnlyWhileSyncingWithRootFolders)
{
    Shell shell;
    // Syncing alone is not enough. The root added below brings the card up without a second change
    // of the sync state, so the view has to follow both.
    shell.settings.setIsSyncing(true);
    EXPECT_FALSE(shell.view->visibleLayers().contains(Layer::SyncProgress));
    ASSERT_TRUE(shell.settings.addRoot(shell.dir.makeDir("Drums"), 0));
    EXPECT_TRUE(shell.view->visibleLayers().contains(Layer::SyncProgress));

    // Over the settings screen too.
    shell.view->setShowSettings(true, false);
    EXPECT_EQ(shell.view->visibleLayers(), (QList<Layer>{Layer::Browser, Layer::Settings, Layer::SyncProgress}));
    // The browser counts as hidden behind the settings screen although it stays in the list of
    // visible layers.
    EXPECT_TRUE(shell.view->overlayStatus().isBrowserHidden());

    shell.settings.setIsSyncing(false);
    // The layer leaves the list at once, while its content is kept for the motion out and let go
    // at its end.
    EXPECT_FALSE(shell.view->visibleLayers().contains(Layer::SyncProgress));
    EXPECT_TRUE(waitUntil([&] { return shell.view->layerContent(Layer::SyncProgress) == nullptr; }));
}

// Each showing and hiding of a layer runs its whole motion, the second as the first: half-way
// through its time the layer stands half-way.
TEST(ContentView, EveryShowingAndHidingOfALayerRunsItsFullMotion)
{
    Shell shell;
    // Without a root folder the sync card would not show, and its entry in the table could not
    // run.
    ASSERT_TRUE(shell.settings.addRoot(shell.dir.makeDir("Drums"), 0));
    const struct {
        const char *what;
        Layer layer;
        // What the motion is expected to last, taken from the view's own constants, so a changed
        // duration needs no change here.
        int durationMs;
        std::function<void(bool)> present;
    } layers[] = {
        {"settings screen", Layer::Settings, ContentView::settingsAnimationMs,
         [&](bool shown) { shell.view->setShowSettings(shown); }},
        {"sync card", Layer::SyncProgress, ContentView::syncProgressAnimationMs,
         [&](bool shown) { shell.settings.setIsSyncing(shown); }},
        {"sync-issue card", Layer::SyncIssue, ContentView::syncIssueAnimationMs,
         [&](bool shown) { shell.view->setSyncIssueCard(shown ? new QLabel("issue") : nullptr); }},
        {"pop-up", Layer::PopUp, ContentView::popUpAnimationMs,
         [&](bool shown) { shown ? shell.showPopUp("Remove folder?") : shell.popUps.dismiss(); }},
        {"workspace loading overlay", Layer::WorkspaceLoading, ContentView::workspaceLoadingAnimationMs,
         [&](bool shown) { shell.view->setWorkspaceLoading(shown); }},
    };
    for (const auto &layer : layers) {
        auto *overlay = qobject_cast<OverlayLayer *>(shell.view->layerWidget(layer.layer));
        ASSERT_NE(overlay, nullptr);
        // An empty name matches any object; the search stays with direct children, so that an
        // animation inside the layer's content is not taken for the layer's own.
        auto *motion = overlay->findChild<QVariantAnimation *>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(motion, nullptr);
        // The later rounds start from what the earlier ones left behind: a motion that began from
        // a stale position or was skipped would fail there.
        for (int round = 1; round <= 3; ++round) {
            for (const bool shown : {true, false}) {
                SCOPED_TRACE(testing::Message() << layer.what << ", round " << round << (shown ? ", showing" : ", hiding"));
                layer.present(shown);
                ASSERT_TRUE(overlay->isAnimating());
                EXPECT_EQ(motion->duration(), layer.durationMs);
                // Progress is 0 for hidden and 1 for shown, so a hiding runs from 1 down to 0. It
                // has to stand at its start before time has passed.
                EXPECT_EQ(overlay->progress(), shown ? 0.0 : 1.0);
                // The time is set by hand, so the test does not depend on the speed of the
                // machine. Half-way is 0.5 for a straight or symmetric curve; the tolerance also
                // covers an odd duration, as 301 / 2 gives 150.
                motion->setCurrentTime(layer.durationMs / 2);
                EXPECT_NEAR(overlay->progress(), 0.5, 0.02);
                // Setting the full duration ends the animation, and with a hiding the layer has to
                // be invisible by then.
                motion->setCurrentTime(layer.durationMs);
                EXPECT_EQ(overlay->progress(), shown ? 1.0 : 0.0);
                EXPECT_EQ(overlay->isVisible(), shown);
            }
        }
    }
}

TEST(ContentView, KeepsTheWindowBetweenItsSizeLimits)
{
    Shell shell;
    // Width and height are limited separately: 1000 by 900 becomes 600 by 900, since only the
    // width is too large.
    const std::pair<QSize, QSize> cases[] = {
        {{100, 100}, {320, 600}},
        {{1000, 900}, {600, 900}},
        {{450, 650}, {450, 650}},
    };
    for (const auto &[asked, got] : cases) {
        shell.window.resize(asked);
        EXPECT_EQ(shell.window.size(), got);
    }
    EXPECT_EQ(shell.view->minimumWidth(), 320);
    EXPECT_EQ(shell.view->maximumWidth(), 600);
    EXPECT_EQ(shell.view->minimumHeight(), 600);
    EXPECT_EQ(shell.view->sizeHint().width(), 400);
}

TEST(ContentView, ToolbarsOfAnActivatedWindowCannotBeRearranged)
{
    QMainWindow window;
    QToolBar *toolBar = window.addToolBar("Main");
    ContentView::disableToolbarCustomization(&window);
    EXPECT_FALSE(toolBar->isMovable());
    EXPECT_FALSE(toolBar->isFloatable());
    EXPECT_FALSE(toolBar->toggleViewAction()->isEnabled());
    // The context menu of a QMainWindow offers to hide its toolbars; this policy keeps it from
    // opening.
    EXPECT_EQ(window.contextMenuPolicy(), Qt::PreventContextMenu);

    // The call takes any QObject: one that is not a window, or null, has to be passed over.
    QObject notAWindow;
    ContentView::disableToolbarCustomization(&notAWindow);
    ContentView::disableToolbarCustomization(nullptr);
}
