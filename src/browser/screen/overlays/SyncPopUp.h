#pragma once

#include "library/scan/IndexProgress.h"

#include <QLocale>
#include <QWidget>

class LibraryIndexManager;
class QLabel;
class QPushButton;
class UserSettings;
class LinearProgressBar;

// The card the root view shows while a sync runs: the title "Syncing", a status line, a
// progress bar in the theme colour and, while the run may be cancelled, a "Cancel" button.
// It only shows the index manager's state and asks it to cancel.
class SyncPopUp : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = 280;

    SyncPopUp(UserSettings &settings, LibraryIndexManager &indexManager, QWidget *parent = nullptr);

    // The status line for a progress report; numbers of files are grouped as the locale does.
    static QString statusText(const IndexProgress &progress, const QLocale &locale = QLocale());
    QString statusText() const;

    // The "Cancel" button: cancels the running index, if there is one.
    void cancelSync();

    // For tests: what the card shows now.
    QString shownStatus() const;
    bool showsCancel() const;
    bool showsIndeterminateProgress() const;
    double shownFraction() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateProgress();
    void updateCancel();

    UserSettings &settings_;
    LibraryIndexManager &indexManager_;
    QLabel *status_;
    LinearProgressBar *bar_;
    QWidget *cancelRow_;
    QPushButton *cancel_;
};
