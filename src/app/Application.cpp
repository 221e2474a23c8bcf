#include "Application.h"

#include "AppDelegate.h"
#include "AppFont.h"
#include "ContentView.h"
#include "DarkAppearance.h"
#include "LibraryIndexManager.h"
#include "MainWindow.h"
#include "PopUpPresenter.h"
#include "SyncSettings.h"
#include "UserSettings.h"

#include <QApplication>
#include <QMenuBar>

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

} // namespace

int run(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("PLIM Browser"));
    QApplication::setApplicationVersion(QStringLiteral(PLIM_VERSION));
    QApplication::setQuitOnLastWindowClosed(true);
    DarkAppearance::apply(app);
    AppFont::install();

    // Creating the index manager starts loading the cache file.
    LibraryIndexManager &index = LibraryIndexManager::shared();
    UserSettings &settings = UserSettings::shared();
    QObject::connect(&settings, &UserSettings::rootsReordered, &index,
                     [&index, &settings](const QUuid &group) { index.refreshGroupRoots(settings, group); });

    MainWindow window(new ContentView(settings, PopUpPresenter::shared()));
    AppDelegate delegate;
    buildStandardMenus(window);
    delegate.applicationDidFinishLaunching(window.menuBar());
    window.show();
    // The library load the browser screen asks for when it is first shown; this moves into the
    // browser screen once it exists.
    if (!index.isInitializing()) {
        if (SyncSettings::shared().useCacheFirstLaunch())
            index.loadOrSync(settings, false);
        else
            index.startFullIndex(settings, false);
    }
    return QApplication::exec();
}

} // namespace Application
