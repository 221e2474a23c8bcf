#include "upkeep/views/RelocateFolderDialog.h"
#include "upkeep/RootRelocationFlow.h"
#include "upkeep/RootRemoval.h"

#include "platform/Defaults.h"
#include "library/checks/LibraryCheckFindings.h"
#include "upkeep/MissingFileTracker.h"
#include "ui/Palette.h"
#include "ui/PopUpPresenter.h"
#include "LaneReads.h"
#include "StuckMount.h"
#include "platform/FileThreads.h"
#include "platform/MountTable.h"
#include "TempDir.h"
#include "settings/UserSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTest>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace {

using Scope = RootRelocationFlow::Scope;

QUrl url(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

// A relocation flow whose dialog hands back scripted folders and whose index records calls.
struct FlowFixture {
    TempDir dir;
    PopUpPresenter popUps;
    MissingFileTracker tracker;
    QList<RootRelocationFlow::PanelRequest> requests;
    QList<QUrl> choices; // what the dialog answers, one per run
    QList<std::tuple<QString, QUrl, Scope>> relocations;
    int othersSharingParent = 0;
    RootRelocationFlow::Outcome outcome = RootRelocationFlow::Outcome::Relocated; // what the index answers
    RootRelocationFlow flow{hooks(), popUps, tracker};

    RootRelocationFlow::Hooks hooks()
    {
        RootRelocationFlow::Hooks h;
        h.runPanel = [this](const RootRelocationFlow::PanelRequest &request) -> std::optional<QUrl> {
            requests.append(request);
            if (choices.isEmpty())
                return std::nullopt;
            return choices.takeFirst();
        };
        h.rootsSharingParent = [this](const QString &) { return othersSharingParent; };
        h.resolveFolder = [](const QUrl &chosen, const QString &name, std::function<void(std::optional<QUrl>)> answer) {
            answer(RootRelocationFlow::resolveRelocatedFolder(chosen, name));
        };
        h.containsAudioFiles = [](const QUrl &folder, std::function<void(bool)> answer) {
            answer(!QDir(folder.toLocalFile()).entryList({"*.wav"}).isEmpty());
        };
        h.relocateRoot = [this](const QString &root, const QUrl &folder, const Scope &scope,
                                std::function<void(RootRelocationFlow::Outcome)> done) {
            relocations.append({root, folder, scope});
            done(outcome);
        };
        return h;
    }

    void pressPopUpButton(const QString &title)
    {
        ASSERT_TRUE(popUps.config());
        const QList<PopUpBottomButton> buttons = popUps.config()->bottomButtons;
        for (const PopUpBottomButton &button : buttons) {
            if (button.title == title)
                return button.action();
        }
        FAIL() << "no button " << title.toStdString();
    }
};

// Types the path in the dialog's name field, as the user would, but for Qt's own completion of
// what is typed, which looks it up on this thread.
void typeInto(QFileDialog &dialog, const QString &path)
{
    auto *name = dialog.findChild<QLineEdit *>("fileNameEdit");
    ASSERT_TRUE(name);
    const QSignalBlocker quiet(name);
    name->setText(path);
}

} // namespace

TEST(RootRelocation, TheDialogOffersToRestoreTheMissingFoldersBesideIt)
{
    EXPECT_EQ(RootRelocationFlow::panelMessage("Loops", 0), "Choose the new location of \"Loops\"");
    EXPECT_EQ(RootRelocationFlow::panelMessage("Loops", 1),
              "Choose the new location of \"Loops\" \u2014 or the folder that now contains it, to also restore 1 other "
              "missing folder beside it.");
    EXPECT_TRUE(RootRelocationFlow::panelMessage("Loops", 2).endsWith("restore 2 other missing folders beside it."));
}

TEST(RootRelocation, TheDialogAcceptsOnlyTheFolderOrAFolderHoldingIt)
{
    TempDir dir;
    dir.makeDir("New/LOOPS");
    dir.makeDir("Elsewhere/.Loops");
    dir.writeFile("Files/Loops", "not a folder");
    dir.makeDir("Inside/Loops");

    EXPECT_FALSE(RootRelocationFlow::validate(url(dir.filePath("New/LOOPS")), "Loops")); // its name, any case
    EXPECT_FALSE(RootRelocationFlow::validate(url(dir.filePath("Inside")), "Loops"));
    EXPECT_FALSE(RootRelocationFlow::validate(url(dir.filePath("gone")), "Loops")); // the flow reports it later
    for (const char *refused : {"Elsewhere", "Files"}) {
        SCOPED_TRACE(refused);
        const auto refusal = RootRelocationFlow::validate(url(dir.filePath(refused)), "Loops");
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->description, "This path doesn\u2019t contain \u201CLoops\u201D.");
        EXPECT_EQ(refusal->recoverySuggestion, "Select \u201CLoops\u201D or a parenting folder that contains it.");
    }
    EXPECT_EQ(RootRelocationFlow::resolveRelocatedFolder(url(dir.filePath("Inside")), "loops"),
              url(dir.filePath("Inside/Loops")));
    EXPECT_FALSE(RootRelocationFlow::resolveRelocatedFolder(url(dir.filePath("Files")), "Loops"));
}

