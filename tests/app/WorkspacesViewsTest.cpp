#include "app/WorkspaceLoadingOverlay.h"
#include "app/WorkspacesMenu.h"
#include "app/ContentView.h"
#include "app/MainWindow.h"
#include "app/OverlayLayer.h"
#include "ui/AppPopUpView.h"
#include "ui/AppFont.h"
#include "ui/TabularFiguresLabel.h"

#include "audition/HotkeyManager.h"
#include "library/annotations/MetadataOverrideStore.h"
#include "platform/NotificationCenter.h"
#include "library/annotations/TagStore.h"
#include "platform/Defaults.h"
#include "platform/PropertyList.h"
#include "settings/SyncSettings.h"
#include "settings/UserSettings.h"
#include "ui/PopUpPresenter.h"
#include "upkeep/HiddenFileManager.h"
#include "upkeep/MissingFileTracker.h"
#include "workspaces/AppBackup.h"
#include "workspaces/WorkspaceFile.h"
#include "workspaces/WorkspaceManager.h"
#include "QuitOnSignal.h"
#include "TempDir.h"
#include "WorkspaceStores.h"
#include "IndexManagerHarness.h"
#include "SineWav.h"
#include "StuckMount.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QRegularExpression>
#include <QMessageBox>
#include <QLocale>
#include <QMenu>
#include <QScopeGuard>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <memory>
#include <chrono>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

TEST(WorkspaceLoadingOverlay, StatusFolderLineAndBar)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const struct {
        IndexProgress progress;
        const char *status;
        const char *folders;
        bool determinate;
    } cases[] = {
        {{0, 0, 0, 0, true}, "Preparing\u2026", " ", false},
        {{0, 0, 0, 37, true}, "Scanning 37 folders\u2026", " ", false},
        {{0.22, 1234, 5678, 37, false}, "Indexing 1,234 of 5,678 samples", "across 37 folders", true},
        {{0, 0, 0, 4, false}, "Preparing\u2026", " ", false},
        {{0.5, 12345, 20000, 1234, false}, "Indexing 12,345 of 20,000 samples", "across 1234 folders", true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(WorkspaceLoadingOverlay::statusText(c.progress), QString::fromUtf8(c.status));
        EXPECT_EQ(WorkspaceLoadingOverlay::folderText(c.progress), QString::fromUtf8(c.folders));
        EXPECT_EQ(WorkspaceLoadingOverlay::showsDeterminateBar(c.progress), c.determinate);
    }
    QLocale::setDefault(QLocale::c());
}

TEST(WorkspaceLoadingOverlay, ANewLoadStartsFromPreparingNotFromThePreviousRunsNumbers)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Shell : IndexManagerHarness {
        PopUpPresenter popUps;
        std::unique_ptr<ContentView> view;
    } shell;
    shell.dir.makeDir("Samples/Drums/Snares");
    shell.dir.makeDir("Samples/Keys");
    for (const char *name : {"Drums/kick.wav", "Drums/Snares/snare.wav", "Keys/chord.wav"})
        ASSERT_TRUE(writeSineWav(shell.dir.filePath(QString("Samples/") + name), 0.01));
    shell.start();
    ASSERT_TRUE(shell.settings.addRoot(shell.dir.filePath("Samples"), 0));
    shell.view = std::make_unique<ContentView>(shell.settings, shell.tracker, shell.popUps, shell.hidden, *shell.manager);
    auto *overlay = qobject_cast<WorkspaceLoadingOverlay *>(shell.view->layerContent(ContentView::Layer::WorkspaceLoading));
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(waitUntil([&] { return shell.manager->isLoaded(); }));
    shell.manager->startFullIndex(shell.settings, false);
    shell.settle();
    ASSERT_EQ(overlay->shownStatus(), "Indexing 3 of 3 samples");

    // The next load: nothing of the finished run shows, before and after the overlay appears.
    shell.view->setWorkspaceLoading(true);
    EXPECT_EQ(overlay->shownStatus(), "Preparing\u2026");
    EXPECT_EQ(overlay->shownFolders(), " ");
    QCoreApplication::processEvents();
    EXPECT_EQ(overlay->shownStatus(), "Preparing\u2026");

    // Its own run's numbers take over as they come.
    shell.manager->rebuildIndex(shell.settings, false);
    shell.settle();
    EXPECT_EQ(overlay->shownStatus(), "Indexing 3 of 3 samples");
    shell.view->setWorkspaceLoading(false);
    QLocale::setDefault(QLocale::c());
}

