#include "ui/desktop/KeptFileDialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QHash>
#include <QLineEdit>
#include <QWindow>

namespace KeptFileDialog {

QFileDialog &dialog(const QString &name, const std::function<void(QFileDialog &)> &setUp)
{
    static QHash<QString, QFileDialog *> kept;
    QFileDialog *&made = kept[name];
    if (!made) {
        made = new QFileDialog;
        setUp(*made);
    }
    return *made;
}

int exec(QFileDialog &dialog, QWidget *parent, const QString &folder, const QString &file)
{
    dialog.setDirectory(folder);
    dialog.winId();
    if (parent && parent->window()->windowHandle())
        dialog.windowHandle()->setTransientParent(parent->window()->windowHandle());
    // The path field's completer is the dialog's child; it is taken off the field while the
    // dialog is hidden (below).
    auto *const pathEdit = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    auto *const completer = dialog.findChild<QCompleter *>();
    // Opened as a new one would be: in the folder, with the file typed or nothing.
    if (pathEdit) {
        pathEdit->clear();
        pathEdit->setCompleter(completer);
    }
    if (!file.isEmpty())
        dialog.selectFile(file);
    const int result = dialog.exec();
    // Hidden, the dialog would still pop up the typed path's completions once a listing it
    // waited for comes in.
    if (pathEdit && completer) {
        pathEdit->setCompleter(nullptr);
        completer->popup()->hide();
    }
    return result;
}

} // namespace KeptFileDialog
