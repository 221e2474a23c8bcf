#pragma once

#include "upkeep/RootRelocationFlow.h"

#include <QFileDialog>
#include <QTimer>

#include <memory>

class FileReadWatch;
class QLabel;

// The folder dialog of a relocation: Qt's own dialog (so that it can refuse a folder and stay
// open), folders only, the request's message below the file list. A folder the user confirms is
// looked at on a file thread (FileThreads), in the lane of its mount: whether it is a folder,
// and what the request's validation says of it. A refused folder is not accepted: the refusal
// shows in the dialog (never a second dialog over it) and the user chooses again. A folder whose
// mount does not answer while the look waits on it (FileReadWatch::notAnswering) is said not to
// answer in the same place; what it answers later is dropped, and the user chooses again or
// cancels. A share that answers each call, however slowly, is waited for. The application's dialog
// is made once and kept (never destroyed, never parented), as KeptFileDialog keeps the others:
// a destroyed dialog would wait for its listing of a share that stopped answering.
// Main thread only.
class RelocateFolderDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit RelocateFolderDialog(const RootRelocationFlow::PanelRequest &request = {}, QWidget *parent = nullptr);

    // Runs the kept dialog for the request modally over parent's window; the chosen folder, or
    // nothing when cancelled.
    static std::optional<QUrl> run(const RootRelocationFlow::PanelRequest &request, QWidget *parent);
    // The dialog run uses, made on first use.
    static RelocateFolderDialog &kept();

    // Takes the request's title, message, confirming button and validation; what was refused
    // or chosen before is forgotten.
    void setRequest(const RootRelocationFlow::PanelRequest &request);

    // The refusal shown for the last folder the user tried to confirm, if it was refused.
    const std::optional<RootRelocationFlow::Refusal> &refusal() const { return refusal_; }
    // The folder accepted last.
    const std::optional<QUrl> &chosen() const { return chosen_; }
    // A confirmed folder is being looked at.
    bool isLooking() const { return looking_.has_value(); }
    // What the dialog says below its message: a refusal, or a folder that does not answer.
    QString note() const;

    static QString notAnsweringText(const QString &path);

public slots:
    void accept() override;

private:
    struct Look {
        bool isFolder = false;
        std::optional<RootRelocationFlow::Refusal> refusal;
    };
    // The folder confirmed: the typed name against the shown folder, or the shown folder itself,
    // formed without asking the disk.
    QString confirmedPath() const;
    void looked(quint64 serial, const QString &path, const Look &look);
    void showNote(const QString &text);

    std::function<std::optional<RootRelocationFlow::Refusal>(const QUrl &)> validate_;
    std::optional<RootRelocationFlow::Refusal> refusal_;
    std::optional<QUrl> chosen_;
    QLabel *messageLabel_ = nullptr;
    QLabel *refusalLabel_ = nullptr;
    // The look under way, by its serial; a later confirm or a give-up raises the serial.
    std::optional<quint64> looking_;
    quint64 lookSerial_ = 0;
    QString lookedPath_;
    // Whether the mount the look waits on answers; asked by patience_ while the look is out.
    std::shared_ptr<FileReadWatch> lookWatch_;
    QTimer patience_;
};
