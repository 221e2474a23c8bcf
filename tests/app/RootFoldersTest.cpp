/*
 * Follows folders on their way to becoming roots: a drop, a dialog or a notification leads to
 * ContentView, which stores the accepted ones in the settings and has LibraryIndexManager index
 * them, while refusals and cancelled runs end in a pop-up. Tests that need the whole path use
 * RootsShell; the text tests call the functions that build a pop-up or a status line directly.
 * Looks at folders and index runs finish outside the calling line, so a test waits with
 * waitUntil(), settle() or looked() before it checks. The dialog tests change HOME for the whole
 * process and put it back.
 */
#include "IndexManagerHarness.h"
#include "app/ContentView.h"
#include "app/SyncCancelledPopUp.h"
#include "browser/screen/overlays/SyncPopUp.h"
#include "platform/Bookmark.h"
#include "platform/FileThreads.h"
#include "app/WorkspacesMenu.h"
#include "ui/desktop/AddRootFolders.h"
#include "ui/PopUpPresenter.h"
#include "upkeep/views/RelocateFolderDialog.h"

#include "StuckMount.h"
#include "TempDir.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QListView>
#include <QLocale>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace {

using RefusedFolder = AddRootFolders::RefusedFolder;
using Kind = RootEligibility::Rejection::Kind;

// The root view over a private index, settings and pop-ups.
struct RootsShell : IndexManagerHarness {
    PopUpPresenter popUps;
    ContentView *view = nullptr;
    QString drums = dir.makeDir(QStringLiteral("Samples/Drums"));

    RootsShell()
    {
        // Comes before the view, which is built on a reference to the manager.
        start();
        view = new ContentView(settings, tracker, popUps, hidden, *manager);
        // Waits for the manager to have loaded, so that a test does not start a run on an index
        // still being read.
        EXPECT_TRUE(waitUntil([&] { return manager->isLoaded(); }));
    }
    ~RootsShell() override
    {
        // A run still going could call into the view, so it ends first. The view is deleted by
        // hand here because it refers to popUps and to the harness's members, which are destroyed
        // after this body.
        settle();
        delete view;
    }

    // The roots of the selected group, in their stored order. A bookmark whose path cannot be read
    // gives an empty string and is not dropped, so it shows in a comparison; a group that does not
    // exist gives an empty list.
    QStringList roots() const
    {
        QStringList paths;
        for (const QByteArray &data : settings.bookmarks().value(settings.selectedGroup()).paths)
            paths.append(Bookmark::storedPath(data).value_or(QString()));
        return paths;
    }

    // Takes any QVariant and not a list of URLs, so that a test can also send a malformed payload.
    Notification addPaths(const QVariant &urls) const { return {AddRootFolders::notificationName, {{"urls", urls}}}; }

    // The looks at folders to add have answered, and their answers were taken.
    void looked() const
    {
        // In this order: the pool has to be done before its answers are certain to be posted, and
        // only then does sending the posted events deliver them to this thread.
        FileThreads::pool().waitForDone();
        QCoreApplication::sendPostedEvents();
    }
};

} // namespace

TEST(AddRootFolders, IneligibleFoldersPopUpNamesEachReason)
{
    PopUpPresenter popUps;
    const RefusedFolder drive{QUrl::fromLocalFile("/"), {Kind::volumeRoot, "System"}};
    const RefusedFolder home{QUrl::fromLocalFile("/home/ann"), {Kind::homeFolder, "ann"}};

    // One refused folder gives the singular title and the bare message. Two give the plural title
    // and a line with a bullet for each, in the order of the list and not sorted: home comes
    // before drive here.
    const AppPopUpConfig one = AddRootFolders::ineligibleFoldersPopUpConfig({drive}, popUps);
    EXPECT_EQ(one.title, "Ineligible folder");
    EXPECT_EQ(one.message, drive.rejection.message());
    ASSERT_EQ(one.bottomButtons.size(), 1);
    EXPECT_EQ(one.bottomButtons.first().title, "OK");

    const AppPopUpConfig two = AddRootFolders::ineligibleFoldersPopUpConfig({home, drive}, popUps);
    EXPECT_EQ(two.title, "Ineligible folders");
    EXPECT_EQ(two.message, "• " + home.rejection.message() + "\n• " + drive.rejection.message());
}

