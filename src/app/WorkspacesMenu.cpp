#include "app/WorkspacesMenu.h"

#include "ui/AppPopUpView.h"
#include "ui/ColorHex.h"
#include "ui/desktop/KeptFileDialog.h"
#include "ui/Palette.h"
#include "ui/PopUpPresenter.h"
#include "platform/FileThreads.h"
#include "platform/ThreadHandOver.h"
#include "workspaces/BackupFileReader.h"
#include "workspaces/WorkspaceManager.h"

#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMenu>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace {

const QString kFilter = QStringLiteral("PLIM workspace (*.plim)");

QString escapedForMenu(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

WorkspacesMenu::WorkspacesMenu(QMenu *menu, WorkspaceManager &manager, PopUpPresenter &popUps, QWidget *dialogParent,
                               QObject *parent)
    : QObject(parent)
    , menu_(menu)
    , manager_(manager)
    , popUps_(popUps)
    , dialogParent_(dialogParent)
{
    chooseImport_ = [this] { return askImportPath(dialogParent_); };
    chooseExport_ = [this](const QString &proposed) { return askExportPath(dialogParent_, proposed); };
    // A pop-up may come or go while the menu is open.
    connect(&popUps_, &PopUpPresenter::configChanged, this, &WorkspacesMenu::updateAskingEntries);
}

void WorkspacesMenu::rebuild()
{
    if (!menu_)
        return;
    menu_->clear();
    const bool busy = manager_.isBusy();
    for (const WorkspaceManager::Workspace &workspace : manager_.workspaces()) {
        QAction *row = menu_->addAction(escapedForMenu(workspace.name));
        const bool active = workspace.id == manager_.activeID();
        row->setCheckable(true);
        row->setChecked(active);
        row->setEnabled(!busy || active);
        const QUuid id = workspace.id;
        connect(row, &QAction::triggered, this, [this, id] {
            if (id != manager_.activeID())
                manager_.switchTo(id);
        });
    }
    askingEntries_.clear();
    const auto asking = [this](QAction *entry, bool allowed) { askingEntries_.append({entry, allowed}); };
    menu_->addSeparator();
    asking(menu_->addAction(QStringLiteral("New"), this, &WorkspacesMenu::newWorkspace), !busy);
    asking(menu_->addAction(QStringLiteral("Duplicate"), this, &WorkspacesMenu::duplicateWorkspace), !busy);
    asking(menu_->addAction(QStringLiteral("Rename\u2026"), this, &WorkspacesMenu::renameWorkspace), true);
    asking(menu_->addAction(QStringLiteral("Delete\u2026"), this, &WorkspacesMenu::deleteWorkspace),
           manager_.workspaces().size() >= 2 && !busy);
    menu_->addSeparator();
    asking(menu_->addAction(QStringLiteral("Import\u2026"), this, &WorkspacesMenu::importWorkspace), !busy);
    menu_->addAction(QStringLiteral("Export\u2026"), this, &WorkspacesMenu::exportWorkspace)
        ->setEnabled(!manager_.isExporting());
    updateAskingEntries();
}

void WorkspacesMenu::updateAskingEntries()
{
    for (const auto &[entry, allowed] : std::as_const(askingEntries_)) {
        if (entry)
            entry->setEnabled(allowed && !popUps_.isShowing());
    }
}

void WorkspacesMenu::promptForName(const QString &title, const QString &confirmTitle, const QString &initialText,
                                   std::function<void(const QString &)> confirm)
{
    if (dialogParent_) {
        dialogParent_->window()->raise();
        dialogParent_->window()->activateWindow();
    }
    AppPopUpConfig config;
    config.title = title;
    config.textField = popUps_.textField(QStringLiteral("Workspace name"), initialText, confirmTitle, Palette::white,
                                         std::move(confirm));
    popUps_.setConfig(config);
}

void WorkspacesMenu::showError(const QString &message)
{
    WorkspaceManager::showMessage(popUps_, message);
}

void WorkspacesMenu::newWorkspace()
{
    promptForName(QStringLiteral("New workspace"), QStringLiteral("Create"), QStringLiteral("Workspace"),
                  [this](const QString &name) { manager_.createWorkspace(name); });
}

void WorkspacesMenu::duplicateWorkspace()
{
    QPointer<WorkspacesMenu> self(this);
    promptForName(QStringLiteral("Duplicate workspace"), QStringLiteral("Duplicate"),
                  manager_.activeName() + QStringLiteral(" copy"), [self](const QString &name) {
                      if (!self)
                          return;
                      self->manager_.duplicateWorkspace(name, [self](bool done) {
                          if (!done && self)
                              self->showError(duplicateFailedMessage);
                      });
                  });
}

void WorkspacesMenu::renameWorkspace()
{
    // The prompt renames the workspace it was opened for, even when another one became active
    // while it was shown; one deleted meanwhile is not renamed.
    const QUuid id = manager_.activeID();
    promptForName(QStringLiteral("Rename workspace"), QStringLiteral("Rename"), manager_.activeName(),
                  [this, id](const QString &name) { manager_.renameWorkspace(id, name); });
}

void WorkspacesMenu::deleteWorkspace()
{
    if (manager_.workspaces().size() < 2)
        return;
    // The pop-up deletes the workspace it names, even when another one became active while it
    // was shown; one that is gone by then is left alone.
    const QUuid id = manager_.activeID();
    AppPopUpConfig config;
    config.title = QStringLiteral("Delete \u201C") + AppPopUpView::titleName(manager_.activeName()) + QStringLiteral("\u201D?");
    config.message = QStringLiteral("This permanently removes this workspace. Your other workspaces are unaffected.");
    config.bottomButtons = {
        popUps_.button(QStringLiteral("Cancel"), Palette::white),
        popUps_.button(QStringLiteral("Delete"), colorFromHex(QStringLiteral("F07676")),
                       [this, id] { manager_.deleteWorkspace(id); }),
    };
    popUps_.setConfig(config);
}

std::optional<QByteArray> WorkspacesMenu::readBackup(const QString &path)
{
    return BackupFileReader::read(path, maxImportBytes);
}

void WorkspacesMenu::readBackupInBackground(const QString &path, std::function<void(std::optional<QByteArray>)> done)
{
    // The watcher goes with the menu, so a read that ends after it is gone reports nowhere. The
    // bytes are handed back beside the future, not through it: its result is stored by Qt after
    // the read's end is marked for the thread sanitizer.
    auto *watcher = new QFutureWatcher<void>(this);
    auto bytes = std::make_shared<std::optional<QByteArray>>();
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, bytes, done = std::move(done)] {
        watcher->deleteLater();
        handOverAcquire(watcher); // the read's end
        done(std::move(*bytes));
    });
    // A file the user picked may lie on a share that does not answer: its read holds a thread
    // of its own, never one of Qt's global pool, which the painter borrows.
    watcher->setFuture(QtConcurrent::run(&FileThreads::pool(),
                                         handOver([read = readPick_, path, bytes] { *bytes = read(path); }, watcher)));
}

