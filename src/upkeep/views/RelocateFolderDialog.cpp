#include "upkeep/views/RelocateFolderDialog.h"

#include "platform/FileReads.h"
#include "platform/FileThreads.h"
#include "platform/ThreadHandOver.h"
#include "ui/desktop/KeptFileDialog.h"
#include "ui/Palette.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>

RelocateFolderDialog::RelocateFolderDialog(const RootRelocationFlow::PanelRequest &request, QWidget *parent)
    : QFileDialog(parent)
{
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::ShowDirsOnly);
    setFileMode(QFileDialog::Directory);
    setAcceptMode(QFileDialog::AcceptOpen);

    // Qt's dialog has no message line of its own; the message goes below its controls, and
    // below it the reason a folder was refused, so that the dialog stays the only one open.
    if (auto *grid = qobject_cast<QGridLayout *>(layout())) {
        messageLabel_ = new QLabel(this);
        messageLabel_->setObjectName(QStringLiteral("relocateMessage"));
        messageLabel_->setWordWrap(true);
        messageLabel_->setTextFormat(Qt::PlainText);
        messageLabel_->hide();
        grid->addWidget(messageLabel_, grid->rowCount(), 0, 1, grid->columnCount());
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
    // While a look is out, whether the mount it waits on answers is asked on a short interval.
    patience_.setInterval(FileReadWatch::patienceMs / 6);
    connect(&patience_, &QTimer::timeout, this, [this] {
        if (!looking_ || !lookWatch_) {
            patience_.stop();
            return;
        }
        if (!lookWatch_->notAnswering())
            return;
        patience_.stop();
        lookWatch_.reset();
        // What the folder answers later is dropped: the user chooses again.
        looking_.reset();
        ++lookSerial_;
        showNote(notAnsweringText(lookedPath_));
    });
    setRequest(request);
}

QString RelocateFolderDialog::notAnsweringText(const QString &path)
{
    return QStringLiteral("The folder \u201C%1\u201D does not answer.").arg(path);
}

RelocateFolderDialog &RelocateFolderDialog::kept()
{
    static auto *const made = new RelocateFolderDialog;
    return *made;
}

void RelocateFolderDialog::setRequest(const RootRelocationFlow::PanelRequest &request)
{
    validate_ = request.validate;
    refusal_.reset();
    chosen_.reset();
    looking_.reset();
    ++lookSerial_;
    lookWatch_.reset();
    patience_.stop();
    setWindowTitle(request.prompt);
    setLabelText(QFileDialog::Accept, request.prompt.isEmpty() ? QStringLiteral("Choose") : request.prompt);
    if (messageLabel_) {
        messageLabel_->setText(request.message);
        messageLabel_->setVisible(!request.message.isEmpty());
    }
    if (refusalLabel_)
        refusalLabel_->hide();
    if (!request.startFolder.isEmpty())
        setDirectory(request.startFolder);
}

std::optional<QUrl> RelocateFolderDialog::run(const RootRelocationFlow::PanelRequest &request, QWidget *parent)
{
    RelocateFolderDialog &dialog = kept();
    dialog.setRequest(request);
    const int result = KeptFileDialog::exec(dialog, parent, request.startFolder.isEmpty() ? QDir::homePath() : request.startFolder);
    // What follows (a pop-up, the index work) starts in this same turn of the event loop: the
    // window repaints where the dialog stood first.
    if (parent)
        parent->window()->repaint();
    if (result != QDialog::Accepted)
        return std::nullopt;
    return dialog.chosen();
}

QString RelocateFolderDialog::note() const
{
    return refusalLabel_ && !refusalLabel_->isHidden() ? refusalLabel_->text() : QString();
}

QString RelocateFolderDialog::confirmedPath() const
{
    const auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QString typed = edit ? edit->text().trimmed() : QString();
    // A name Qt put in quotes (a selection) stands for itself.
    if (typed.size() > 1 && typed.startsWith(u'"') && typed.endsWith(u'"'))
        typed = typed.mid(1, typed.size() - 2);
    const QString shown = directory().absolutePath();
    if (typed.isEmpty())
        return shown;
    if (typed == u'~' || typed.startsWith(QStringLiteral("~/")))
        typed = QDir::homePath() + typed.mid(1);
    return QDir::cleanPath(QDir::isAbsolutePath(typed) ? typed : shown + u'/' + typed);
}

void RelocateFolderDialog::accept()
{
    refusal_.reset();
    if (refusalLabel_)
        refusalLabel_->hide();
    const QString path = confirmedPath();
    if (path.isEmpty())
        return;
    const quint64 serial = ++lookSerial_;
    looking_ = serial;
    lookedPath_ = path;
    auto watch = std::make_shared<FileReadWatch>(FileThreads::mountOf(path));
    lookWatch_ = watch;
    patience_.start();
    FileThreads::startOn(path, handOver([dialog = QPointer<RelocateFolderDialog>(this), serial, path, validate = validate_] {
        Look look;
        look.isFolder = QFileInfo(path).isDir();
        // Only an existing folder is checked; everything else is Qt's own business.
        if (look.isFolder && validate)
            look.refusal = validate(QUrl::fromLocalFile(path));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), handOver([dialog, serial, path, look] {
                if (dialog)
                    dialog->looked(serial, path, look);
            }),
            Qt::QueuedConnection);
    }), {}, {}, [watch](const QString &mount) { watch->placedOn(mount); });
}

void RelocateFolderDialog::looked(quint64 serial, const QString &path, const Look &look)
{
    if (!looking_ || *looking_ != serial || !isVisible())
        return;
    looking_.reset();
    lookWatch_.reset();
    patience_.stop();
    if (!look.isFolder) {
        // Not a folder: Qt navigates, or warns about a name that does not exist.
        QFileDialog::accept();
        return;
    }
    if (look.refusal) {
        refusal_ = look.refusal;
        showNote(refusal_->description + u' ' + refusal_->recoverySuggestion);
        return;
    }
    // A folder that answered: taken as it is, without Qt asking the disk about it again.
    chosen_ = QUrl::fromLocalFile(path);
    QDialog::accept();
}

void RelocateFolderDialog::showNote(const QString &text)
{
    // In the dialog, which stays open: no second dialog over it.
    if (!refusalLabel_)
        return;
    refusalLabel_->setText(text);
    refusalLabel_->show();
}