TEST(WorkspaceLoadingOverlay, CountsAreDrawnWithDigitsOfOneWidth)
{
    AppFont::install();
    const QFont font = AppFont::regular12();
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(QLatin1Char('1')) == metrics.horizontalAdvance(QLatin1Char('0')))
        GTEST_SKIP() << "the font's own digits are of one width";

    // Counting from 1,111 to 8,000 moves neither the text's width nor the word after the numbers.
    const auto draw = [&](const QString &text) {
        TabularFiguresLabel label(text, font, Qt::white);
        label.resize(label.sizeHint().width() + 20, label.sizeHint().height());
        QImage image(label.size(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        label.render(&image);
        return std::make_pair(label.sizeHint(), image);
    };
    const auto [smallSize, small] = draw("Indexing 1,111 of 1,111 samples");
    const auto [largeSize, large] = draw("Indexing 8,000 of 8,000 samples");
    EXPECT_EQ(smallSize, largeSize);
    ASSERT_EQ(small.size(), large.size());
    const int tail = int(std::ceil(metrics.horizontalAdvance(" samples"))) + 10;
    const QRect word(small.width() - tail, 0, tail, small.height());
    EXPECT_EQ(small.copy(word), large.copy(word));
    EXPECT_NE(small, large);
}

namespace {

struct MenuHarness : WorkspaceStores {
    WorkspaceManager manager{defaults, stores(), popUps, dir.filePath("Workspaces")};
    QMenu qmenu;
    WorkspacesMenu menu{&qmenu, manager, popUps, nullptr};

    MenuHarness()
    {
        // The index run a load waits for ends at once.
        QObject::connect(&manager, &WorkspaceManager::rebuildRequested, &manager, [] {
            QTimer::singleShot(0, [] { NotificationCenter::defaultCenter().post(UserSettings::pathsSyncedNotification); });
        });
    }

    // A switch from the menu, through to the end of its load.
    void switchTo(const QUuid &id)
    {
        manager.switchTo(id);
        ASSERT_TRUE(waitUntil([&] { return manager.activeID() == id && !manager.isLoading(); }));
    }

    QList<QUuid> ids() const
    {
        QList<QUuid> list;
        for (const WorkspaceManager::Workspace &workspace : manager.workspaces())
            list.append(workspace.id);
        return list;
    }

    QString nameOf(const QUuid &id) const
    {
        for (const WorkspaceManager::Workspace &workspace : manager.workspaces()) {
            if (workspace.id == id)
                return workspace.name;
        }
        return {};
    }

    // An import through the menu of the given pick, once its file has been read.
    void importPick(const QString &path)
    {
        popUps.dismiss();
        menu.setImportChooser([path] { return std::optional<QString>(path); });
        menu.importWorkspace();
        ASSERT_TRUE(waitUntil([&] { return popUps.config().has_value(); }));
    }

    QMap<QString, bool> enabled()
    {
        menu.rebuild();
        QMap<QString, bool> map;
        for (QAction *action : qmenu.actions()) {
            if (!action->isSeparator())
                map.insert(action->text(), action->isEnabled());
        }
        return map;
    }
};

} // namespace

TEST(WorkspacesMenu, RowsAndEnabledStatesWhileBusy)
{
    MenuHarness h;
    ASSERT_TRUE(duplicated(h.manager, QString("Beats & Loops")));
    QMap<QString, bool> idle = h.enabled();
    EXPECT_EQ(h.qmenu.actions().size(), 10);
    EXPECT_TRUE(idle.value("Workspace 1"));
    EXPECT_TRUE(idle.value("Beats && Loops"));
    EXPECT_TRUE(idle.value("Delete\u2026"));

    h.manager.setIndexBusy(true);
    const QMap<QString, bool> busy = h.enabled();
    EXPECT_FALSE(busy.value("Workspace 1"));
    EXPECT_TRUE(busy.value("Beats && Loops")); // the active one
    EXPECT_FALSE(busy.value("New"));
    EXPECT_FALSE(busy.value("Duplicate"));
    EXPECT_TRUE(busy.value("Rename\u2026"));
    EXPECT_FALSE(busy.value("Delete\u2026"));
    EXPECT_FALSE(busy.value("Import\u2026"));
    EXPECT_TRUE(busy.value("Export\u2026"));
}

// While a pop-up waits for an answer, the entries that would ask through another are disabled,
// and enabled again once it is answered, even while the menu is open.
TEST(WorkspacesMenu, EntriesThatAskAreDisabledWhileAPopUpIsShown)
{
    MenuHarness h;
    ASSERT_TRUE(duplicated(h.manager, QString("Beats")));
    h.menu.deleteWorkspace();
    ASSERT_TRUE(h.popUps.isShowing());
    const QMap<QString, bool> asking = h.enabled();
    for (const char *entry : {"New", "Duplicate", "Rename\u2026", "Delete\u2026", "Import\u2026"})
        EXPECT_FALSE(asking.value(QString::fromUtf8(entry))) << entry;
    EXPECT_TRUE(asking.value("Export\u2026"));
    EXPECT_TRUE(asking.value("Workspace 1"));

    h.popUps.config()->bottomButtons.first().action(); // Cancel
    QMap<QString, bool> after;
    for (QAction *action : h.qmenu.actions())
        after.insert(action->text(), action->isEnabled());
    for (const char *entry : {"New", "Duplicate", "Rename\u2026", "Delete\u2026", "Import\u2026"})
        EXPECT_TRUE(after.value(QString::fromUtf8(entry))) << entry;
}

TEST(WorkspacesMenu, ImportRejectsWhatIsNoWorkspaceAndExportWritesOne)
{
    MenuHarness h;
    const QString junk = h.dir.writeFile("junk.plim", "{}");
    const QString list = h.dir.writeFile("list.plim", PropertyList::encodeBinary(QVariantList{1}));
    const QString folder = h.dir.makeDir("folder.plim");
    // Sparse: one byte over the cap costs no disk.
    const QString huge = h.dir.writeFile("huge.plim");
    ASSERT_TRUE(QFile::resize(huge, WorkspacesMenu::maxImportBytes + 1));
    for (const QString &path : {junk, list, h.dir.filePath("absent.plim"), folder, huge}) {
        h.importPick(path);
        EXPECT_EQ(h.popUps.config()->message, WorkspacesMenu::invalidFileMessage) << qPrintable(path);
    }

    QString proposed;
    const QString target = h.dir.filePath("out.plim");
    h.menu.setExportChooser([&](const QString &name) {
        proposed = name;
        return target;
    });
    h.manager.renameWorkspace(h.manager.activeID(), "Drums/Live");
    h.menu.exportWorkspace();
    EXPECT_EQ(proposed, "Drums-Live.plim");
    // Written on the worker: meanwhile the menu offers no second export and starts none.
    ASSERT_TRUE(h.manager.isExporting());
    proposed.clear();
    h.menu.exportWorkspace();
    EXPECT_TRUE(proposed.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !h.manager.isExporting(); }));
    EXPECT_TRUE(WorkspacesMenu::readBackup(target).has_value());

    // A valid export comes back in through the name prompt.
    h.importPick(target);
    ASSERT_TRUE(h.popUps.config()->textField);
    EXPECT_EQ(h.popUps.config()->textField->initialText, "out");
}

