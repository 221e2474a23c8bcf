#include "ui/desktop/KeptFileDialog.h"

#include "platform/AppPaths.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHash>
#include <QIcon>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QSignalBlocker>
#include <QWindow>

namespace KeptFileDialog {
namespace {

// Names a file's kind and icon from its name alone. Qt's own provider reads the first bytes of a
// file whose name it does not know, on whichever thread asks, and a dialog's model asks on the
// window's thread for every file that appears in a folder it shows (an export's new file on a
// share that has just stopped answering, say). Folders are left to Qt's provider, which reads
// none of their files. Any thread.
class IconsByName final : public QFileIconProvider {
public:
    QIcon icon(const QFileInfo &info) const override
    {
        if (!info.isFile())
            return QFileIconProvider::icon(info);
        const QMimeType type = kindOf(info);
        QIcon icon = QIcon::fromTheme(type.iconName());
        if (icon.isNull())
            icon = QIcon::fromTheme(type.genericIconName());
        return icon.isNull() ? QFileIconProvider::icon(QAbstractFileIconProvider::File) : icon;
    }

    QString type(const QFileInfo &info) const override
    {
        if (!info.isFile())
            return QFileIconProvider::type(info);
        const QMimeType type = kindOf(info);
        return type.comment().isEmpty() ? type.name() : type.comment();
    }

private:
    static QMimeType kindOf(const QFileInfo &info)
    {
        const QMimeDatabase types;
        const QList<QMimeType> byName = types.mimeTypesForFileName(info.fileName());
        return byName.isEmpty() ? types.mimeTypeForName(QStringLiteral("application/octet-stream")) : byName.first();
    }
};

IconsByName &iconsByName()
{
    // Never destroyed: the kept dialogs use it until the end of the process.
    static auto *const provider = new IconsByName;
    return *provider;
}

// Where a hidden dialog stands: a folder of the application's own, with a few files.
QString restingFolder()
{
    const QString folder = AppPaths::dataDir();
    AppPaths::ensureDir(folder);
    return folder;
}

// Hidden, the dialog looks at none of the user's folders: its model's file watcher goes, with
// every folder it watched (the one shown, and those the path field's completions listed), and the
// folder it shows becomes one of the application's own, listed once, not watched. Otherwise each
// change in a watched folder (the export's own new file) has Qt look into it again, on a thread of
// its own and on the window's, and on a share that stopped answering that look never returns.
void rest(QFileDialog &dialog)
{
    auto *const model = dialog.findChild<QFileSystemModel *>();
    if (!model)
        return;
    model->setOption(QFileSystemModel::DontWatchForChanges, true);
    dialog.setDirectory(restingFolder());
    // Watching again from the next folder shown on: that one is listed anew, as the folder it
    // leaves is always listed again when next shown.
    model->setOption(QFileSystemModel::DontWatchForChanges, false);
}

} // namespace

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

int exec(QFileDialog &dialog, QWidget *parent, const QString &folder, const QString &file, QStringList *chosen)
{
    if (dialog.iconProvider() != &iconsByName())
        dialog.setIconProvider(&iconsByName());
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
    // What the dialog chose, as it says when it accepts: asked for afterwards, it would look the
    // typed name up again in the folder, which may have stopped answering since.
    QStringList selected;
    const QMetaObject::Connection taken = QObject::connect(&dialog, &QFileDialog::filesSelected, &dialog,
                                                           [&selected](const QStringList &files) { selected = files; });
    const int result = dialog.exec();
    QObject::disconnect(taken);
    // Hidden, the dialog would still pop up the typed path's completions once a listing it
    // waited for comes in.
    if (pathEdit && completer) {
        pathEdit->setCompleter(nullptr);
        completer->popup()->hide();
    }
    if (chosen)
        *chosen = result != QDialog::Accepted ? QStringList() : !selected.isEmpty() ? selected : dialog.selectedFiles();
    // The path typed goes first, unheard: the dialog looks up what is typed in the folder shown
    // (the user's) each time either changes. It hears of the empty field once it rests.
    if (pathEdit) {
        const QSignalBlocker quiet(pathEdit);
        pathEdit->clear();
    }
    rest(dialog);
    if (pathEdit)
        emit pathEdit->textChanged(QString());
    return result;
}

} // namespace KeptFileDialog
