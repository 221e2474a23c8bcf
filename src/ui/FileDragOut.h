#pragma once

#include <QList>
#include <QString>
#include <QUrl>

class QWidget;

// Drags files out to other applications as a file URL, offering Copy and Link only. Does
// nothing for an empty path or while the source's window is not the active one. Main thread;
// returns when the drag ends.
namespace FileDragOut {
void start(QWidget *source, const QString &path);
// The same for several files; nothing for an empty list.
void start(QWidget *source, const QList<QUrl> &urls);
}
