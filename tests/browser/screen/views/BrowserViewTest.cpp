#include "browser/screen/views/BrowserView.h"

#include "audition/HotkeyManager.h"
#include "audition/views/HotkeyBarView.h"
#include "audition/views/HotkeySlotButton.h"
#include "browser/screen/views/BrowserBottomStrip.h"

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
#include <QMimeData>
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
        view = std::make_unique<BrowserView>(settings, overlays, *manager, hotkeys);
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
    NotificationCenter notifications;
    HotkeyManager hotkeys{defaults, settings, notifications};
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

TEST_F(BrowserViewTest, DigitKeysPlayTheHotkeySlotsAndDroppedFilesFillThem)
{
    const QString kick = dir.filePath(QStringLiteral("Drums/Kicks/Kick A.wav"));
    const QString other = dir.filePath(QStringLiteral("Drums/Kicks/Kick B.wav"));
    hotkeys.assign(kick, 2);

    // "3" by its key code on the main row plays the third slot, which becomes the selected file.
    QKeyEvent three(QEvent::KeyPress, Qt::Key_3, Qt::NoModifier, 12, 0, 0, QStringLiteral("3"));
    QCoreApplication::sendEvent(view.get(), &three);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->player().currentFile().path() == kick; }, 5000));
    ASSERT_TRUE(view->state().selectedFile.has_value());
    EXPECT_EQ(view->state().selectedFile->path, kick);
    // An empty slot neither stops the preview nor changes the selection.
    QKeyEvent four(QEvent::KeyPress, Qt::Key_4, Qt::NoModifier, 13, 0, 0, QStringLiteral("4"));
    QCoreApplication::sendEvent(view.get(), &four);
    EXPECT_EQ(view->player().currentFile().path(), kick);

    // Dropping two files on the slot labelled 5 puts the first into it.
    HotkeySlotButton *slot = view->bottomStrip().hotkeyBar()->slotButton(4);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(other), QUrl::fromLocalFile(kick)});
    const QPoint at = slot->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(slot, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(slot, &drop);
    EXPECT_TRUE(QTest::qWaitFor([&] { return hotkeys.activeBank()[4] == other; }, 2000));
    EXPECT_EQ(slot->path(), other);
    EXPECT_EQ(defaults.array(QStringLiteral("hotkeyGlobalSets"))->first().toList().value(4).toString(), other);

    // A click on the slot plays it like its key.
    QTest::mouseClick(slot, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->player().currentFile().path() == other; }, 5000));
}

} // namespace
