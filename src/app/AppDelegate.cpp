/*
 * Trims a menu bar at launch and after each window activation. The launch call stores the bar and
 * puts an application-wide event filter in place, which queues later passes over the same bar. A
 * pass first drops menus without real entries, then puts back the Workspaces menu if it is absent.
 */
#include "app/AppDelegate.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
    , workspacesMenu_(new QMenu(QStringLiteral("Workspaces")))
{
    connect(workspacesMenu_, &QMenu::aboutToShow, this, [this] { emit workspacesMenuNeedsUpdate(workspacesMenu_); });
}

AppDelegate::~AppDelegate()
{
    // A menu bar that still shows the menu does not own it.
    delete workspacesMenu_;
}

void AppDelegate::applicationDidFinishLaunching(QMenuBar *menuBar)
{
    menuBar_ = menuBar;
    trimMenuBar();
    qApp->installEventFilter(this);
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // Child widgets get WindowActivate too, so the window test keeps one activation from queuing a
    // pass per child.
    if (event->type() == QEvent::WindowActivate && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->isWindow()) {
        QPointer<AppDelegate> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->trimMenuBar();
        });
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::trimMenuBar()
{
    if (!menuBar_)
        return;
    // Removal goes first: a Workspaces menu that is still empty is taken out here and put back by
    // the next call.
    removeEmptyMenus(menuBar_);
    installWorkspacesMenu(menuBar_);
}

void AppDelegate::removeEmptyMenus(QMenuBar *menuBar)
{
    if (!menuBar)
        return;
    const QList<QAction *> items = menuBar->actions();
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        QMenu *submenu = (*it)->menu();
        if (!submenu)
            continue;
        const QList<QAction *> entries = submenu->actions();
        // True for a menu with no entries as well, so View with its lone separator and the bare
        // Help both go, leaving File, Workspaces, Window.
        const bool emptied = std::all_of(entries.cbegin(), entries.cend(), [](QAction *a) { return a->isSeparator(); });
        if (emptied)
            menuBar->removeAction(*it);
    }
}

void AppDelegate::installWorkspacesMenu(QMenuBar *menuBar)
{
    if (!menuBar)
        return;
    const QList<QAction *> items = menuBar->actions();
    for (QAction *item : items) {
        if (item->menu() == workspacesMenu_)
            return;
    }
    QAction *before = nullptr;
    for (QAction *item : items) {
        if (item->menu() && item->menu()->title() == QLatin1String("Window")) {
            before = item;
            break;
        }
    }
    if (before)
        menuBar->insertMenu(before, workspacesMenu_);
    else
        menuBar->addMenu(workspacesMenu_);
}
