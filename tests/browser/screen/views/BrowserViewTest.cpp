#include "browser/screen/views/BrowserView.h"

#include "library/store/CacheIndexStore.h"
#include "browser/tree/views/CollectionSections.h"
#include "platform/Defaults.h"
#include "indexing/LibraryIndexManager.h"
#include "upkeep/MissingFileTracker.h"
#include "ui/OverlayStatus.h"
#include "ui/PopUpPresenter.h"
#include "settings/SyncSettings.h"
#include "TempDir.h"
#include "browser/tree/views/TreeListView.h"
#include "settings/UserSettings.h"

#include "upkeep/HiddenFileManager.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The screen over a private index of one collection: Drums/Kicks with two files.
class BrowserViewTest : public ::testing::Test {
protected:
    BrowserViewTest()
    {
        dir.writeFile(QStringLiteral("Drums/Kicks/Kick A.wav"), "x");
        dir.writeFile(QStringLiteral("Drums/Kicks/Kick B.wav"), "x");
        settings.addRoot(dir.filePath(QStringLiteral("Drums")), 0);
        syncSettings.setUseCacheFirstLaunch(true);
        manager = std::make_unique<LibraryIndexManager>(
            std::make_unique<CacheIndexStore>(dir.filePath(QStringLiteral("SearchIndex.json"))), syncSettings, tracker,
            popUps);
        view = std::make_unique<BrowserView>(settings, overlays, *manager);
        view->resize(320, 700);
        view->show();
    }

    ~BrowserViewTest() override
    {
        view.reset();
        manager->waitForStoreJobs();
    }

    const std::vector<TreeRow> &rows() const { return view->sections().list(0)->rows(); }

    std::optional<TreeRow> row(const QString &name) const
    {
        for (const TreeRow &candidate : rows()) {
            if (candidate.kind == TreeRow::Kind::Node && candidate.node.name == name)
                return candidate;
        }
        return std::nullopt;
    }

    // Waits until the named row is drawn (the index and the folder listings run on workers).
    TreeRow waitForRow(const QString &name)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return row(name).has_value(); }, 10000)) << name.toStdString();
        return row(name).value_or(TreeRow{});
    }

    void tap(const QString &name)
    {
        emit view->sections().list(0)->nodeTapped(waitForRow(name).node, false, false, false);
    }

    TempDir dir;
    Defaults defaults{dir.filePath(QStringLiteral("defaults.plist"))};
    UserSettings settings{defaults};
    SyncSettings syncSettings{defaults};
    MissingFileTracker tracker;
    PopUpPresenter popUps;
    OverlayStatus overlays;
    std::unique_ptr<LibraryIndexManager> manager;
    std::unique_ptr<BrowserView> view;
};

TEST_F(BrowserViewTest, OpensFoldersPlaysAClickedFileAndWalksTheFilesWithTheArrowKeys)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager->hasData() && !manager->isInitializing(); }, 10000));
    tap(QStringLiteral("Drums"));
    tap(QStringLiteral("Kicks"));
    waitForRow(QStringLiteral("Kick B.wav"));

    tap(QStringLiteral("Kick A.wav"));
    ASSERT_TRUE(view->state().selectedFile.has_value());
    EXPECT_EQ(view->player().currentFile().path(), dir.filePath(QStringLiteral("Drums/Kicks/Kick A.wav")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return row(QStringLiteral("Kick A.wav"))->isSelected; }, 2000));

    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &down);
    EXPECT_EQ(view->player().currentFile().path(), dir.filePath(QStringLiteral("Drums/Kicks/Kick B.wav")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return row(QStringLiteral("Kick B.wav"))->isSelected; }, 2000));
    EXPECT_FALSE(row(QStringLiteral("Kick A.wav"))->isSelected);
}

TEST_F(BrowserViewTest, KeysAreLeftAloneWhileAnOverlayOwnsTheKeyboard)
{
    overlays.setIsFilterPanelOpen(true);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &down);
    EXPECT_FALSE(down.isAccepted());
}

