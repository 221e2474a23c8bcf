#include "upkeep/views/RelocateFolderDialog.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>

RelocateFolderDialog::RelocateFolderDialog(const RootRelocationFlow::PanelRequest &request, QWidget *parent)
    : QFileDialog(parent)
    , validate_(request.validate)
{
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::ShowDirsOnly);
    setFileMode(QFileDialog::Directory);
    setAcceptMode(QFileDialog::AcceptOpen);
    setWindowTitle(request.prompt);
    setLabelText(QFileDialog::Accept, request.prompt);
    if (!request.startFolder.isEmpty())
        setDirectory(request.startFolder);

    // Qt's dialog has no message line of its own; the message goes below its controls.
    if (auto *grid = qobject_cast<QGridLayout *>(layout()); grid && !request.message.isEmpty()) {
        auto *message = new QLabel(request.message, this);
        message->setObjectName(QStringLiteral("relocateMessage"));
        message->setWordWrap(true);
        message->setTextFormat(Qt::PlainText);
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    }
}

std::optional<QUrl> RelocateFolderDialog::run(const RootRelocationFlow::PanelRequest &request, QWidget *parent)
{
    RelocateFolderDialog dialog(request, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QList<QUrl> chosen = dialog.selectedUrls();
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.first();
}

void RelocateFolderDialog::accept()
{
    refusal_.reset();
    const QStringList files = selectedFiles();
    // Only an existing folder is checked; everything else is Qt's own business (it navigates,
    // or warns about a name that does not exist).
    if (!files.isEmpty() && validate_ && QFileInfo(files.first()).isDir()) {
        refusal_ = validate_(QUrl::fromLocalFile(files.first()));
        if (refusal_) {
            showRefusal(*refusal_);
            return;
        }
    }
    QFileDialog::accept();
}

void RelocateFolderDialog::showRefusal(const RootRelocationFlow::Refusal &refusal)
{
    // Over the dialog, which stays open behind it.
    auto *box = new QMessageBox(QMessageBox::Warning, windowTitle(), refusal.description, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("relocateRefusal"));
    box->setInformativeText(refusal.recoverySuggestion);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}
