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
            std::make_unique<CacheIndexStore>(dir.filePath(QStringLiteral("SearchIndex.json"))), syncSettings, tracker);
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

} // namespace