// An import confirmed just before a quit (a logout, Ctrl+C) is imported and listed: the file,
// read again once its name is given, is read on the manager's worker, which the quit waits for.
TEST(WorkspacesMenu, AnImportConfirmedJustBeforeAQuitIsImported)
{
    MenuHarness h;
    Defaults other(h.dir.filePath("other.plist"));
    other.set("midiOctaveShift", qint64(2));
    const QString path = h.dir.writeFile("Beats.plim", AppBackup::makeBackupData(other).value());
    h.importPick(path);
    ASSERT_TRUE(h.popUps.config()->textField);
    const std::function<void(const QString &)> confirm = h.popUps.config()->textField->onConfirm;
    confirm("Beats");
    quitOnSignal();
    ASSERT_EQ(h.manager.workspaces().size(), 2);
    EXPECT_EQ(h.nameOf(h.manager.activeID()), "Beats");
    EXPECT_EQ(h.settings.midiOctaveShift(), 2);
    EXPECT_TRUE(QFile::exists(h.manager.filePath(h.manager.activeID())));
}

// The picked file is gone or no longer a workspace by the time its name is confirmed: nothing is
// imported, and the user, who confirmed it, is told so.
TEST(WorkspacesMenu, AnImportWhoseFileChangedWhileItsNameWasAskedForSaysNothingWasImported)
{
    const struct {
        const char *change;
        std::function<bool(const QString &)> apply;
    } cases[] = {
        {"removed", [](const QString &path) { return QFile::remove(path); }},
        {"written over", [](const QString &path) {
             QFile file(path);
             return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write("{}") == 2;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change);
        MenuHarness h;
        const QString path = h.dir.writeFile("Beats.plim", AppBackup::makeBackupData(QVariantMap{}).value());
        h.importPick(path);
        ASSERT_TRUE(h.popUps.config()->textField);
        const std::function<void(const QString &)> confirm = h.popUps.config()->textField->onConfirm;
        ASSERT_TRUE(c.apply(path));
        confirm("Beats");
        ASSERT_TRUE(waitUntil([&] { return h.popUps.isShowing(); }));
        EXPECT_EQ(h.popUps.config()->message, WorkspaceManager::readAgainFailedMessage);
        h.manager.finishBeforeQuit();
        EXPECT_EQ(h.manager.workspaces().size(), 1);
        EXPECT_FALSE(h.manager.isLoading());
    }
}

TEST(WorkspacesMenu, ImportingAFifoReportsTheFailureWithoutWaitingForAWriter)
{
    MenuHarness h;
    const QString fifo = h.dir.filePath("Beats.plim");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    // Should a read wait for a writer after all, this guard keeps opening and closing the
    // writing end after a while, so the test fails instead of hanging.
    std::atomic<bool> done{false};
    std::atomic<bool> unblocked{false};
    std::thread guard([&] {
        for (int waited = 0; !done; waited += 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (waited < 10000)
                continue;
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) {
                unblocked = true;
                ::close(writer);
            }
        }
    });

    // Read directly, on the window's thread: refused at once.
    EXPECT_FALSE(WorkspacesMenu::readBackup(fifo).has_value());
    // Through the menu: its own failure message.
    h.importPick(fifo);
    done = true;
    guard.join();
    EXPECT_FALSE(unblocked);
    EXPECT_EQ(h.popUps.config()->message, WorkspacesMenu::invalidFileMessage);
}