TEST(RootRelocation, ARefusedFolderKeepsTheDialogOpenWithTheReason)
{
    TempDir dir;
    dir.makeDir("Wrong");
    dir.makeDir("Right/Loops");
    QList<QUrl> asked;
    RootRelocationFlow::PanelRequest request;
    request.prompt = "Relocate";
    request.startFolder = dir.path();
    request.message = RootRelocationFlow::panelMessage("Loops", 0);
    request.validate = [&](const QUrl &folder) {
        asked.append(folder);
        return RootRelocationFlow::validate(folder, "Loops");
    };
    RelocateFolderDialog dialog(request);
    dialog.show();

    typeInto(dialog, dir.filePath("Wrong"));
    dialog.accept();
    // Looked at on a file thread.
    ASSERT_TRUE(waitUntil([&] { return !dialog.isLooking(); }));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    ASSERT_TRUE(dialog.refusal());
    // The reason shows in the dialog: no second dialog opens over it.
    for (QWidget *top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top->isVisible() && top != &dialog && qobject_cast<QDialog *>(top)) << top->metaObject()->className();
    EXPECT_TRUE(dialog.findChildren<QMessageBox *>().isEmpty());
    auto *reason = dialog.findChild<QLabel *>("relocateRefusal");
    ASSERT_TRUE(reason);
    EXPECT_TRUE(reason->isVisible());
    EXPECT_TRUE(reason->text().startsWith("This path doesn\u2019t contain \u201CLoops\u201D. Select"));

    typeInto(dialog, "../" + QFileInfo(dir.path()).fileName() + "/Right"); // relative to the folder shown
    dialog.accept();
    ASSERT_TRUE(waitUntil([&] { return !dialog.isLooking(); }));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(asked, (QList<QUrl>{url(dir.filePath("Wrong")), url(dir.filePath("Right"))}));
    EXPECT_EQ(dialog.chosen(), url(dir.filePath("Right")));
}

// A folder confirmed on a share that stopped answering is looked at on a file thread: the
// dialog stays usable, says within a few seconds that the folder does not answer, drops what
// the folder answers later, and takes another folder.
TEST(RootRelocation, AFolderThatDoesNotAnswerIsSaidSoInTheDialog)
{
    TempDir dir;
    dir.makeDir("Right/Loops");
    StuckMount share(dir.makeDir("Share"), {}, {}, StuckMount::NewFiles::Refused, {"Loops"});
    if (!share.mounted())
        GTEST_SKIP() << "mounting needs root and /dev/fuse";
    std::atomic<bool> done = false;
    std::atomic<bool> letGo = false;
    // Should the window's thread wait on the share, the share fails its calls after several
    // seconds, so that the test ends and says so.
    std::thread watchdog([&] {
        using namespace std::chrono_literals;
        for (int waited = 0; waited < 1500 && !done; ++waited)
            std::this_thread::sleep_for(10ms);
        while (!done) {
            letGo = true;
            share.failWaiting();
            std::this_thread::sleep_for(10ms);
        }
    });

    RootRelocationFlow::PanelRequest request;
    request.prompt = "Relocate";
    request.startFolder = dir.path();
    request.validate = [](const QUrl &folder) { return RootRelocationFlow::validate(folder, "Loops"); };
    RelocateFolderDialog dialog(request);
    dialog.show();
    const QString stuck = dir.filePath("Share/Loops");
    typeInto(dialog, stuck);
    dialog.accept();
    const bool said = waitUntil([&] { return !dialog.note().isEmpty(); }, 20000);
    EXPECT_TRUE(said);
    EXPECT_EQ(dialog.note(), RelocateFolderDialog::notAnsweringText(stuck));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.isLooking());
    EXPECT_TRUE(share.waitedOn());

    // The late answer changes nothing; another folder is taken. The look's thread is answered
    // (each of its calls that waits on the share fails) until it has ended: its answer is in the
    // window's queue by then, and is let run before the dialog is looked at.
    const QString note = dialog.note();
    const bool answered = waitUntil([&] {
        share.failWaiting();
        return FileThreads::runningOn(stuck) == 0 && FileThreads::waitingOn(stuck) == 0;
    }, 20000);
    EXPECT_TRUE(answered);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.note(), note);
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.chosen());
    typeInto(dialog, dir.filePath("Right"));
    dialog.accept();
    EXPECT_TRUE(waitUntil([&] { return dialog.result() == QDialog::Accepted; }));
    EXPECT_EQ(dialog.chosen(), url(dir.filePath("Right")));
    done = true;
    watchdog.join();
    EXPECT_FALSE(letGo);
}

