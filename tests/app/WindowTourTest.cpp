/*
 * Drives a real main window through a list of user actions over a mounted share and checks after
 * each one that the window's thread sent the share no request. Tour builds the files, stores,
 * index and window and offers the gestures the steps are made of. The steps share one Tour and run
 * in order, so folders opened, roots added and workspaces made by one are there for the next. In
 * the last steps a StoppedShare makes every request wait, which shows whether the window still
 * responds and tells the user.
 */
#include "app/ContentView.h"
#include "app/MainWindow.h"
#include "audition/HotkeyManager.h"
#include "browser/screen/BrowserServices.h"
#include "browser/screen/BrowserState.h"
#include "browser/screen/views/BrowserEditorHost.h"
#include "browser/screen/views/BrowserView.h"
#include "browser/screen/views/SearchResultListView.h"
#include "browser/screen/SearchResultList.h"
#include "browser/tree/BrowserTree.h"
#include "browser/tree/views/CollectionSections.h"
#include "browser/tree/views/TreeListView.h"
#include "editors/EditorControls.h"
#include "editors/MetadataEditPopUp.h"
#include "indexing/LibraryIndexManager.h"
#include "library/annotations/MetadataOverrideStore.h"
#include "library/annotations/TagStore.h"
#include "library/store/CacheIndexStore.h"
#include "platform/Defaults.h"
#include "platform/FileThreads.h"
#include "settings/SyncSettings.h"
#include "settings/UserSettings.h"
#include "ui/desktop/CustomDragManager.h"
#include "ui/PopUpPresenter.h"
#include "upkeep/HiddenFileManager.h"
#include "upkeep/MissingFileTracker.h"
#include "upkeep/views/RelocateFolderDialog.h"
#include "workspaces/WorkspaceManager.h"

#include "ShownRows.h"
#include "SineWav.h"
#include "TempDir.h"
#include "WatchedMount.h"
#include "WindowActions.h"

#include <QDir>
#include <QFileInfo>
#include <QDrag>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalBlocker>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// The whole window over a library on a share that notes what the window's thread asks of it.
struct Tour {
    // Members are built in this order and destroyed in reverse, so the folder outlives the stores
    // and the mount that use paths in it.
    TempDir dir;
    Defaults defaults{dir.filePath("defaults.plist")};
    // The roots are resolved on the file threads, as the application does.
    UserSettings settings{defaults, RootResolver::onFileThreads()};
    SyncSettings syncSettings{defaults};
    MissingFileTracker missing;
    HiddenFileManager hidden{defaults, missing};
    PopUpPresenter popUps;
    std::unique_ptr<WatchedMount> share;
    std::unique_ptr<LibraryIndexManager> index;
    // Null until start(), which hands it to the window; the tour never deletes it itself.
    ContentView *content = nullptr;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<WorkspaceManager> workspaces;
    BrowserView *browser = nullptr;
    QString root;

    Tour()
    {
        for (const char *name : {"Drums/Kicks/Kick A.wav", "Drums/Kicks/Kick B.wav", "Drums/Keys/Pad Am.wav",
                                 "Drums/Gone Soon/Snare.wav", "Loops/Loop 1.wav"}) {
            // The files are written to the folder behind the mount, before it is mounted. The
            // library reaches them under Mount instead, so Share/Drums/Kicks/Kick A.wav is seen as
            // Mount/Drums/Kicks/Kick A.wav.
            const QString relative = QStringLiteral("Share/") + name;
            dir.makeDir(QFileInfo(relative).path());
            writeSineWav(dir.filePath(relative), 0.2);
        }
        share = std::make_unique<WatchedMount>(dir.makeDir("Mount"), dir.filePath("Share"));
        root = dir.filePath("Mount/Drums");
    }
    ~Tour()
    {
        // The drag manager is shared by the whole process, so a runner left in it would reach
        // later tests.
        CustomDragManager::shared().setRunner({});
        // The share must answer before the waits below, or a worker still held by a request would
        // keep them from ending.
        share->setState(WatchedMount::State::answering);
        // Users go before what they use: the workspaces are wired to the index and the content,
        // and the content refers to the index.
        workspaces.reset();
        window.reset();
        // There is no index when the test was skipped before start().
        if (index)
            index->waitForStoreJobs();
        FileThreads::pool().waitForDone();
        // The browser reports what is gone to the application's tracker: the tests after this
        // one start with nothing missing.
        MissingFileTracker::shared().resetForWorkspaceSwitch();
    }