// A picked file on a share that stopped answering: its read waits until the share answers. It
// holds a thread of its own, never one of Qt's global pool, whose threads the painter borrows
// for large fills (here it has one, which the read would take). Once the file answers, the
// import goes on.
TEST(WorkspacesMenu, AnImportOfAFileThatDoesNotAnswerHoldsNoThreadOfThePaintersPool)
{
    MenuHarness h;
    const QString path = h.dir.writeFile("Beats.plim", AppBackup::makeBackupData(QVariantMap{}).value());
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    std::atomic<bool> reading = false;
    h.menu.setBackupReader([&, answered](const QString &picked) {
        reading = true;
        answered.wait();
        return WorkspacesMenu::readBackup(picked);
    });
    QThreadPool &painters = *QThreadPool::globalInstance();
    const int painterThreads = painters.maxThreadCount();
    const auto restore = qScopeGuard([&] {
        painters.setMaxThreadCount(painterThreads);
    });
    painters.setMaxThreadCount(1);

    h.popUps.dismiss();
    h.menu.setImportChooser([path] { return std::optional<QString>(path); });
    h.menu.importWorkspace();
    ASSERT_TRUE(waitUntil([&] { return reading.load(); }));
    std::atomic<bool> painted = false;
    painters.start([&] { painted = true; });
    EXPECT_TRUE(waitUntil([&] { return painted.load(); }));

    answer.set_value();
    ASSERT_TRUE(waitUntil([&] { return h.popUps.config().has_value(); }));
    EXPECT_TRUE(h.popUps.config()->textField); // the name is asked for
    painters.waitForDone();
}