TEST(AddRootFolders, RefusedFoldersGetOnePopUpAndTheOthersAreAddedAndIndexed)
{
    RootsShell shell;
    // A single request mixes a refused folder with a good one; the refusal must not hold up the
    // other.
    shell.view->handleAddPathsNotification(
        shell.addPaths(QVariantList{QUrl::fromLocalFile("/"), QUrl::fromLocalFile(shell.drums)}));

    ASSERT_TRUE(waitUntil([&] { return shell.popUps.isShowing(); }));
    EXPECT_EQ(shell.popUps.config()->title, "Ineligible folder");
    EXPECT_FALSE(shell.popUps.config()->message->startsWith(u'•'));
    EXPECT_EQ(shell.roots(), QStringList{shell.drums});
    // The import is still on record when the pop-up shows. It holds the accepted folder alone.
    EXPECT_EQ(shell.manager->pendingImport()->paths, QStringList{shell.drums});
    ASSERT_TRUE(waitUntil([&] { return shell.manager->cachedRootsByGroup().value(shell.settings.bookmarks().first().id)
                                           == QStringList{shell.drums}; }));
}

TEST(AddRootFolders, NotificationsWithoutFoldersOrWhileNamingAreIgnored)
{
    RootsShell shell;
    // Three payloads without a usable list: an empty one, a string, and none at all.
    shell.view->handleAddPathsNotification(shell.addPaths(QVariantList{}));
    shell.view->handleAddPathsNotification(shell.addPaths(QStringLiteral("not a list")));
    shell.view->handleAddPathsNotification({AddRootFolders::notificationName, {}});
    // From here on the requests are well formed, one refused folder and one good one, so it is the
    // naming that keeps both from having an effect.
    shell.settings.setIsNamingGroup(true);
    shell.view->handleAddPathsNotification(shell.addPaths(QVariantList{QUrl::fromLocalFile("/")}));
    shell.view->handleAddPathsNotification(shell.addPaths(QVariantList{QUrl::fromLocalFile(shell.drums)}));
    // Without this the checks below could pass merely because no answer had arrived yet.
    shell.looked();

    EXPECT_FALSE(shell.popUps.isShowing());
    EXPECT_TRUE(shell.roots().isEmpty());
    EXPECT_FALSE(shell.manager->isInitializing());
}

TEST(AddRootFolders, SyncsAFreshIndexAndRebuildsAnOldOne)
{
    // The limit is one day, 86400 seconds, and it is exclusive: an index of 86399 seconds is still
    // synced, one of exactly 86400 is rebuilt.
    for (const auto &[age, syncs] : {std::pair{86399, true}, std::pair{86400, false}}) {
        SCOPED_TRACE(age);
        RootsShell shell;
        // Gives the index its data and its age at the shell's present time; moving that clock on
        // below makes it old without waiting.
        shell.manager->startFullIndex(shell.settings, false);
        ASSERT_TRUE(waitUntil([&] { return !shell.manager->isInitializing(); }));
        shell.now = shell.now.addSecs(age);
        // Whether the index held its data when the run started.
        std::optional<bool> startedOnData;
        // Read inside the signal, at the moment the run begins, since at its end both kinds of run
        // have data. Only the first start is recorded, so a later one cannot overwrite it.
        QObject::connect(shell.manager.get(), &LibraryIndexManager::isInitializingChanged, shell.manager.get(), [&] {
            if (shell.manager->isInitializing() && !startedOnData)
                startedOnData = shell.manager->hasData();
        });

        shell.view->addRootFolders({QUrl::fromLocalFile(shell.drums)});
        ASSERT_TRUE(waitUntil([&] { return startedOnData.has_value(); }));
        // A sync runs over the index as it is; a rebuild empties it first.
        EXPECT_EQ(*startedOnData, syncs);
        EXPECT_EQ(shell.roots(), QStringList{shell.drums});
        ASSERT_TRUE(waitUntil([&] { return !shell.manager->isInitializing(); }));
        EXPECT_EQ(shell.manager->cachedRootsByGroup().value(shell.settings.bookmarks().first().id), QStringList{shell.drums});
    }
}

