/*
 * Turns folders picked in a dialog or dropped as URLs into one kind of notification, and reads
 * them back out of it. Both ways end in postFolders, whose variant list foldersOf unpacks, so the
 * two must agree on the key and the form. Judging the folders is a separate step: lookAt records a
 * rejection or a bookmark for each, and the pop-up functions put rejections into words.
 */
#include "ui/desktop/AddRootFolders.h"

#include "ui/desktop/KeptFileDialog.h"
#include "ui/Palette.h"
#include "ui/PopUpPresenter.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>

namespace AddRootFolders {

void configureAddFolderDialog(QFileDialog &dialog)
{
    // Set before the other properties because the code below finds the list and tree views by
    // object name, and a native dialog has no such child widgets to find.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // Never the program's working folder: the user's own files.
    dialog.setDirectory(QDir::homePath());
    // The dialog's views choose one folder unless told otherwise.
    for (QAbstractItemView *view : dialog.findChildren<QAbstractItemView *>(QStringLiteral("listView")))
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (QAbstractItemView *view : dialog.findChildren<QAbstractItemView *>(QStringLiteral("treeView")))
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

QList<LookedFolder> lookAt(const QList<QUrl> &folders)
{
    QList<LookedFolder> looked;
    for (const QUrl &folder : folders) {
        const QString path = folder.toLocalFile();
        LookedFolder entry{folder, RootEligibility::check(path), {}};
        // A rejected folder keeps its default bookmark, so callers must test rejection before they
        // read bookmark.
        if (!entry.rejection)
            entry.bookmark = Bookmark::create(path);
        // Refused folders are appended too, so the result has one entry per input, in the same
        // order.
        looked.append(entry);
    }
    return looked;
}

void presentAddFolderPanel(QWidget *parent)
{
    QFileDialog &dialog = KeptFileDialog::dialog(QStringLiteral("Add folders"), configureAddFolderDialog);
    QStringList chosen;
    const int result = KeptFileDialog::exec(dialog, parent, QDir::homePath(), {}, &chosen);
    if (result != QDialog::Accepted)
        return;
    QList<QUrl> folders;
    for (const QString &path : std::as_const(chosen))
        folders.append(QUrl::fromLocalFile(path));
    if (!folders.isEmpty())
        postFolders(folders);
}

bool loadDroppedFolders(const QList<QUrl> &urls)
{
    QList<QUrl> folders;
    for (const QUrl &url : urls) {
        if (url.isLocalFile())
            folders.append(url);
    }
    // Queued, so the drop handler returns before any receiver of the notification runs. The lambda
    // holds its own copy of the list, as the local one is gone by then.
    if (!folders.isEmpty())
        QMetaObject::invokeMethod(QCoreApplication::instance(), [folders] { postFolders(folders); }, Qt::QueuedConnection);
    return true;
}

void postFolders(const QList<QUrl> &folders)
{
    QVariantList urls;
    for (const QUrl &url : folders)
        urls.append(url);
    NotificationCenter::defaultCenter().post(notificationName, {{QStringLiteral("urls"), urls}});
}

QList<QUrl> foldersOf(const Notification &notification)
{
    const QVariant value = notification.userInfo.value(QStringLiteral("urls"));
    QList<QUrl> folders;
    // Two forms are accepted: a typed URL list, returned as it is, and the variant list that
    // postFolders sends. A missing key gives an invalid variant, which matches neither and ends in
    // an empty list.
    if (value.metaType() == QMetaType::fromType<QList<QUrl>>())
        return value.value<QList<QUrl>>();
    if (value.metaType() != QMetaType::fromType<QVariantList>())
        return {};
    for (const QVariant &item : value.toList()) {
        // One item of another type voids the whole list: two URLs and a string give no folders,
        // not two.
        if (item.metaType() != QMetaType::fromType<QUrl>())
            return {};
        folders.append(item.toUrl());
    }
    return folders;
}

AppPopUpConfig ineligibleFoldersPopUpConfig(const QList<RefusedFolder> &refused, PopUpPresenter &presenter)
{
    AppPopUpConfig config;
    config.title = refused.size() == 1 ? QStringLiteral("Ineligible folder") : QStringLiteral("Ineligible folders");
    // A single reason stands alone, while several become one bulleted line each. An empty list
    // takes the plural title and leaves the message empty.
    if (refused.size() == 1) {
        config.message = refused.first().rejection.message();
    } else {
        QStringList lines;
        for (const RefusedFolder &folder : refused)
            lines.append(QStringLiteral("• ") + folder.rejection.message());
        config.message = lines.join(u'\n');
    }
    config.bottomButtons = {presenter.button(QStringLiteral("OK"), Palette::white)};
    return config;
}

void presentIneligibleFoldersPopUp(const QList<RefusedFolder> &refused, PopUpPresenter &presenter)
{
    presenter.setConfig(ineligibleFoldersPopUpConfig(refused, presenter));
}

} // namespace AddRootFolders