TEST_F(BrowserViewTest, ArrowKeysStillWalkAfterAClickOnTheTreesEmptyArea)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager->hasData() && !manager->isInitializing(); }, 10000));
    tap(QStringLiteral("Drums"));
    tap(QStringLiteral("Kicks"));
    tap(QStringLiteral("Kick B.wav"));
    ASSERT_EQ(view->player().currentFile().path(), dir.filePath(QStringLiteral("Drums/Kicks/Kick B.wav")));

    // A click below the rows clears the selection and gives the keyboard focus to whatever
    // takes it there; Down then starts again at the first file.
    TreeListView *list = view->sections().list(0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(40, list->viewport()->height() - 5));
    QWidget *focused = QApplication::focusWidget() ? QApplication::focusWidget() : view.get();
    QTest::keyClick(focused, Qt::Key_Down);
    EXPECT_EQ(view->player().currentFile().path(), dir.filePath(QStringLiteral("Drums/Kicks/Kick A.wav")));
}

TEST_F(BrowserViewTest, BrowserKeysDoNothingBehindAPopUpOrTheMissingItemsCard)
{
    HiddenFileManager &hidden = HiddenFileManager::shared();
    const bool before = hidden.isHideModeActive();
    ASSERT_TRUE(view->isCapturingKeys());

    view->setRowMenuHooks(popUps, [](const QString &) {});
    AppPopUpConfig config;
    config.title = QStringLiteral("Remove folder?");
    popUps.setConfig(config);
    EXPECT_FALSE(view->isCapturingKeys());
    QTest::keyClick(view.get(), Qt::Key_H);
    EXPECT_EQ(hidden.isHideModeActive(), before);
    popUps.dismiss();
    EXPECT_TRUE(view->isCapturingKeys());

    MissingFileTracker &missing = MissingFileTracker::shared();
    missing.setSyncedRootPaths({dir.filePath(QStringLiteral("Gone"))});
    missing.reportMissingFolder(QUrl::fromLocalFile(dir.filePath(QStringLiteral("Gone"))));
    ASSERT_FALSE(missing.promptQueue().isEmpty());
    EXPECT_FALSE(view->isCapturingKeys());
    QTest::keyClick(view.get(), Qt::Key_H);
    EXPECT_EQ(hidden.isHideModeActive(), before);
    missing.clearMissing(dir.filePath(QStringLiteral("Gone")));
    ASSERT_TRUE(missing.promptQueue().isEmpty());
    EXPECT_TRUE(view->isCapturingKeys());
    QTest::keyClick(view.get(), Qt::Key_H);
    EXPECT_NE(hidden.isHideModeActive(), before);
    hidden.toggleHideMode();
}

TEST(BrowserKeyConditions, TheBrowserOwnsTheKeyboardOnlyWhileNothingElseTakesIt)
{
    using Flag = bool BrowserKeyConditions::*;
    const struct {
        const char *what;
        Flag flag;
        bool value;
    } cases[] = {
        {"window not shown", &BrowserKeyConditions::browserShown, false},
        {"another screen covers it", &BrowserKeyConditions::browserHidden, true},
        {"search field focused", &BrowserKeyConditions::searchFieldFocused, true},
        {"reveal running", &BrowserKeyConditions::revealRunning, true},
        {"filter panel", &BrowserKeyConditions::filterPanelOpen, true},
        {"metadata editor", &BrowserKeyConditions::metadataEditOpen, true},
        {"chord key picker", &BrowserKeyConditions::chordKeyPickerOpen, true},
        {"pop-up", &BrowserKeyConditions::popUpShown, true},
        {"missing-items prompt", &BrowserKeyConditions::promptWaiting, true},
    };
    EXPECT_TRUE(BrowserKeyConditions{}.browserOwnsKeyboard());
    for (const auto &c : cases) {
        BrowserKeyConditions conditions;
        conditions.*(c.flag) = c.value;
        EXPECT_FALSE(conditions.browserOwnsKeyboard()) << c.what;
    }
}

} // namespace