TEST(AddRootFolders, DroppedFilesAndGoneFoldersBecomeNoRoots)
{
    RootsShell shell;
    const QString file = shell.dir.writeFile(QStringLiteral("kick.wav"), "x");
    QList<QList<QUrl>> posted;
    // Stands in for the application's own observer: it records what was posted and passes it on to
    // the view, so the whole path of a drop is run.
    ObserverToken observer = NotificationCenter::defaultCenter().observe(AddRootFolders::notificationName, [&](const Notification &n) {
        posted.append(AddRootFolders::foldersOf(n));
        shell.view->handleAddPathsNotification(n);
    });

    // The drop is accepted although a web address gives no folder. The count of one posting at the
    // end shows that nothing was posted for it.
    EXPECT_TRUE(AddRootFolders::loadDroppedFolders({QUrl(QStringLiteral("https://example.com/Loops"))}));
    EXPECT_TRUE(AddRootFolders::loadDroppedFolders(
        {QUrl::fromLocalFile(file), QUrl::fromLocalFile(shell.dir.filePath("gone")), QUrl::fromLocalFile(shell.drums)}));
    EXPECT_TRUE(posted.isEmpty()); // posted from the event loop
    ASSERT_TRUE(waitUntil([&] { return !shell.roots().isEmpty(); }));
    // Gives a wrongly posted file or missing folder time to be looked at, so that it would show in
    // the checks below.
    shell.looked();
    EXPECT_EQ(posted.size(), 1);
    EXPECT_EQ(shell.roots(), QStringList{shell.drums});
    // What a drop brings besides folders is left out silently, unlike the refused folders of the
    // tests above.
    EXPECT_FALSE(shell.popUps.isShowing());
}

TEST(SyncPopUp, StatusLines)
{
    // A fixed locale, so that the separators in "12,345" do not depend on the machine's settings.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const struct {
        IndexProgress progress;
        const char *text;
    } cases[] = {
        {{1.0, 0, 0, 0, false}, "Sync completed"},
        {{1.0, 3, 3, 60, true}, "Scanning 60 folders…"},
        {{0, 0, 0, 0, true}, "Preparing…"},
        {{0, 0, 0, 12345, true}, "Scanning 12345 folders…"},
        {{0, 0, 0, 4, false}, "Preparing…"},
        {{0.5, 12345, 24690, 4, false}, "Indexing 12,345 of 24,690 samples"},
    };
    // The final flag outranks the rest: with it set, a finished count of 3 of 3 still reads as
    // scanning. Folder counts are written without separators and sample counts with them. Without
    // the flag and without samples, 4 folders still give "Preparing…".
    for (const auto &c : cases)
        EXPECT_EQ(SyncPopUp::statusText(c.progress, english), QString::fromUtf8(c.text));
}

TEST(SyncPopUp, FollowsTheRunAndCancelsIt)
{
    RootsShell shell;
    shell.settings.addRoot(shell.drums, 0);
    SyncPopUp card(shell.settings, *shell.manager);
    EXPECT_FALSE(card.showsCancel());
    card.cancelSync(); // nothing runs: nothing happens
    EXPECT_FALSE(shell.popUps.isShowing());

    // The checks that follow run before the event loop does, so they see the run in its first
    // state.
    shell.manager->startFullIndex(shell.settings, true);
    EXPECT_TRUE(card.showsCancel());
    EXPECT_EQ(card.shownStatus(), "Preparing…");
    EXPECT_TRUE(card.showsIndeterminateProgress());

    card.cancelSync();
    // Cancelling is no longer on offer as soon as it is asked for, although the run itself ends
    // later; hence the wait below.
    EXPECT_FALSE(card.showsCancel());
    ASSERT_TRUE(waitUntil([&] { return !shell.manager->isInitializing(); }));
    EXPECT_EQ(shell.popUps.config()->title, "Sync cancelled");
}

QStringList titles(const AppPopUpConfig &config)
{
    QStringList result;
    for (const PopUpBottomButton &button : config.bottomButtons)
        result.append(button.title);
    return result;
}

