#pragma once

#include "ui/AppPopUpConfig.h"
#include "platform/Bookmark.h"
#include "platform/NotificationCenter.h"
#include "settings/RootEligibility.h"

#include <QList>
#include <QUrl>

class PopUpPresenter;
class QFileDialog;
class QWidget;

// The two ways folders become roots of the shown collection: the folder dialog and drops onto
// the tree. Both post "AddPathsFromBrowser" with the folders under "urls"; the root view adds
// them (ContentView::addRootFolders).
namespace AddRootFolders {

inline const QString notificationName = QStringLiteral("AddPathsFromBrowser");

// A folder the eligibility check refused, with the reason.
struct RefusedFolder {
    QUrl url;
    RootEligibility::Rejection rejection;
};

// A folder to add as a look at it found it: refused, or else its bookmark (or why none could be
// made: it is gone, or no folder).
struct LookedFolder {
    QUrl url;
    std::optional<RootEligibility::Rejection> rejection;
    Bookmark::Created bookmark;
};

// Resolves each folder's links to judge it, and makes its bookmark. It asks the disk, where a
// share that stopped answering holds it: run it on a file thread. Any thread.
QList<LookedFolder> lookAt(const QList<QUrl> &folders);

// Qt's own folder dialog, starting in the user's home folder, choosing one or several folders.
void configureAddFolderDialog(QFileDialog &dialog);

// Runs the folder dialog (Qt's own, so that several folders can be chosen at once) and posts
// the chosen folders; a cancelled dialog posts nothing. One dialog serves the whole process and
// is never destroyed: the dialog's own thread that looks at the listed files may be held by a
// share that stopped answering, and destroying the dialog waits for that thread.
void presentAddFolderPanel(QWidget *parent = nullptr);

// Keeps the local ones among dropped URLs and, when there is one, posts them from the event
// loop; what is no folder is left out when they are added. Asks the disk nothing. Always true:
// the drop is accepted.
bool loadDroppedFolders(const QList<QUrl> &urls);

void postFolders(const QList<QUrl> &folders);

// The folders of an "AddPathsFromBrowser" notification; empty when it carries none.
QList<QUrl> foldersOf(const Notification &notification);

// "Ineligible folder(s)" with each refused folder's reason and an "OK" button.
AppPopUpConfig ineligibleFoldersPopUpConfig(const QList<RefusedFolder> &refused, PopUpPresenter &presenter);
void presentIneligibleFoldersPopUp(const QList<RefusedFolder> &refused, PopUpPresenter &presenter);

} // namespace AddRootFolders