TEST(WorkspacesMenu, APickWithAnOddNameIsImportedOrReportedNeverIgnored)
{
    MenuHarness h;
    h.menu.setExportChooser([&](const QString &) { return h.dir.filePath("export.plim"); });
    h.menu.exportWorkspace();
    ASSERT_TRUE(waitUntil([&] { return !h.manager.isExporting(); }));
    QFile exported(h.dir.filePath("export.plim"));
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QByteArray bytes = exported.readAll();

    // A name with a line break is an ordinary name: the file reads and the prompt offers it.
    const QString withBreak = h.dir.writeFile("Beats\nLive.plim", bytes);
    h.importPick(withBreak);
    ASSERT_TRUE(h.popUps.config()->textField);
    EXPECT_EQ(h.popUps.config()->textField->initialText, "Beats\nLive");

    // A name that is not UTF-8 reaches the menu only as a path that names no file (its bytes
    // cannot be told apart once decoded): the import's own message, not silence.
    const QByteArray rawName = QFile::encodeName(h.dir.path()) + "/Beats\xff.plim";
    {
        const int fd = ::open(rawName.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        ::close(fd);
    }
    h.importPick(QFile::decodeName(rawName));
    EXPECT_EQ(h.popUps.config()->message, WorkspacesMenu::invalidFileMessage);
    ::unlink(rawName.constData()); // the temporary folder could not remove it by its decoded name

    // A pick of nothing at all is no workspace either.
    h.importPick(QString());
    EXPECT_EQ(h.popUps.config()->message, WorkspacesMenu::invalidFileMessage);
}

namespace {

// Whether an inotify watch of this process is on the folder itself.
bool watchedByThisProcess(const QString &folder)
{
    struct stat status {};
    if (::stat(QFile::encodeName(folder).constData(), &status) != 0)
        return false;
    const QString fds = QStringLiteral("/proc/self/fd");
    for (const QString &fd : QDir(fds).entryList(QDir::Files | QDir::System)) {
        char target[64] = {};
        if (::readlink(QFile::encodeName(fds + u'/' + fd).constData(), target, sizeof target - 1) <= 0
            || QByteArray(target) != "anon_inode:inotify")
            continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") + fd);
        if (!info.open(QIODevice::ReadOnly))
            continue;
        // "inotify wd:1 ino:1 sdev:2d mask:...", the device as the kernel numbers it.
        for (const QByteArray &line : info.readAll().split('\n')) {
            if (!line.startsWith("inotify "))
                continue;
            quint64 inode = 0;
            quint64 device = 0;
            for (const QByteArray &field : line.split(' ')) {
                if (field.startsWith("ino:"))
                    inode = field.mid(4).toULongLong(nullptr, 16);
                else if (field.startsWith("sdev:"))
                    device = field.mid(5).toULongLong(nullptr, 16);
            }
            if (inode == status.st_ino && (device >> 20) == major(status.st_dev) && (device & 0xfffff) == minor(status.st_dev))
                return true;
        }
    }
    return false;
}

// The names the dialog's folder view lists.
QStringList listedIn(QFileDialog &dialog)
{
    QStringList names;
    auto *const view = dialog.findChild<QListView *>(QStringLiteral("listView"));
    if (!view)
        return names;
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
        names.append(view->model()->index(row, 0, view->rootIndex()).data().toString());
    return names;
}

} // namespace

// Export to a share, replacing an old export; the share stops answering as the export's new file
// is written. The window's thread opens none of the share's files, neither while the dialog lists
// them (an export's new file appearing in the folder it shows, say) nor once the export began, and
// the dialog, closed, looks into the share no more: Qt's dialog would look again at each change in
// the folder, on the window's thread too, and wait there for good.
TEST(WorkspacesMenu, TheExportDialogOpensNoFileOfAShareAndLooksAtItNoMoreOnceClosed)
{
    MenuHarness h;
    TempDir dir;
    const QString exports = dir.makeDir("Exports");
    StuckMount share(exports, {{"Export.plim", "old export"}}, {}, StuckMount::NewFiles::StuckAtWrite);
    if (!share.mounted())
        GTEST_SKIP() << "mounting needs root and /dev/fuse";
    h.manager.renameWorkspace(h.manager.activeID(), "Export");
    const QByteArray runnersHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(exports));
    const auto home = qScopeGuard([&] { qputenv("HOME", runnersHome); });
    share.watchThisThread();

    // The dialog shows the share; a file appears there while it does, as an export's new file
    // would; once it is listed the dialog is accepted, and the old export replaced.
    enum class Step { listing, appeared, accepted } step = Step::listing;
    bool watchedWhileShown = false;
    QStringList opensWhileShown{"never noted"};
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            box->button(QMessageBox::Yes)->click();
            return;
        }
        QFileDialog *dialog = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *shown = qobject_cast<QFileDialog *>(widget); shown && shown->isVisible())
                dialog = shown;
        }
        if (!dialog)
            return;
        if (step == Step::listing && listedIn(*dialog).contains("Export.plim")) {
            watchedWhileShown = watchedByThisProcess(exports);
            std::thread([&] {
                const int fd = ::open(QFile::encodeName(exports + "/Other.plim").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                if (fd >= 0)
                    ::close(fd);
            }).join();
            step = Step::appeared;
        } else if (step == Step::appeared && listedIn(*dialog).contains("Other.plim")) {
            step = Step::accepted;
            // From its end on, the dialog's thread asks nothing of the share.
            QObject::connect(dialog, &QDialog::finished, dialog, [&] {
                opensWhileShown = share.seenOfWatched().filter(QRegularExpression("^open "));
                share.clearSeen();
            }, Qt::SingleShotConnection);
            // As the Save button does, from a turn of its own: the question whether to replace
            // the old export waits in it, and this timer answers.
            QTimer::singleShot(0, dialog, [dialog] { static_cast<QDialog *>(dialog)->accept(); });
        }
    });
    driver.start(20);
    h.menu.exportWorkspace();
    driver.stop();
    ASSERT_EQ(step, Step::accepted);
    ASSERT_TRUE(h.manager.isExporting());
    ASSERT_TRUE(waitUntil([&] { return share.waitedOn(); })) << "the export's write waits on the share";

    EXPECT_EQ(opensWhileShown, QStringList());
    EXPECT_EQ(share.seenOfWatched(), QStringList()) << qPrintable(share.seenOfWatched().join(" | "));
    // The check below would pass with no watch at all: the share is watched while it is shown.
    EXPECT_TRUE(watchedWhileShown);
    EXPECT_FALSE(watchedByThisProcess(exports));
    QFile old(exports + "/Export.plim");
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old export");
}