void WorkspacesMenu::setUpImportDialog(QFileDialog &dialog)
{
    dialog.setWindowTitle(QStringLiteral("Import Workspace"));
    dialog.setNameFilter(kFilter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Not ExistingFile: that mode turns away a name it cannot find itself (one that is not
    // UTF-8, say) with a message of its own, or with none.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Open"));
}

std::optional<QString> WorkspacesMenu::askImportPath(QWidget *parent)
{
    QFileDialog &dialog = KeptFileDialog::dialog(QStringLiteral("Import Workspace"), setUpImportDialog);
    QStringList chosen;
    if (KeptFileDialog::exec(dialog, parent, QDir::homePath(), {}, &chosen) != QDialog::Accepted)
        return std::nullopt;
    return chosen.value(0);
}

QString WorkspacesMenu::askExportPath(QWidget *parent, const QString &proposed)
{
    QFileDialog &dialog = KeptFileDialog::dialog(QStringLiteral("Export Workspace"), [](QFileDialog &made) {
        made.setWindowTitle(QStringLiteral("Export Workspace"));
        made.setNameFilter(kFilter);
        made.setOption(QFileDialog::DontUseNativeDialog);
        made.setAcceptMode(QFileDialog::AcceptSave);
    });
    QStringList chosen;
    if (KeptFileDialog::exec(dialog, parent, QDir::homePath(), proposed, &chosen) != QDialog::Accepted)
        return {};
    QString path = chosen.value(0);
    if (!path.isEmpty() && !path.endsWith(QStringLiteral(".plim")))
        path += QStringLiteral(".plim");
    return path;
}

void WorkspacesMenu::importWorkspace()
{
    const std::optional<QString> picked = chooseImport_ ? chooseImport_() : std::nullopt;
    if (!picked)
        return;
    const QString path = *picked;
    readBackupInBackground(path, [this, path](std::optional<QByteArray> bytes) {
        if (!bytes) {
            showError(invalidFileMessage);
            return;
        }
        promptForName(QStringLiteral("Import workspace"), QStringLiteral("Import"), QFileInfo(path).completeBaseName(),
                      [this, path](const QString &name) {
                          // The file may have changed while the name was asked for: it is read
                          // again on the manager's worker, which a quit waits for.
                          manager_.importWorkspaceFrom(name, [path] { return readBackup(path); });
                      });
    });
}

QString WorkspacesMenu::exportFileName(const QString &workspaceName)
{
    QString name = workspaceName;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name.replace(QChar(u'\0'), QLatin1Char('-'));
    return name + QStringLiteral(".plim");
}

void WorkspacesMenu::exportWorkspace()
{
    if (manager_.isExporting())
        return;
    const QString path = chooseExport_ ? chooseExport_(exportFileName(manager_.activeName())) : QString();
    if (path.isEmpty())
        return;
    // Encoded and written on the manager's worker; the menu offers no second export meanwhile.
    QPointer<WorkspacesMenu> self(this);
    manager_.exportLiveState(path, [self](bool written) {
        if (self && !written)
            self->showError(WorkspaceManager::saveFailedMessage);
    });
}
