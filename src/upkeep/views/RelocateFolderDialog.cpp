#include "upkeep/views/RelocateFolderDialog.h"

#include "ui/Palette.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPalette>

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

    // Qt's dialog has no message line of its own; the message goes below its controls, and
    // below it the reason a folder was refused, so that the dialog stays the only one open.
    if (auto *grid = qobject_cast<QGridLayout *>(layout())) {
        if (!request.message.isEmpty()) {
            auto *message = new QLabel(request.message, this);
            message->setObjectName(QStringLiteral("relocateMessage"));
            message->setWordWrap(true);
            message->setTextFormat(Qt::PlainText);
            grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
        }
        refusalLabel_ = new QLabel(this);
        refusalLabel_->setObjectName(QStringLiteral("relocateRefusal"));
        refusalLabel_->setWordWrap(true);
        refusalLabel_->setTextFormat(Qt::PlainText);
        QPalette palette = refusalLabel_->palette();
        palette.setColor(QPalette::WindowText, Palette::warningRed);
        refusalLabel_->setPalette(palette);
        refusalLabel_->hide();
        grid->addWidget(refusalLabel_, grid->rowCount(), 0, 1, grid->columnCount());
    }
}

std::optional<QUrl> RelocateFolderDialog::run(const RootRelocationFlow::PanelRequest &request, QWidget *parent)
{
    RelocateFolderDialog dialog(request, parent);
    const int result = dialog.exec();
    dialog.hide();
    // What follows (a pop-up, the index work) starts in this same turn of the event loop: the
    // window repaints where the dialog stood first.
    if (parent)
        parent->window()->repaint();
    if (result != QDialog::Accepted)
        return std::nullopt;
    const QList<QUrl> chosen = dialog.selectedUrls();
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.first();
}

void RelocateFolderDialog::accept()
{
    refusal_.reset();
    if (refusalLabel_)
        refusalLabel_->hide();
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
    // In the dialog, which stays open: no second dialog over it.
    if (!refusalLabel_)
        return;
    refusalLabel_->setText(refusal.description + u' ' + refusal.recoverySuggestion);
    refusalLabel_->show();
}