// A folder confirmed on a share that answers each call slowly, behind a queue of reads of ours,
// is waited for however long that takes, and taken: the dialog never says it does not answer.
// The share is a mount of the test's own whose lane is held by reads that answer (LaneReads).
TEST(RootRelocation, AFolderOnASlowShareIsWaitedForAndTaken)
{
    TempDir dir;
    const QString share = QFileInfo(dir.makeDir("Share")).canonicalFilePath();
    dir.makeDir("Share/Loops");
    MountTable::setOverrideForTesting(MountTable::parse(
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n" + QStringLiteral("2 1 0:4002 / %1 rw - fuse.share share rw\n").arg(share).toUtf8()));
    const auto restore = qScopeGuard([] { MountTable::setOverrideForTesting(std::nullopt); });
    RootRelocationFlow::PanelRequest request;
    request.prompt = "Relocate";
    request.startFolder = dir.path();
    RelocateFolderDialog dialog(request);
    dialog.show();
    LaneReads reads(share, true);
    typeInto(dialog, share + "/Loops");
    dialog.accept();
    const qint64 from = FileThreads::clockMs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return FileThreads::clockMs() - from > FileThreads::silenceMs * 3 / 2; }, 20000));
    EXPECT_TRUE(dialog.isLooking());
    EXPECT_TRUE(dialog.note().isEmpty());
    reads.letGo();
    ASSERT_TRUE(waitUntil([&] { return dialog.result() == QDialog::Accepted; }, 20000));
    EXPECT_EQ(dialog.chosen(), url(share + "/Loops"));
    EXPECT_TRUE(dialog.note().isEmpty());
}

TEST(RootRelocation, AWrongFolderOffersTryAgainFromWhereTheUserLooked)
{
    FlowFixture f;
    const QString root = f.dir.filePath("Old/Loops");
    f.dir.makeDir("Elsewhere/Deeper");
    f.dir.makeDir("New/Loops");
    f.dir.writeFile("New/Loops/kick.wav");
    f.tracker.updateFromScan(LibraryCheckFindings{{root}, {root}, {}, {}, {}, {}, {}, {}, {}});
    ASSERT_EQ(f.tracker.promptQueue().size(), 1);

    // A folder that does not hold the root (as one the dialog could not list would).
    f.choices = {url(f.dir.filePath("Elsewhere/Deeper"))};
    f.flow.relocateMissingFolder(root);
    ASSERT_EQ(f.requests.size(), 1);
    EXPECT_EQ(f.requests[0].startFolder, f.dir.filePath("Old"));
    EXPECT_EQ(f.requests[0].prompt, "Relocate");
    ASSERT_TRUE(f.popUps.config());
    EXPECT_EQ(f.popUps.config()->title, "Wrong folder");
    EXPECT_EQ(f.popUps.config()->message, "This path doesn't contain \"Loops\". Select \"Loops\" or a parenting folder "
                                          "that contains it.");
    EXPECT_TRUE(f.relocations.isEmpty());
    EXPECT_EQ(f.tracker.promptQueue().size(), 1);

    // "Try again" opens the dialog in the folder that held the rejected choice; the user now
    // picks the folder holding the moved root, so the whole old parent moved.
    f.choices = {url(f.dir.filePath("New"))};
    f.pressPopUpButton("Try again");
    ASSERT_EQ(f.requests.size(), 2);
    EXPECT_EQ(f.requests[1].startFolder, f.dir.filePath("Elsewhere"));
    EXPECT_FALSE(f.popUps.config());
    ASSERT_EQ(f.relocations.size(), 1);
    EXPECT_EQ(f.relocations[0], std::make_tuple(root, url(f.dir.filePath("New/Loops")),
                                                Scope{f.dir.filePath("Old"), url(f.dir.filePath("New"))}));
    EXPECT_TRUE(f.tracker.promptQueue().isEmpty());
    EXPECT_TRUE(f.tracker.missingPaths().isEmpty());
}

