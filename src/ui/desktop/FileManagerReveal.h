#pragma once

#include <QList>
#include <QUrl>

#include <functional>

class PopUpPresenter;

// Shows files and folders in the desktop's file manager with the items selected: the file
// manager's D-Bus call org.freedesktop.FileManager1.ShowItems first; when no file manager
// answers it, the folders that hold the items are opened; when that fails too, the user is told
// in a pop-up. Main thread only; the D-Bus call is asynchronous and never blocks the window.
namespace FileManagerReveal {

// The folders holding the local items, each once, in the order of the items.
QList<QUrl> containingFolders(const QList<QUrl> &items);

// The three ways to show items; tests replace them.
struct Backends {
    // Asks the file manager to show the items selected; calls done(true) when it accepted.
    std::function<void(const QList<QUrl> &items, std::function<void(bool accepted)> done)> showItems;
    // Opens a folder in the desktop's default application; false when that could not start.
    std::function<bool(const QUrl &folder)> openFolder;
    // Tells the user that nothing could show the items.
    std::function<void(const QList<QUrl> &items)> reportFailure;
};

// D-Bus, QDesktopServices and a pop-up on the given presenter.
Backends systemBackends(PopUpPresenter &popUps);

void reveal(const QList<QUrl> &items, const Backends &backends);
void reveal(const QList<QUrl> &items, PopUpPresenter &popUps);

} // namespace FileManagerReveal