    // From here on the window's thread is watched: the index, the window and everything after.
    void start()
    {
        // Added before the watch begins, so whatever this call asks of the disk on this thread is
        // not counted.
        settings.addRoot(root, 0);
        share->watchThisThread();
        syncSettings.setUseCacheFirstLaunch(true);
        index = std::make_unique<LibraryIndexManager>(std::make_unique<CacheIndexStore>(dir.filePath("SearchIndex.json")),
                                                      syncSettings, missing);
        content = new ContentView(settings, missing, popUps, hidden, *index);
        window = std::make_unique<MainWindow>(content);
        window->resize(400, 700);
        window->show();
        window->activateWindow();
        // The window has to be active for the later steps that give a field the focus and type
        // into it.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        browser = content->findChild<BrowserView *>();
    }

    // List 0 matches the 0 that start() passes along with the root.
    TreeListView *list() const { return browser->sections().list(0); }

    std::optional<TreeRow> row(const QString &name) const
    {
        return shownRow(list()->rows(), name);
    }
    // On a timeout this records a failure and returns an empty node instead of stopping the step,
    // so the caller carries on with a node that has no real path.
    LightweightNode waitForRow(const QString &name) const
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return row(name).has_value(); }, 20000)) << name.toStdString();
        return row(name).value_or(TreeRow{}).node;
    }
    // Emits the list's own signal, so the row need not be scrolled into view, but it must exist:
    // the wait lets a tap follow directly on the one that opens its parent.
    void tap(const QString &name) { emit list()->nodeTapped(waitForRow(name), false, false, false); }
    void key(Qt::Key key, const QString &text = {})
    {
        // Sent straight to the browser and handled before the call returns, whichever widget has
        // the focus.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(browser, &press);
    }
    bool playing(const QString &relative) const
    {
        // The path is relative to the mount, as in "Drums/Kicks/Kick A.wav", and compared in full,
        // so a file of the same name elsewhere does not count.
        return browser->player().currentFile().path() == dir.filePath("Mount/" + relative);
    }

    // The workspaces over the tour's stores, wired as the application wires them.
    WorkspaceManager &workspaceManager()
    {
        // Made on first use and then kept, so the steps before the first New run without a manager
        // and the later ones share one.
        if (!workspaces) {
            workspaces = std::make_unique<WorkspaceManager>(
                Defaults::standard(),
                WorkspaceManager::Stores{settings, syncSettings, hidden, MetadataOverrideStore::shared(), TagStore::shared(),
                                         HotkeyManager::shared(), missing},
                popUps, dir.filePath("Workspaces"));
            wireWorkspaces(*workspaces, *index, settings, *content);
        }
        return *workspaces;
    }
    // Workspaces > New, waiting until the overlay is gone.
    bool newWorkspace()
    {
        WorkspaceManager &manager = workspaceManager();
        manager.createWorkspace(QStringLiteral("Tour"));
        // The load must already be under way when createWorkspace() returns. If it is not, this is
        // false at once, so a New that never started cannot pass for one that has finished.
        return manager.isLoading() && workspaceLoaded(manager, *content, 30000);
    }

    // Finds a search result by name and has it located in the tree, as its "Locate" does.
    void locate(const QString &search, const QString &name)
    {
        browser->state().setSearchText(search);
        SearchResultListView &results = browser->resultsView();
        // A failed ASSERT leaves only this function; the calling step goes on and its own checks
        // fail in turn.
        ASSERT_TRUE(QTest::qWaitFor([&] { return results.isVisible() && results.rowCount() > 0; }, 20000));
        const TreeRow found = results.rowAt(0);
        ASSERT_EQ(found.node.name, name);
        browser->results().revealInBrowser(QUrl::fromLocalFile(found.node.path));
    }
};