TEST(SyncCancelledPopUp, Texts)
{
    PopUpPresenter popUps;
    int resyncs = 0;
    // Without folders it is a cancelled sync, whose first button tries again; with folders it is a
    // cancelled import.
    syncCancelledPopUp({}, popUps, [&] { ++resyncs; });
    ASSERT_TRUE(popUps.isShowing());
    EXPECT_EQ(popUps.config()->title, QStringLiteral("Sync cancelled"));
    EXPECT_EQ(popUps.config()->message, QStringLiteral("The sync was cancelled. Your library may not be up to date."));
    // The button's action does both: it closes the pop-up and calls the function passed in.
    popUps.config()->bottomButtons.first().action();
    EXPECT_FALSE(popUps.isShowing());
    EXPECT_EQ(resyncs, 1);

    syncCancelledPopUp({QStringLiteral("Drums")}, popUps, {});
    syncCancelledPopUp({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, popUps, {}); // waits for it
    // Still the first of the two: one folder is named, while the three of the waiting pop-up are
    // merely counted.
    EXPECT_EQ(popUps.config()->message,
              QStringLiteral("The indexing of “Drums” was cancelled and the folder has been removed from the browser."));
    popUps.dismiss();
    EXPECT_EQ(popUps.config()->title, QStringLiteral("Import cancelled"));
    EXPECT_EQ(popUps.config()->message,
              QStringLiteral("The indexing of 3 folders was cancelled and they have been removed from the browser."));
    // An import offers no new attempt, since its folders have been taken out again.
    EXPECT_EQ(titles(*popUps.config()), QStringList{QStringLiteral("OK")});
    EXPECT_EQ(resyncs, 1);
}

TEST(SyncCancelledPopUp, TheShellShowsItAndItsResyncSyncsTheChangedRoots)
{
    RootsShell shell;
    // Gives the index its data before Bass exists, so that the sync below has a changed root to
    // find.
    shell.manager->startFullIndex(shell.settings, false);
    shell.settle();
    const QString bass = shell.dir.makeDir(QStringLiteral("Samples/Bass"));
    shell.dir.writeFile(QStringLiteral("Samples/Bass/sub.wav"), "x");
    // Added to the settings directly and not through the view, so that no import is started for
    // it.
    shell.settings.addRoot(bass, 0);

    shell.manager->syncLibrary(shell.settings, true, true);
    // Follows the start with no events run in between, so the sync cannot have ended before it is
    // cancelled.
    shell.manager->cancelSync();
    shell.settle();
    ASSERT_TRUE(shell.popUps.isShowing());
    EXPECT_EQ(shell.popUps.config()->title, QStringLiteral("Sync cancelled"));
    EXPECT_EQ(titles(*shell.popUps.config()), (QStringList{QStringLiteral("Attempt re-sync"), QStringLiteral("Dismiss")}));

    // "Attempt re-sync" closes the pop-up and syncs the changed roots.
    shell.popUps.config()->bottomButtons.first().action();
    EXPECT_FALSE(shell.popUps.isShowing());
    EXPECT_TRUE(shell.manager->isInitializing());
    shell.settle();
    // The new root is in the index now, so the second attempt did the work that the cancelled sync
    // had left.
    EXPECT_TRUE(shell.manager->cachedRootsByGroup().value(shell.group()).contains(bass));
}

TEST(SyncCancelledPopUp, ACancelledImportNamesTheFoldersItTookOut)
{
    RootsShell shell;
    shell.manager->startFullIndex(shell.settings, false); // fresh data: the import syncs at once
    shell.settle();
    // The import's sync is cancelled as soon as it begins: a small one could end before a
    // cancel that waited for anything else.
    LibraryIndexManager *manager = &*shell.manager;
    // Queued, so that the cancel comes from the event loop and not from inside the manager's own
    // change of state. The signal also reports the change back, hence the check of canCancelSync()
    // when the call arrives.
    QObject::connect(
        manager, &LibraryIndexManager::canCancelSyncChanged, manager,
        [manager] {
            if (manager->canCancelSync())
                manager->cancelSync();
        },
        Qt::QueuedConnection);
    shell.view->addRootFolders({QUrl::fromLocalFile(shell.drums)});
    ASSERT_TRUE(waitUntil([&] { return shell.popUps.isShowing(); }));
    // The pop-up can show before the run has wound down, so the rest is waited for.
    shell.settle();
    EXPECT_EQ(shell.popUps.config()->title, QStringLiteral("Import cancelled"));
    EXPECT_EQ(shell.popUps.config()->message,
              QStringLiteral("The indexing of “Drums” was cancelled and the folder has been removed from the browser."));
}

TEST(AddRootFolders, TheFolderDialogStartsAtHomeAndChoosesSeveralFolders)
{
    // A home folder that exists, whatever HOME the tests run with (a packager's build may name
    // one that does not).
    TempDir dir;
    const QByteArray runnersHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(dir.path()));
    QFileDialog dialog;
    AddRootFolders::configureAddFolderDialog(dialog);
    // Put back as soon as the dialog is set up: the start folder is chosen in that call, and the
    // rest of the test gives its folders explicitly.
    qputenv("HOME", runnersHome);
    EXPECT_EQ(dialog.directory().absolutePath(), QDir(dir.path()).absolutePath());

    dir.writeFile("Drums/a.wav");
    dir.writeFile("Keys/b.wav");
    dialog.setDirectory(dir.path());
    dialog.show();
    // The object name of the list in Qt's own dialog; a native dialog of the desktop would have no
    // such child.
    auto *list = dialog.findChild<QListView *>(QStringLiteral("listView"));
    ASSERT_NE(list, nullptr);
    // The dialog's file model fills in the background, so the two folders are waited for before
    // they are selected.
    QTRY_COMPARE(list->model()->rowCount(list->rootIndex()), 2);
    list->selectAll();
    QStringList chosen;
    for (const QString &path : dialog.selectedFiles())
        chosen.append(QFileInfo(path).fileName());
    // The order of a selection is not fixed, so the names are sorted before they are compared.
    chosen.sort();
    EXPECT_EQ(chosen, (QStringList{"Drums", "Keys"}));
}