TEST(RootRelocation, TheRightNameWithoutAudioIsAWrongFolderAndTheFolderItselfMovesAlone)
{
    FlowFixture f;
    const QString root = f.dir.filePath("Old/Loops");
    f.dir.makeDir("Empty/loops");
    f.dir.makeDir("New/LOOPS");
    f.dir.writeFile("New/LOOPS/kick.wav");

    f.choices = {url(f.dir.filePath("Empty/loops"))};
    f.flow.relocateMissingFolder(root);
    ASSERT_TRUE(f.popUps.config());
    EXPECT_EQ(f.popUps.config()->message,
              "\"loops\" doesn't contain any compatible audio files. Choose the folder that holds the moved samples.");
    f.pressPopUpButton("Cancel");
    EXPECT_FALSE(f.popUps.config());
    EXPECT_EQ(f.requests.size(), 1);

    // The folder itself (its name in another case) moves alone; an index that changes nothing
    // leaves it missing.
    f.tracker.updateFromScan(LibraryCheckFindings{{root}, {root}, {}, {}, {}, {}, {}, {}, {}});
    f.outcome = RootRelocationFlow::Outcome::Unchanged;
    f.choices = {url(f.dir.filePath("New/LOOPS"))};
    f.flow.relocateMissingFolder(root);
    ASSERT_EQ(f.relocations.size(), 1);
    EXPECT_EQ(std::get<2>(f.relocations[0]), (Scope{root, url(f.dir.filePath("New/LOOPS"))}));
    EXPECT_EQ(f.tracker.promptQueue().size(), 1);

    EXPECT_FALSE(f.popUps.config());

    // An index that found nothing to index there keeps the old files and says so, offering
    // another try from where the user looked.
    f.outcome = RootRelocationFlow::Outcome::FoundNothing;
    f.choices = {url(f.dir.filePath("New/LOOPS"))};
    f.flow.relocateMissingFolder(root);
    ASSERT_EQ(f.relocations.size(), 2);
    EXPECT_EQ(f.tracker.promptQueue().size(), 1);
    ASSERT_TRUE(f.popUps.config());
    EXPECT_EQ(f.popUps.config()->title, "Wrong folder");
    EXPECT_EQ(f.popUps.config()->message,
              "No audio file in \"LOOPS\" could be indexed, so the library keeps the files of the old place. Choose "
              "the folder that holds the moved samples.");
    f.choices.clear();
    f.pressPopUpButton("Try again");
    ASSERT_EQ(f.requests.size(), 4);
    EXPECT_EQ(f.requests[3].startFolder, f.dir.filePath("New"));

    // A cancelled dialog changes nothing.
    f.flow.relocateMissingFolder(root);
    EXPECT_EQ(f.relocations.size(), 2);
    EXPECT_FALSE(f.popUps.config());
}

namespace {

struct RemovalFixture {
    TempDir dir;
    Defaults defaults{dir.filePath("defaults.plist")};
    UserSettings settings{defaults};
    PopUpPresenter popUps;
    MissingFileTracker tracker;
    QStringList calls;
    QStringList indexedRoots;
    RootRemoval removal{hooks(), settings, tracker, popUps};

    RootRemoval::Hooks hooks()
    {
        RootRemoval::Hooks h;
        h.indexedRoots = [this] { return indexedRoots; };
        h.removeRootEverywhere = [this](const QString &path) { calls.append("removeRootEverywhere " + path); };
        h.resyncAfterRootChange = [this] { calls.append("resync"); };
        h.reindexFiles = [this](const QString &path) { calls.append("reindexFiles " + path); };
        h.reindexFolders = [this](const QString &path) { calls.append("reindexFolders " + path); };
        return h;
    }

    int rootCount() const
    {
        int count = 0;
        for (const BookmarkGroup &group : settings.bookmarks())
            count += int(group.paths.size());
        return count;
    }
};

} // namespace

TEST(RootRemoval, ARootLeavesEveryCollectionWithOneResync)
{
    RemovalFixture f;
    const QString root = f.dir.makeDir("Samples/Loops");
    const QString other = f.dir.makeDir("Samples/Pads");
    f.settings.addGroup("Second", "76A5F0");
    ASSERT_GE(f.settings.bookmarks().size(), 2);
    ASSERT_TRUE(f.settings.addRoot(root, 0));
    ASSERT_TRUE(f.settings.addRoot(other, 0));
    ASSERT_TRUE(f.settings.addRoot(root, 1));
    QDir(root).removeRecursively(); // matched by the path its bookmark records
    f.tracker.updateFromScan(LibraryCheckFindings{{root}, {root}, {}, {}, {}, {}, {}, {}, {}});

    f.indexedRoots = {root, other};
    f.removal.removeMissingItem(SyncIssue{SyncIssue::Kind::missingFolder, root, {}});
    EXPECT_EQ(f.rootCount(), 1);
    EXPECT_EQ(f.calls, QStringList{"resync"});
    EXPECT_TRUE(f.tracker.promptQueue().isEmpty());

    // No collection holds it any more: only the index's roots lose it.
    f.calls.clear();
    f.removal.removeRootFromCollections(root);
    EXPECT_EQ(f.calls, QStringList{"removeRootEverywhere " + root});
    EXPECT_EQ(f.rootCount(), 1);
}

