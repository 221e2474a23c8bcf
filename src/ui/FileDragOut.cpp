/*
 * Starts a blocking copy-or-link drag of file URLs; the path form wraps its one path in a list for
 * the other.
 */
#include "ui/FileDragOut.h"

#include <QDrag>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace FileDragOut {

void start(QWidget *source, const QString &path)
{
    if (!path.isEmpty())
        start(source, QList<QUrl>{QUrl::fromLocalFile(path)});
}

void start(QWidget *source, const QList<QUrl> &urls)
{
    if (!source || urls.isEmpty() || !source->window()->isActiveWindow())
        return;
    auto *mime = new QMimeData;
    mime->setUrls(urls);
    auto *drag = new QDrag(source);
    // The drag takes ownership of the mime data here.
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
}

} // namespace FileDragOut