TEST(WorkspacesMenu, TheImportDialogHandsBackAPickItCannotFindItself)
{
    TempDir dir;
    // How a name that is not UTF-8 reads once decoded: no file has it.
    const QString odd = dir.filePath(QStringLiteral("Beats\uFFFD.plim"));
    auto dialog = std::make_unique<QFileDialog>();
    WorkspacesMenu::setUpImportDialog(*dialog);
    // Should the dialog answer with a message box of its own, this closes it (and the test fails).
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal != dialog.get())
            modal->close();
    });
    closer.start(100);
    dialog->setDirectory(dir.path());
    dialog->show();
    dialog->selectFile(odd);
    static_cast<QDialog *>(dialog.get())->accept(); // as the Open button does
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->selectedFiles(), QStringList{odd});
}

TEST(WorkspacesMenu, AStaleDeleteOrRenameActsOnTheWorkspaceItNamesByID)
{
    MenuHarness h;
    const QUuid copy = h.manager.activeID();
    h.manager.renameWorkspace(copy, "Beats copy");
    ASSERT_TRUE(duplicated(h.manager, QString("Beats")));
    const QUuid beats = h.manager.activeID();

    // "Rename…" is asked while "Beats" is active; the user switches to "Beats copy" meanwhile.
    h.menu.renameWorkspace();
    ASSERT_TRUE(h.popUps.config() && h.popUps.config()->textField);
    const PopUpTextField rename = *h.popUps.config()->textField;
    h.switchTo(copy);
    rename.onConfirm("Loops");
    EXPECT_EQ(h.nameOf(beats), "Loops");
    EXPECT_EQ(h.nameOf(copy), "Beats copy");

    // "Delete…" names "Loops"; the user switches back to "Beats copy" before clicking Delete.
    h.switchTo(beats);
    h.menu.deleteWorkspace();
    ASSERT_TRUE(h.popUps.config());
    EXPECT_EQ(h.popUps.config()->title, "Delete \u201CLoops\u201D?");
    const PopUpBottomButton deleteLoops = h.popUps.config()->bottomButtons.value(1);
    h.switchTo(copy);
    deleteLoops.action();
    EXPECT_EQ(h.ids(), QList<QUuid>{copy});
    EXPECT_EQ(h.manager.activeID(), copy);
    // The file goes on the manager's worker.
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(h.manager.filePath(beats)); }));
    EXPECT_TRUE(QFile::exists(h.manager.filePath(copy)));

    // A pop-up whose workspace is gone by the time Delete is clicked does nothing, even when
    // another workspace has taken its name.
    ASSERT_TRUE(duplicated(h.manager, QString("Extra")));
    const QUuid extra = h.manager.activeID();
    h.menu.deleteWorkspace();
    const PopUpBottomButton deleteExtra = h.popUps.config()->bottomButtons.value(1);
    h.switchTo(copy);
    h.manager.deleteWorkspace(extra);
    ASSERT_TRUE(duplicated(h.manager, QString("Extra")));
    const QList<QUuid> before = h.ids();
    deleteExtra.action();
    EXPECT_EQ(h.ids(), before);
}