TEST(RootRemoval, RemoveFromBrowserConfirmsThenDropsAFolderOrAFileFromTheIndex)
{
    RemovalFixture f;
    f.indexedRoots = {"/R"};
    LibraryCheckFindings findings;
    findings.missingPaths = {"/R/Kicks", "/R/Kicks/a.wav", "/R/Snares"};
    findings.missingRoots = {"/R/Kicks", "/R/Snares"};
    f.tracker.updateFromScan(findings);

    f.removal.confirmRemoveFromBrowser();
    ASSERT_TRUE(f.popUps.config());
    EXPECT_EQ(f.popUps.config()->title, "Remove from browser?");
    EXPECT_TRUE(f.popUps.config()->attributedMessage->contains("This removes <b>Kicks</b> from your library."));
    EXPECT_EQ(f.popUps.config()->bottomButtons.at(0).title, "Cancel");
    EXPECT_EQ(f.popUps.config()->bottomButtons.at(1).title, "Remove");
    EXPECT_EQ(f.popUps.config()->bottomButtons.at(1).tint, QColor("#F07676"));
    f.popUps.config()->bottomButtons.at(0).action(); // "Cancel" changes nothing
    EXPECT_FALSE(f.popUps.config());
    EXPECT_TRUE(f.calls.isEmpty());
    EXPECT_EQ(f.tracker.promptQueue().size(), 2);

    // A folder inside a root leaves the index and, with everything below it, the tracker.
    f.removal.confirmRemoveFromBrowser();
    f.popUps.config()->bottomButtons.at(1).action();
    EXPECT_FALSE(f.popUps.config());
    EXPECT_EQ(f.calls, QStringList{"reindexFolders /R/Kicks"});
    EXPECT_EQ(f.tracker.missingPaths(), QSet<QString>{"/R/Snares"});
    EXPECT_EQ(f.tracker.promptQueue().size(), 1);

    // A file leaves only as itself; the removal closes no pop-up of its own accord.
    AppPopUpConfig notice;
    notice.title = QStringLiteral("Elsewhere");
    f.popUps.setConfig(notice);
    f.calls.clear();
    f.removal.removeMissingItem(SyncIssue{SyncIssue::Kind::missingFile, "/R/Snares", {}});
    EXPECT_EQ(f.calls, QStringList{"reindexFiles /R/Snares"});
    EXPECT_TRUE(f.tracker.promptQueue().isEmpty());
    ASSERT_TRUE(f.popUps.config());
    EXPECT_EQ(f.popUps.config()->title, "Elsewhere");
}

TEST(RootRemoval, RemoveFolderAsksFirstAndRemovesOnlyOnRemove)
{
    PopUpPresenter popUps;
    int removals = 0;
    RootRemoval::confirmRemoveFolderFromCollection(popUps, url("/R/Drum Loops"), [&] {
        EXPECT_FALSE(popUps.config()); // dismissed before the work
        ++removals;
    });
    ASSERT_TRUE(popUps.config());
    const AppPopUpConfig config = *popUps.config();
    EXPECT_EQ(config.title, "Remove folder?");
    EXPECT_EQ(config.message, "Remove \"Drum Loops\" from this collection? The folder will remain on disk.");
    ASSERT_EQ(config.bottomButtons.size(), 2);
    EXPECT_EQ(config.bottomButtons[0].title, "Cancel");
    EXPECT_EQ(config.bottomButtons[0].tint, Palette::white);
    EXPECT_EQ(config.bottomButtons[1].title, "Remove");
    EXPECT_EQ(config.bottomButtons[1].tint, QColor("#F07676"));
    config.bottomButtons[0].action();
    EXPECT_EQ(removals, 0);
    RootRemoval::confirmRemoveFolderFromCollection(popUps, url("/R/Drum Loops"), [&] { ++removals; });
    popUps.config()->bottomButtons[1].action();
    EXPECT_EQ(removals, 1);
    EXPECT_FALSE(popUps.config());
}
