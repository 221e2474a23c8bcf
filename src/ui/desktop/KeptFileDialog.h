#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QFileDialog;
class QWidget;

// The file dialogs of the process, each made once and never destroyed. A dialog looks at the
// folders it lists on a thread of Qt's own; on a network share that stopped answering that look
// may never return, and a dialog destroyed meanwhile waits for it on the window's thread. A kept
// dialog is only hidden, and opens again as a new one would. Never parented either: a window
// that goes would take it along. Main thread only.
namespace KeptFileDialog {

// The dialog kept under `name`, made and set up by `setUp` the first time it is asked for.
QFileDialog &dialog(const QString &name, const std::function<void(QFileDialog &)> &setUp);

// Shows the dialog modal over `parent`'s window, in `folder` with `file` typed (nothing when
// empty), and returns what QDialog::exec returns, with the files chosen in `chosen` (none when
// not accepted). Once hidden, the dialog looks at none of the user's folders: it watches none and
// shows a folder of the application's own, so what it says was chosen is only told here. Its
// icons and kinds of file are named from the files' names alone: no file is opened to tell them.
int exec(QFileDialog &dialog, QWidget *parent, const QString &folder, const QString &file = {},
         QStringList *chosen = nullptr);

} // namespace KeptFileDialog
