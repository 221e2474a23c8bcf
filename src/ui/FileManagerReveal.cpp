/*
 * Reduces items to their parent folders and opens each folder once through the desktop's URL
 * handler.
 */
#include "ui/FileManagerReveal.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QSet>

namespace FileManagerReveal {

QList<QUrl> containingFolders(const QList<QUrl> &items)
{
    QList<QUrl> folders;
    QSet<QString> seen;
    for (const QUrl &item : items) {
        if (!item.isLocalFile())
            continue;
        // Worked out from the text alone, so the item need not exist: "/a/b.txt" gives "/a".
        const QString folder = QFileInfo(item.toLocalFile()).path();
        if (!seen.contains(folder)) {
            seen.insert(folder);
            folders.append(QUrl::fromLocalFile(folder));
        }
    }
    return folders;
}

void reveal(const QList<QUrl> &items)
{
    for (const QUrl &folder : containingFolders(items))
        QDesktopServices::openUrl(folder);
}

} // namespace FileManagerReveal
