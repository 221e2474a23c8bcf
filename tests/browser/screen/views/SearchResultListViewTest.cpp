/*
 * Runs the real browser screen over a small folder on disk and checks that a search swaps the tree
 * for the result list, that a click there plays the file, and that rows are drawn again when their
 * look changes. The fixture writes the files, builds the index and the view, and waits until
 * indexing is done. A test then sets the search text in the state, waits for the rows and works on
 * the list's viewport. Drawing is checked by comparing images taken before and after a change, so
 * a test shows that something was redrawn, not what it looks like.
 */
#include "browser/screen/views/SearchResultListView.h"

#include "audition/HotkeyManager.h"
#include "browser/screen/SearchResultList.h"
#include "browser/screen/views/BrowserView.h"
#include "browser/tree/views/CollectionSections.h"
#include "indexing/LibraryIndexManager.h"
#include "library/store/CacheIndexStore.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "settings/SyncSettings.h"
#include "settings/UserSettings.h"
#include "TempDir.h"
#include "ui/OverlayStatus.h"
#include "upkeep/MissingFileTracker.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The screen over a private index of one collection with two kicks and a snare.
class SearchResultListViewTest : public ::testing::Test {
protected:
    // The files and the collection must exist before the manager and the view are built, because
    // the wait at the end expects the index to have found them.
    SearchResultListViewTest()
    {
        dir.writeFile(QStringLiteral("Drums/Kick A.wav"), "x");
        dir.writeFile(QStringLiteral("Drums/Kick B.wav"), "x");
        dir.writeFile(QStringLiteral("Drums/Snare.wav"), "x");
        settings.addRoot(dir.filePath(QStringLiteral("Drums")), 0);
        syncSettings.setUseCacheFirstLaunch(true);
        // The index file lies in the temporary folder, so tests share no index with each other or
        // with the user.
        manager = std::make_unique<LibraryIndexManager>(
            std::make_unique<CacheIndexStore>(dir.filePath(QStringLiteral("SearchIndex.json"))), syncSettings, tracker);
        view = std::make_unique<BrowserView>(settings, overlays, *manager, hotkeys);
        view->resize(320, 700);
        view->show();
        // Having data is not enough while the manager is still initializing, so both are awaited.
        // An ASSERT can't be used in a constructor, hence the EXPECT.
        EXPECT_TRUE(QTest::qWaitFor([&] { return manager->hasData() && !manager->isInitializing(); }, 10000));
    }

    ~SearchResultListViewTest() override
    {
        // The view works on the manager and has to go first. Then the store jobs are awaited,
        // since their index file lies in the folder that goes away with the members.
        view.reset();
        manager->waitForStoreJobs();
    }

    SearchResultListView &list() const { return view->resultsView(); }

    // Types the query into the state and waits for the rows to be drawn.
    void search(const QString &text, int expectedRows)
    {
        // The rows come later than the text, so the wait asks for a visible list as well as the
        // expected count. Visibility alone could be met by the rows of an earlier query.
        view->state().setSearchText(text);
        EXPECT_TRUE(QTest::qWaitFor([&] { return list().isVisible() && list().rowCount() == expectedRows; }, 10000))
            << text.toStdString();
    }

    // Grabbing renders the viewport at once, so the image shows the present state without waiting
    // for a paint event.
    QImage paintedRows() const { return list().viewport()->grab().toImage(); }

    // The order of the members matters: dir gives defaults its path, defaults feeds the settings,
    // and the hotkeys need all of these. They are destroyed in reverse, so dir goes last.
    TempDir dir;
    Defaults defaults{dir.filePath(QStringLiteral("defaults.plist"))};
    UserSettings settings{defaults};
    SyncSettings syncSettings{defaults};
    MissingFileTracker tracker;
    OverlayStatus overlays;
    NotificationCenter notifications;
    HotkeyManager hotkeys{defaults, settings, notifications};
    std::unique_ptr<LibraryIndexManager> manager;
    std::unique_ptr<BrowserView> view;
};

} // namespace

TEST_F(SearchResultListViewTest, ASearchReplacesTheTreeAndAClickOnAResultPlaysIt)
{
    search(QStringLiteral("kick"), 2);
    EXPECT_FALSE(view->sections().isVisible());
    const TreeRow second = list().rowAt(1);
    EXPECT_EQ(second.node.name, QStringLiteral("Kick B.wav"));

    // The row must be laid out, as the result is dereferenced unchecked. Its rectangle is used in
    // viewport coordinates, which is why the click goes to the viewport.
    const QRectF rect = *list().rowRect(second.node.id);
    QTest::mouseClick(list().viewport(), Qt::LeftButton, Qt::NoModifier, rect.center().toPoint());
    EXPECT_EQ(view->player().currentFile().path(), second.node.path);
    EXPECT_EQ(view->state().selectedNodeId, second.node.id);
    EXPECT_TRUE(list().rowAt(1).isSelected);

    // Clearing the query brings the tree back.
    view->state().setSearchText(QString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->sections().isVisible() && !list().isVisible(); }, 5000));
}

TEST_F(SearchResultListViewTest, RowsRepaintWhenWhatTheyShowChangesAndOnlyVisibleRowsArePainted)
{
    // All three file names end in .wav, so this query shows the whole collection.
    search(QStringLiteral("wav"), 3);
    const QImage before = paintedRows();
    EXPECT_LE(list().rowsPaintedInLastPaint(), 3);

    // The extension setting and the theme change no id and no flag, yet the rows show them.
    settings.setHideFileExtensions(true);
    // Lets the event loop run, so that work queued by the setting is done before the image is
    // taken.
    QTest::qWait(20);
    const QImage withoutExtensions = paintedRows();
    EXPECT_NE(withoutExtensions, before);
    // Picks a theme that differs from the current one whatever it was: 4 becomes 5, anything else
    // becomes 4. The same line further down then swaps 4 and 5.
    settings.setSelectedTheme(settings.selectedTheme() == 4 ? 5 : 4);
    view->state().selectedNodeId = list().rowAt(0).node.id; // the selected row wears the theme
    view->refreshRows();
    const QImage themed = paintedRows();
    settings.setSelectedTheme(settings.selectedTheme() == 4 ? 5 : 4);
    EXPECT_NE(paintedRows(), themed);

    // A result renamed in place keeps its id and flags and is still drawn with its new name.
    const QImage named = paintedRows();
    // Only the name is edited, directly in the state, so the change has to be announced by hand
    // with the signal below.
    view->state().searchResults[0].name = QStringLiteral("Renamed & plain <b>x</b>.wav");
    emit view->state().searchResultsChanged();
    view->refreshRows();
    EXPECT_NE(paintedRows(), named);
}