// The share stops answering for a step: every request waits. Should the window's thread wait on
// one, the share answers again (failing it) after several seconds, so that the step ends and
// says so. At the end the share answers again.
class StoppedShare {
public:
    explicit StoppedShare(WatchedMount &share)
        : share_(share)
    {
        share_.setState(WatchedMount::State::stopped);
        watchdog_ = std::thread([this] {
            using namespace std::chrono_literals;
            // 4000 rounds of 10 ms are at least 40 seconds, longer than the 20 seconds a step
            // gives one condition or the 30 it gives a new workspace. Such a wait therefore runs
            // out before the watchdog steps in, and only a thread that is really held lasts until
            // then.
            for (int waited = 0; waited < 4000 && !done_; ++waited)
                std::this_thread::sleep_for(10ms);
            // Skipped when the step ended in time, which leaves letGo_ false.
            while (!done_) {
                letGo_ = true;
                share_.setState(WatchedMount::State::answering);
                std::this_thread::sleep_for(10ms);
            }
        });
    }
    ~StoppedShare()
    {
        // The flag must be set before the join, since the watchdog's second loop ends only on it.
        // After the join nothing else touches letGo_ or the share's state, so the check and the
        // reset below cannot race with it.
        done_ = true;
        watchdog_.join();
        EXPECT_FALSE(letGo_) << "the window's thread waited on the stopped share";
        share_.setState(WatchedMount::State::answering);
    }

private:
    WatchedMount &share_;
    // Written on the window's thread and read on the watchdog's; letGo_ goes the other way.
    std::atomic<bool> done_ = false;
    std::atomic<bool> letGo_ = false;
    std::thread watchdog_;
};

} // namespace