// In the window at its smallest, a workspace file recovered under a name of 64,000 characters
// and a name of 1,500 pasted into Rename leave the start-up pop-up and the Delete card inside
// the window, the Delete card one title line taller than with a short name at most, and their
// buttons answer clicks.
TEST(WorkspacesMenu, CardsNamingALongWorkspaceStayInsideTheWindow)
{
    WorkspaceStores s;
    ASSERT_TRUE(QDir().mkpath(s.workspaces));
    const QString recovered = s.workspaces + "/" + WorkspaceRegistry::canonical(QUuid::createUuid()) + ".plim";
    const QString settings = WorkspaceFile::settingsFolderOf(s.defaults.filePath());
    QFile file(recovered);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(WorkspaceFile::encode(AppBackup::backupValues({}), {settings, QString("Recovered loops ").repeated(4000)}).value());
    file.close();

    auto *view = new ContentView(s.settings, s.missing, s.popUps, s.hidden);
    MainWindow window(view);
    window.show();
    window.resize(MainWindow::windowMinWidth, MainWindow::windowMinHeight);
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    WorkspaceManager manager(s.defaults, s.stores(), s.popUps, s.workspaces);
    QMenu qmenu;
    WorkspacesMenu menu(&qmenu, manager, s.popUps, nullptr);

    auto *layer = static_cast<OverlayLayer *>(view->layerWidget(ContentView::Layer::PopUp));
    // The card on screen once it has come in, its buttons inside the window; its height.
    const auto shownCardHeight = [&] {
        AppPopUpView *card = nullptr;
        if (!waitUntil([&] {
                card = qobject_cast<AppPopUpView *>(layer->content());
                return card && card->isVisible() && !layer->isAnimating();
            }))
            return -1;
        const QRect inside = view->rect();
        EXPECT_TRUE(inside.contains(card->geometry().marginsRemoved(AppPopUpView::shadowMargins())));
        const QList<QAbstractButton *> buttons = card->findChildren<QAbstractButton *>();
        EXPECT_FALSE(buttons.isEmpty());
        for (QAbstractButton *button : buttons)
            EXPECT_TRUE(inside.contains(QRect(button->mapTo(view, QPoint(0, 0)), button->size()))) << button->text().toStdString();
        return card->height();
    };
    // A click on the card's button of that title closes it.
    const auto clickCloses = [&](const QString &title) {
        auto *card = qobject_cast<AppPopUpView *>(layer->content());
        QAbstractButton *button = nullptr;
        for (QAbstractButton *each : card ? card->findChildren<QAbstractButton *>() : QList<QAbstractButton *>{}) {
            if (each->text() == title)
                button = each;
        }
        if (!button)
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_FALSE(s.popUps.isShowing());
        return waitUntil([&] { return !layer->isVisible(); });
    };

    // At start: the file is listed, and said in a notice.
    ASSERT_TRUE(waitUntil([&] { return manager.workspaces().size() == 2 && s.popUps.isShowing(); }));
    EXPECT_GT(shownCardHeight(), 0);
    ASSERT_TRUE(clickCloses("OK"));

    // Rename.
    menu.renameWorkspace();
    EXPECT_GT(shownCardHeight(), 0);
    auto *card = qobject_cast<AppPopUpView *>(layer->content());
    ASSERT_TRUE(waitUntil([&] { return card->textField()->hasFocus(); }));
    ASSERT_TRUE(clickCloses("Cancel"));
    EXPECT_EQ(manager.activeName(), "Workspace 1");

    manager.renameWorkspace(manager.activeID(), "Beats");
    menu.deleteWorkspace();
    const int shortHeight = shownCardHeight();
    ASSERT_TRUE(clickCloses("Cancel"));
    manager.renameWorkspace(manager.activeID(), QString("Long drum loop ").repeated(100));
    menu.deleteWorkspace();
    const int longHeight = shownCardHeight();
    EXPECT_LE(longHeight, shortHeight + QFontMetrics(AppFont::medium16()).lineSpacing() + 1);
    ASSERT_TRUE(clickCloses("Cancel"));
    EXPECT_EQ(manager.workspaces().size(), 2);
}