// Closing a file dialog (adding folders, importing or exporting a workspace) never waits for
// its look at the files it lists, which a share that stopped answering may hold for good.
TEST(AddRootFolders, AFileDialogClosesWhileItsListingWaits)
{
    // Each entry opens its dialog the way the application does and returns once that dialog has
    // closed.
    const std::pair<const char *, std::function<void()>> dialogs[] = {
        {"add folders", [] { AddRootFolders::presentAddFolderPanel(); }},
        {"import a workspace", [] { WorkspacesMenu::askImportPath(nullptr); }},
        // No name typed: Qt's dialog looks a typed name up on the thread that types it, its
        // own wait, which this test's share would make wait behind the listing's.
        {"export a workspace", [] { WorkspacesMenu::askExportPath(nullptr, QString()); }},
        {"relocate a missing folder", [] {
             RootRelocationFlow::PanelRequest request;
             request.prompt = QStringLiteral("Relocate");
             request.startFolder = QDir::homePath();
             RelocateFolderDialog::run(request, nullptr);
         }},
    };
    for (const auto &[name, open] : dialogs) {
        SCOPED_TRACE(name);
        TempDir dir;
        StuckMount share(dir.makeDir("Share"), {{"kick.plim", "x"}}, {}, StuckMount::NewFiles::Refused, {"kick.plim"});
        if (!share.mounted())
            GTEST_SKIP() << "mounting needs root and /dev/fuse";
        const QByteArray runnersHome = qgetenv("HOME");
        // The dialogs start in the home folder, so making it the share sends their listing there.
        qputenv("HOME", QFile::encodeName(dir.filePath("Share")));
        // Both flags are shared with the watchdog thread, hence atomic. returned says that the
        // dialog's call has come back; letGo says that the share had to be released for that,
        // which is the failure this test looks for.
        std::atomic<bool> returned = false;
        std::atomic<bool> letGo = false;
        // Cancelled once the listing waits.
        QTimer closer;
        // open() below blocks this thread, but the dialog runs an event loop of its own, in which
        // this timer fires.
        QObject::connect(&closer, &QTimer::timeout, [&] {
            // Rejecting earlier would close the dialog before there was a wait to test. Once letGo
            // is set it is closed regardless, so the test cannot hang on a dialog that did not
            // reach the share.
            if (!share.waitedOn() && !letGo)
                return;
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
                    dialog->reject();
            }
        });
        closer.start(20);
        // Should the dialog's end wait for the listing, the share answers after several seconds,
        // so that the test ends and says so.
        std::thread watchdog([&] {
            using namespace std::chrono_literals;
            // 1000 rounds of 10 ms, about ten seconds, cut short as soon as the dialog's call
            // returns.
            for (int waited = 0; waited < 1000 && !returned; ++waited)
                std::this_thread::sleep_for(10ms);
            // Repeated until the call returns, since a dialog let go from one wait may run into
            // the next.
            while (!returned) {
                letGo = true;
                share.failWaiting();
                std::this_thread::sleep_for(10ms);
            }
        });

        open();
        // Set before the join: the watchdog ends only when it sees this flag. The join in turn has
        // to come before the share and the flags go out of scope, as the thread uses them.
        returned = true;
        watchdog.join();
        qputenv("HOME", runnersHome);
        // Shows that the listing did wait; without it a dialog that had not touched the share
        // would pass as well.
        EXPECT_TRUE(share.waitedOn());
        EXPECT_FALSE(letGo);
    }
}
