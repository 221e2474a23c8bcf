#pragma once

#include <QObject>
#include <QPointer>

class QMenu;
class QMenuBar;

// Keeps the menu bar trimmed and the "Workspaces" menu in place: emptied menus are removed, then
// "Workspaces" is installed before "Window" (or last). Runs at launch and again whenever a
// window becomes active.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    QMenu *workspacesMenu() const { return workspacesMenu_; }

    // Launch: remove, then install, and repeat that whenever a window is activated.
    void applicationDidFinishLaunching(QMenuBar *menuBar);

    // Top-level menus holding nothing but separators (or nothing at all) are removed.
    static void removeEmptyMenus(QMenuBar *menuBar);
    // Installs "Workspaces" just before "Window", or last; never twice.
    void installWorkspacesMenu(QMenuBar *menuBar);

signals:
    // The Workspaces menu is about to open and should be rebuilt.
    void workspacesMenuNeedsUpdate(QMenu *menu);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void trimMenuBar();

    QMenu *workspacesMenu_;
    QPointer<QMenuBar> menuBar_;
};
