#pragma once

#include "upkeep/RootRelocationFlow.h"

#include <QFileDialog>

class QLabel;

// The folder dialog of a relocation: Qt's own dialog (so that it can refuse a folder and stay
// open), folders only, the request's message below the file list. A folder the request's
// validation refuses is not accepted: the refusal shows in the dialog (never a second dialog
// over it) and the user chooses again. Main thread only.
class RelocateFolderDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit RelocateFolderDialog(const RootRelocationFlow::PanelRequest &request, QWidget *parent = nullptr);

    // Runs a dialog for the request modally; the chosen folder, or nothing when cancelled.
    static std::optional<QUrl> run(const RootRelocationFlow::PanelRequest &request, QWidget *parent);

    // The refusal shown for the last folder the user tried to confirm, if it was refused.
    const std::optional<RootRelocationFlow::Refusal> &refusal() const { return refusal_; }

public slots:
    void accept() override;

private:
    void showRefusal(const RootRelocationFlow::Refusal &refusal);

    std::function<std::optional<RootRelocationFlow::Refusal>(const QUrl &)> validate_;
    std::optional<RootRelocationFlow::Refusal> refusal_;
    QLabel *refusalLabel_ = nullptr;
};