// The window's thread never asks the disk about the user's files, whatever the user does: a
// share whose server stopped would hold the window at the first such question.
TEST(WindowTour, NoActionAsksTheSharesFilesOnTheWindowsThread)
{
    Tour t;
    if (!t.share->mounted())
        GTEST_SKIP() << "mounting needs root and /dev/fuse";

    // A failed ASSERT inside a step returns from its lambda only, so the loop below still checks
    // the requests made and goes on with the next step.
    const struct {
        const char *action;
        std::function<void()> run;
    } steps[] = {
        {"start and index", [&] {
             // Starting is itself a step, so what the window asks while it is built and indexed is
             // checked like the rest.
             t.start();
             EXPECT_TRUE(QTest::qWaitFor([&] { return t.index->hasData() && !t.index->isInitializing(); }, 20000));
             t.waitForRow("Drums");
         }},
        {"open folders", [&] {
             t.tap("Drums");
             t.tap("Kicks");
             t.waitForRow("Kick B.wav");
         }},
        {"select and preview a file", [&] {
             t.tap("Kick A.wav");
             EXPECT_TRUE(QTest::qWaitFor([&] { return t.playing("Drums/Kicks/Kick A.wav"); }, 20000));
         }},
        {"arrow through the files", [&] {
             t.key(Qt::Key_Down);
             EXPECT_TRUE(QTest::qWaitFor([&] { return t.playing("Drums/Kicks/Kick B.wav"); }, 20000));
             // Going back up leaves Kick A.wav selected, which the drag step relies on.
             t.key(Qt::Key_Up);
             EXPECT_TRUE(QTest::qWaitFor([&] { return t.playing("Drums/Kicks/Kick A.wav"); }, 20000));
         }},
        {"drag the selected file out", [&] {
             QList<QUrl> dragged;
             // The runner stands in for the drag's own loop, which would wait for a real mouse. It
             // notes the URLs and reports a copy.
             CustomDragManager::shared().setRunner([&](QDrag &drag, Qt::DropActions) {
                 dragged = drag.mimeData()->urls();
                 return Qt::CopyAction;
             });
             const std::optional<FileNode> selected = t.browser->state().tree().selectedFile();
             ASSERT_TRUE(selected && selected->path);
             CustomDragManager::shared().startDrag(QStringList{*selected->path}, t.list());
             EXPECT_EQ(dragged, QList<QUrl>{QUrl::fromLocalFile(t.dir.filePath("Mount/Drums/Kicks/Kick A.wav"))});
         }},
        {"edit a BPM", [&] {
             t.browser->editors().openMetadataEditor(t.waitForRow("Kick A.wav"), MetadataEditField::bpm);
             auto *bpm = qobject_cast<MetadataEditPopUp *>(t.browser->editors().metadataEditor());
             ASSERT_TRUE(bpm);
             bpm->bpmField()->setFocus();
             QTest::keyClicks(bpm->bpmField(), "128");
             QTest::mouseClick(bpm->saveButton(), Qt::LeftButton);
             // Read right after the click without waiting, so saving has to store the override
             // before it returns. The key is the full path under the mount.
             EXPECT_EQ(MetadataOverrideStore::shared().bpmOverrides().value(t.dir.filePath("Mount/Drums/Kicks/Kick A.wav")),
                       128);
         }},
        {"hide and show a folder", [&] {
             // The path is taken first, while the row is sure to be there.
             const QString keys = t.waitForRow("Keys").path;
             t.hidden.setHidden(true, {keys});
             t.hidden.setHidden(false, {keys});
             t.waitForRow("Keys");
         }},
        {"play a hotkey", [&] {
             // Slots count from 0 and keys from 1, so slot 2 answers to the key 3. Kick B.wav is
             // used because Kick A.wav was the last to play, and a leftover preview cannot satisfy
             // the check.
             HotkeyManager::shared().assign(t.dir.filePath("Mount/Drums/Kicks/Kick B.wav"), 2);
             t.key(Qt::Key_3, "3");
             EXPECT_TRUE(QTest::qWaitFor([&] { return t.playing("Drums/Kicks/Kick B.wav"); }, 20000));
         }},
        {"search and play a result", [&] {
             t.browser->state().setSearchText("kick");
             SearchResultListView &results = t.browser->resultsView();
             ASSERT_TRUE(QTest::qWaitFor([&] { return results.isVisible() && results.rowCount() == 2; }, 20000));
             const TreeRow first = results.rowAt(0);
             QTest::mouseClick(results.viewport(), Qt::LeftButton, {}, results.rowRect(first.node.id)->center().toPoint());
             EXPECT_TRUE(QTest::qWaitFor([&] { return t.browser->player().currentFile().path() == first.node.path; }, 20000));
             // Clearing the search brings the tree back, which the next steps need for their rows.
             t.browser->state().setSearchText(QString());
             EXPECT_TRUE(QTest::qWaitFor([&] { return t.browser->sections().isVisible(); }, 20000));
         }},
        {"add a root and remove it", [&] {
             const QString loops = t.dir.filePath("Mount/Loops");
             emit t.browser->sections().foldersDropped({QUrl::fromLocalFile(loops)});
             t.waitForRow("Loops");
             // Loops must not stay a root here, as a later step relocates another root to this
             // very folder.
             t.content->removeRootFromCollections(loops);
             EXPECT_TRUE(QTest::qWaitFor([&] { return !t.row("Loops"); }, 20000));
         }},
        {"tap a folder gone from the disk", [&] {
             const LightweightNode gone = t.waitForRow("Gone Soon");
             // Deleted behind the mount, so the removal does not show up as a request of this
             // thread. The node was fetched before, while the row still stood for a real folder.
             QDir(t.dir.filePath("Share/Drums/Gone Soon")).removeRecursively();
             emit t.list()->nodeTapped(gone, false, false, false);
             MissingFileTracker &missing = t.browser->state().services().missingFiles;
             EXPECT_TRUE(QTest::qWaitFor([&] { return !missing.promptQueue().isEmpty(); }, 20000));
         }},
        {"open and close the settings", [&] {
             t.content->toggleSettings();
             EXPECT_TRUE(QTest::qWaitFor([&] { return t.content->showSettings(); }, 20000));
             t.content->toggleSettings();
             EXPECT_TRUE(QTest::qWaitFor([&] { return !t.content->showSettings(); }, 20000));
         }},
        {"relocate a missing root to a folder of the share", [&] {
             // This folder lies outside the mount, so creating and removing it here is not noted.
             // It is also called Loops, which is why the last check compares the path and not just
             // the name.
             const QString old = t.dir.makeDir("Old/Loops");
             writeSineWav(old + "/Loop 2.wav", 0.2);
             emit t.browser->sections().foldersDropped({QUrl::fromLocalFile(old)});
             const auto indexedAt = [&](const QString &path) {
                 for (const QStringList &roots : t.index->cachedRootsByGroup()) {
                     if (roots.contains(path))
                         return true;
                 }
                 return false;
             };
             // The index must know the old root before it disappears, or there would be nothing to
             // relocate.
             ASSERT_TRUE(QTest::qWaitFor([&] { return indexedAt(old); }, 20000));
             QDir(old).removeRecursively();
             // The user types the share's folder in the dialog and confirms it.
             const QString moved = t.dir.filePath("Mount/Loops");
             QTimer picker;
             QObject::connect(&picker, &QTimer::timeout, [&] {
                 RelocateFolderDialog &dialog = RelocateFolderDialog::kept();
                 if (!dialog.isVisible() || dialog.isLooking())
                     return;
                 auto *name = dialog.findChild<QLineEdit *>("fileNameEdit");
                 {
                     // Keeps the field's change signals from reaching the dialog, so setting the
                     // text sets off nothing by itself.
                     const QSignalBlocker quiet(name);
                     name->setText(moved);
                 }
                 dialog.accept();
                 picker.stop();
             });
             // Started before the dialog is asked for, so it is answered whether the call below
             // returns at once or waits in the dialog. Each tick passes until the dialog is
             // visible and done looking.
             picker.start(20);
             t.content->relocateMissingFolder(old);
             EXPECT_TRUE(QTest::qWaitFor([&] { return indexedAt(moved) && !indexedAt(old); }, 20000));
             EXPECT_TRUE(QTest::qWaitFor([&] { return t.row("Loops") && t.row("Loops")->node.path == moved; }, 20000));
         }},
        {"locate a result of the share", [&] {
             // Loop 1.wav is within the library only because the step before moved a root to
             // Mount/Loops.
             t.locate("loop 1", "Loop 1.wav");
             EXPECT_TRUE(QTest::qWaitFor([&] {
                 return !t.browser->state().isRevealingInBrowser() && t.row("Loop 1.wav") && t.row("Loop 1.wav")->isSelected;
             }, 20000));
         }},
        {"Workspaces > New after an edit of the share's file", [&] {
             MetadataOverrideStore::shared().setBPM(126, {t.dir.filePath("Mount/Drums/Kicks/Kick B.wav")});
             EXPECT_TRUE(t.newWorkspace());
         }},
        // From here on the share stops answering during each step.
        {"locate a result, the share stopped", [&] {
             // A folder of the share that is not loaded: the walk has to list it.
             const StoppedShare stopped(*t.share);
             t.locate("pad", "Pad Am.wav");
             // The reveal has to end although the folder cannot be listed; otherwise the tree
             // would stay in that state for as long as the share is silent.
             EXPECT_TRUE(QTest::qWaitFor([&] { return !t.browser->state().isRevealingInBrowser(); }, 20000));
             ASSERT_TRUE(t.popUps.config());
             // The first folder on the way that is not loaded.
             const QString message = t.popUps.config()->message.value_or(QString());
             EXPECT_TRUE(message == BrowserTree::notAnsweringMessage(t.dir.filePath("Mount/Drums"))
                         || message == BrowserTree::notAnsweringMessage(t.dir.filePath("Mount/Drums/Keys")))
                 << message.toStdString();
             // Dismissed so that the next step, which waits for a pop-up to show, cannot be
             // satisfied by this one.
             t.popUps.dismiss();
         }},
        {"click a loaded folder, the share stopped", [&] {
             // A tap toggles a folder, so Drums is tapped only when it is closed; tapping it open
             // would hide Kicks.
             if (!t.row("Kicks"))
                 t.tap("Drums");
             t.tap("Kicks");
             t.waitForRow("Kick A.wav");
             t.tap("Kicks"); // closes it: its rows stay loaded
             EXPECT_TRUE(QTest::qWaitFor([&] { return !t.row("Kick A.wav"); }, 20000));
             // The share is stopped only now, because opening and closing the folder above needs
             // its answers. The tap below must bring up the message even though the rows are
             // already loaded.
             const StoppedShare stopped(*t.share);
             t.tap("Kicks");
             EXPECT_TRUE(QTest::qWaitFor([&] { return t.popUps.isShowing(); }, 20000));
             ASSERT_TRUE(t.popUps.config());
             EXPECT_EQ(t.popUps.config()->message, BrowserTree::notAnsweringMessage(t.dir.filePath("Mount/Drums/Kicks")));
             t.popUps.dismiss();
         }},
        {"Workspaces > New after an edit, the share stopped", [&] {
             // The edit comes before the stop, so only the making of the workspace is tried
             // against a silent share.
             MetadataOverrideStore::shared().setBPM(90, {t.dir.filePath("Mount/Drums/Kicks/Kick A.wav")});
             const StoppedShare stopped(*t.share);
             EXPECT_TRUE(t.newWorkspace());
         }},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.action);
        step.run();
        // What the workers hand back is taken too.
        FileThreads::pool().waitForDone();
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(t.share->seen().isEmpty()) << t.share->seen().join(", ").toStdString();
        // Cleared so that one step's requests are not blamed on the next.
        t.share->clearSeen();
    }
}
