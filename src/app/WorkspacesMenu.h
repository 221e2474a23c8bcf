#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class PopUpPresenter;
class QAction;
class QFileDialog;
class QMenu;
class QWidget;
class WorkspaceManager;

// The "Workspaces" menu: rebuilt from the manager each time it opens; its rows switch, and its
// entries ask for a name, a confirmation or a file, then hand over to the manager. Import and
// export go through the Qt file dialogs; a picked file is read on a worker, and read again on
// the manager's worker once its name is confirmed (so that a quit still imports it). While a
// pop-up is on screen the entries that ask through a pop-up (New, Duplicate, Rename, Delete,
// Import) are disabled; results and errors are queued behind it by the presenter. Main thread
// only.
class WorkspacesMenu : public QObject {
    Q_OBJECT
public:
    static inline const QString invalidFileMessage = QStringLiteral("That file isn\u2019t a valid PLIM workspace.");
    static inline const QString duplicateFailedMessage = QStringLiteral("Couldn\u2019t write the duplicated workspace file.");
    // An imported file larger than this is not a workspace.
    static constexpr qint64 maxImportBytes = 256LL * 1024 * 1024;

    // Picks a file; an empty path when cancelled. Tests replace the dialogs.
    using FileChooser = std::function<QString(const QString &proposedName)>;
    // Picks a file to import: nothing when cancelled, else what was picked, which may name no
    // readable file (the import then reports it). Tests replace the dialog.
    using ImportChooser = std::function<std::optional<QString>()>;
    // Reads a picked file before its name is asked for (readBackup); tests replace it with one
    // that does not answer, as a file on a share that stopped does not.
    using BackupReader = std::function<std::optional<QByteArray>(const QString &path)>;

    WorkspacesMenu(QMenu *menu, WorkspaceManager &manager, PopUpPresenter &popUps, QWidget *dialogParent,
                   QObject *parent = nullptr);

    // Called each time the menu is about to open.
    void rebuild();
    void setImportChooser(ImportChooser chooser) { chooseImport_ = std::move(chooser); }
    void setExportChooser(FileChooser chooser) { chooseExport_ = std::move(chooser); }
    void setBackupReader(BackupReader reader) { readPick_ = std::move(reader); }

    void newWorkspace();
    void duplicateWorkspace();
    void renameWorkspace();
    void deleteWorkspace();
    void importWorkspace();
    void exportWorkspace();

    // Sets up the import's file dialog. It hands back whatever was picked or typed, even a name
    // that is not there, so that a pick which cannot be read gets the import's own message.
    static void setUpImportDialog(QFileDialog &dialog);
    // The import's and the export's file dialogs over `parent` (each kept for the process,
    // KeptFileDialog): the file picked, or none (import) or an empty path (export) when cancelled.
    static std::optional<QString> askImportPath(QWidget *parent);
    static QString askExportPath(QWidget *parent, const QString &proposed);

    // The proposed export file name: the workspace's name with "/" and NUL replaced, and ".plim".
    static QString exportFileName(const QString &workspaceName);
    // The file's bytes when it is a regular file of an acceptable size holding a valid backup.
    // Any thread; the menu itself reads on a thread of its own (FileThreads).
    static std::optional<QByteArray> readBackup(const QString &path);

private:
    void promptForName(const QString &title, const QString &confirmTitle, const QString &initialText,
                       std::function<void(const QString &)> confirm);
    void showError(const QString &message);
    // Reads the file on a thread of its own (FileThreads), so that a file that does not answer
    // holds nothing else; done runs on this thread afterwards, unless the menu is gone.
    void readBackupInBackground(const QString &path, std::function<void(std::optional<QByteArray>)> done);
    void updateAskingEntries();

    QPointer<QMenu> menu_;
    // The entries that ask through a pop-up, each with whether the manager allows it now.
    QList<std::pair<QPointer<QAction>, bool>> askingEntries_;
    WorkspaceManager &manager_;
    PopUpPresenter &popUps_;
    QPointer<QWidget> dialogParent_;
    ImportChooser chooseImport_;
    FileChooser chooseExport_;
    BackupReader readPick_ = &WorkspacesMenu::readBackup;
};
