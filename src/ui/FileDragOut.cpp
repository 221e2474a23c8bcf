#include "ui/FileDragOut.h"

#include <QDrag>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace FileDragOut {

void start(QWidget *source, const QString &path)
{
    if (!source || path.isEmpty() || !source->window()->isActiveWindow())
        return;
    auto *mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(path)});
    auto *drag = new QDrag(source);
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
}

} // namespace FileDragOut
