#pragma once

#include <QString>

class QWidget;

// Drags one file out to other applications as a file URL, offering Copy and Link only. Does
// nothing for an empty path or while the source's window is not the active one. Main thread;
// returns when the drag ends.
namespace FileDragOut {
void start(QWidget *source, const QString &path);
}
