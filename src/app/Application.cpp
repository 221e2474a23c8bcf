#include "app/Application.h"

#include "app/AppDelegate.h"
#include "ui/AppFont.h"
#include "app/ContentView.h"
#include "app/DarkAppearance.h"
#include "app/HeldBackDataPopUp.h"
#include "indexing/LibraryIndexManager.h"
#include "app/MainWindow.h"
#include "app/SettingsSaveNotices.h"
#include "app/ToolbarView.h"
#include "app/WorkspacesMenu.h"
#include "audition/HotkeyManager.h"
#include "platform/MountWatcher.h"
#include "platform/AppPaths.h"
#include "platform/FileThreads.h"
#include "platform/NotificationCenter.h"
#include "platform/QuitDeadline.h"
#include "platform/QuitSignals.h"
#include "platform/SafeFile.h"
#include "platform/SingleInstance.h"
#include "workspaces/WorkspaceManager.h"
#include "ui/PopUpPresenter.h"
#include "settings/UserSettings.h"

#include <QApplication>
#include <QDateTime>
#include <QMenuBar>
#include <QThreadPool>
#include <QToolBar>

namespace Application {
namespace {

// The standard menus left once the file, print, toolbar, sidebar and help commands are gone.
void buildStandardMenus(QMainWindow &window)
{
    QMenuBar *bar = window.menuBar();
    QMenu *file = bar->addMenu(QStringLiteral("File"));
    file->addAction(QStringLiteral("Close Window"), QKeySequence::Close, &window, &QWidget::close);
    file->addSeparator();
    file->addAction(QStringLiteral("Quit PLIM Browser"), QKeySequence::Quit, qApp, &QApplication::closeAllWindows);
    QMenu *view = bar->addMenu(QStringLiteral("View"));
    view->addSeparator();
    QMenu *windowMenu = bar->addMenu(QStringLiteral("Window"));
    windowMenu->addAction(QStringLiteral("Minimize"), QKeySequence(Qt::CTRL | Qt::Key_M), &window,
                          &QWidget::showMinimized);
    windowMenu->addAction(QStringLiteral("Zoom"), &window, [&window] {
        window.isMaximized() ? window.showNormal() : window.showMaximized();
    });
    bar->addMenu(QStringLiteral("Help"));
}

// A later start asked for the window: it comes back from the dock and to the front.
void bringToFront(QMainWindow &window)
{
    if (window.isMinimized())
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

// Saves cut short by a killed process leave their new files beside the files they were to replace;
// nothing else removes them. Only files older than this process are ours to remove. An export's
// is in a folder of the user's, which may be on a share that does not answer: it is found by
// its record, on a file thread.
void removeUnfinishedSaves(const QDateTime &started)
{
    QThreadPool::globalInstance()->start([started] {
        for (const QString &folder : {AppPaths::configDir(), AppPaths::dataDir(), WorkspaceManager::defaultDirectory()})
            SafeFile::removeLeftovers(folder, started);
    });
    FileThreads::start([started] {
        SafeFile::removeRememberedLeftovers(WorkspaceManager::exportRecordsBeside(WorkspaceManager::defaultDirectory()), started);
    });
}

// The window's life, from the single-instance check to the quit's writes.
int runWindow(QApplication &app, const QDateTime &started)
{
    // A quit that has begun ends the process within seconds, even when this thread is stuck
    // and never gets to the quit's own waits.
    QuitDeadline::watch();
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, [] { QuitDeadline::arm(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { QuitDeadline::arm(); });
    // A logout, a shutdown or Ctrl+C quits like the Quit command, once the event loop runs: the
    // window goes at once, and what is unsaved is saved after it.
    QuitSignals quitSignals;
    QObject::connect(
        &quitSignals, &QuitSignals::quitRequested, &app,
        [] {
            QApplication::closeAllWindows();
            QCoreApplication::quit();
        },
        Qt::QueuedConnection);

    // One running application per user: two would each write their whole settings and the last
    // one to write would undo the other's changes. A later start hands over and leaves before
    // it reads or writes any file of ours.
    SingleInstance instance(SingleInstance::defaultFolder(), AppPaths::configDir());
    if (instance.start() == SingleInstance::Role::Secondary)
        return instance.handedOver() ? 0 : 1;
    if (instance.guardsSettings())
        removeUnfinishedSaves(started);

    DarkAppearance::apply(app);
    AppFont::install();

    // Creating the index manager starts loading the cache file.
    LibraryIndexManager &index = LibraryIndexManager::shared();
    UserSettings &settings = UserSettings::shared();
    QObject::connect(&settings, &UserSettings::rootsReordered, &index,
                     [&index, &settings](const QUuid &group) { index.refreshGroupRoots(settings, group); });
    // A root that did not answer (a share whose server stopped) and answers again is checked
    // again, so that it stops showing as unreachable; one that stops answering while the
    // application runs is checked, so that it shows as unreachable as at a start. The check takes
    // the answers as they are: it never looks at a root again, or a slow root's answers and the
    // checks would follow each other for good.
    QObject::connect(&settings, &UserSettings::rootAnsweredAgain, &index,
                     [&index, &settings] { index.runLibraryChecks(settings); });
    QObject::connect(&settings, &UserSettings::rootStoppedAnswering, &index,
                     [&index, &settings] { index.runLibraryChecks(settings); });
    // Each time the application becomes active, the roots are looked at again and the index picks
    // up what changed on disk meanwhile.
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &index,
                     [&index, &settings](Qt::ApplicationState state) {
                         if (state != Qt::ApplicationActive)
                             return;
                         settings.lookAgainAtRoots();
                         index.quickRefresh(settings);
                     });

    // Drives coming and going re-check the hotkeys; the manager audits its slots soon after start.
    MountWatcher mounts(NotificationCenter::defaultCenter());
    HotkeyManager &hotkeys = HotkeyManager::shared();
    // Files leaving or entering the library re-check the hotkeys too.
    QObject::connect(&index, &LibraryIndexManager::libraryChanged, &hotkeys, &HotkeyManager::refreshMissingSlots);

    // Workspaces: a guarded action re-reads the stores and has the index rebuilt; while one
    // loads no quick refresh runs, and while the index is built no workspace action starts.
    WorkspaceManager &workspaces = WorkspaceManager::shared();
    QObject::connect(&workspaces, &WorkspaceManager::rebuildRequested, &index,
                     [&index, &settings] { index.rebuildIndex(settings, false); });
    index.setWorkspaceLoading([&workspaces] { return workspaces.isLoading(); });
    // A workspace's file and an export leave out the values of files gone from a folder the
    // index holds.
    workspaces.setHeldIndex([&index]() -> const CacheIndexStore * { return index.isLoaded() ? &index.loadedStore() : nullptr; });
    QObject::connect(&index, &LibraryIndexManager::isInitializingChanged, &workspaces,
                     [&index, &workspaces] { workspaces.setIndexBusy(index.isInitializing()); });

    auto *content = new ContentView(settings, PopUpPresenter::shared());
    MainWindow window(content);
    QObject::connect(&workspaces, &WorkspaceManager::isLoadingChanged, content,
                     [content](bool loading) { content->setWorkspaceLoading(loading); });
    // The toolbar row at the top of the window, below the menus.
    auto *toolbar = new QToolBar(QStringLiteral("Toolbar"), &window);
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    toolbar->setStyleSheet(QStringLiteral("QToolBar { background: #1A1A1A; border: none; spacing: 0; padding: 0; }"));
    auto *toolbarView = new ToolbarView(*content, settings, content->overlayStatus(), PopUpPresenter::shared(),
                                        content->missingFiles(), content->hiddenFiles(), index, workspaces);
    toolbarView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    toolbar->addWidget(toolbarView);
    window.addToolBar(Qt::TopToolBarArea, toolbar);
    AppDelegate delegate;
    buildStandardMenus(window);
    delegate.applicationDidFinishLaunching(window.menuBar());
    WorkspacesMenu workspacesMenu(delegate.workspacesMenu(), workspaces, PopUpPresenter::shared(), &window);
    QObject::connect(&delegate, &AppDelegate::workspacesMenuNeedsUpdate, &workspacesMenu, [&workspacesMenu] { workspacesMenu.rebuild(); });
    QObject::connect(&instance, &SingleInstance::activationRequested, &window, [&window] { bringToFront(window); });
    // Settings that cannot be read or saved are told once, over the window.
    SettingsSaveNotices settingsNotices(settings.defaults(), PopUpPresenter::shared());
    window.show();
    settingsNotices.showStartNotice();
    // Stored data that could neither be read nor kept aside is said in a pop-up.
    watchHeldBackKeys(settings.defaults(), PopUpPresenter::shared(), &window);
    const int status = QApplication::exec();
    // The quit has run (QCoreApplication::aboutToQuit): the defaults write through, the index
    // stopped, and the workspace jobs handed over before ended, their results taken. What those
    // results gave the index to save is saved before the process ends, unless the index's worker
    // is held by a file that does not answer: then the process ends without it.
    if (!index.shutDown())
        QuitDeadline::leftRunning();
    // From here, no wait of the teardown for a worker that reads the user's files is for long.
    QuitDeadline::start();
    return status;
}

} // namespace

// The threads of the process, and why each is there. The window's thread draws and answers the
// user, and hands everything slow to others. The index manager's one worker (SerialExecutor) runs
// the changes of the index store one after another: loads of the cache file, scans, syncs, saves. A
// load reads the file on that worker, with kept pools of the cache file's reading for what it hands
// off meanwhile (CacheFileFormat::keptPool, keptLines). Reads of the store that may take long run
// on two threads of the manager's own, the quick refresh compares with the disk on a third, a scan
// reads folders and metadata on pools of its own (DirectoryIndexer), and the library checks walk on
// theirs (LibraryChecks). The workspace manager's one worker reads, writes and copies the workspace
// files and the values a workspace switch hands the stores, and frees the values they let go of
// (WorkspaceManager). Each root folder is resolved on a thread of FileThreads of its own, and the
// window takes the latest answers (RootResolver). The browser tree makes the file rows of an
// expanded folder the index holds on one kept thread of its own (BrowserTree). Tree listings (the
// files of a folder the index does not hold among them), reveals, the check of a clicked folder, the look at what
// a drag brings, backups read for an import, waveforms, the piano roll's reads, the sampler's sound
// fonts, the hotkeys' slot checks and the removal at start of what a killed export left run on
// the file threads (FileThreads), where a call stuck on a share that stopped answering holds its
// own thread only. The preview checks and opens its files
// on threads of the player manager's own, one open at a time unless one stops answering
// (AudioPlayerManager). The search pipeline, the hotkeys' chords, the removal of unfinished saves
// at start and the slices of parallel sorts run on Qt's global pool. The settings file is written
// on a thread of its own (Defaults), freed heap memory is handed back on another (FreedMemory),
// and each playing preview decodes on its own thread beside the sound system's (AudioPlayer,
// AudioOutput). One thread only sleeps until a quit begins, and ends the process should the quit
// not end it within seconds (QuitDeadline::watch); another only takes the quit signals, which
// every other thread blocks, and arms it (QuitSignals).
int run(int argc, char **argv)
{
    const QDateTime started = QDateTime::currentDateTime();
    // Before any thread starts (Qt's own among them), so that all of them leave the quit signals
    // to the one thread that takes them (QuitSignals).
    QuitSignals::blockInAllThreads();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("PLIM Browser"));
    QApplication::setApplicationVersion(QStringLiteral(PLIM_VERSION));
    QApplication::setQuitOnLastWindowClosed(true);
    const int status = runWindow(app, started);
    // The window and its objects are gone, and what they wrote is written: a worker stuck in a
    // read that never returns does not hold the process (QuitDeadline).
    QuitDeadline::finish(status);
    return status;
}

} // namespace Application
