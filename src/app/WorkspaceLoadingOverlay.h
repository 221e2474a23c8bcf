#pragma once

#include "library/scan/IndexProgress.h"

#include <QColor>
#include <QWidget>

class LibraryIndexManager;
class LinearProgressBar;
class QLabel;
class QVariantAnimation;
class TabularFiguresLabel;
class UserSettings;

// A bar whose short segment sweeps over its track, left to right, again and again: from the
// left end each time it is shown, and not while it is hidden.
class IndeterminateBar : public QWidget {
    Q_OBJECT
public:
    IndeterminateBar(QColor tint, int trackWidth, int segmentWidth, QWidget *parent = nullptr);
    void setTint(const QColor &tint);
    double phase() const { return phase_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor tint_;
    int trackWidth_;
    int segmentWidth_;
    double phase_ = 0;
    QVariantAnimation *sweep_;
};

// The full-window cover while a workspace loads: "Loading workspace", the index's progress as a
// status line, a determinate or an indeterminate bar, and the folder count. It only mirrors the
// index manager's progress. Main thread only.
class WorkspaceLoadingOverlay : public QWidget {
    Q_OBJECT
public:
    WorkspaceLoadingOverlay(LibraryIndexManager &indexManager, UserSettings &settings, QWidget *parent = nullptr);

    static QString statusText(const IndexProgress &progress);
    // "across N folders", or one space that keeps the line's height.
    static QString folderText(const IndexProgress &progress);
    // Whether the determinate bar shows (else the indeterminate one).
    static bool showsDeterminateBar(const IndexProgress &progress);

    // A load begins: the overlay starts from "Preparing…" rather than from the numbers the
    // index's previous run ended with; the new run's progress takes over as it comes.
    void beginLoad();
    QString shownStatus() const;
    QString shownFolders() const;

private:
    void update(const IndexProgress &progress);
    void applyTint();

    LibraryIndexManager &indexManager_;
    UserSettings &settings_;
    TabularFiguresLabel *status_;
    TabularFiguresLabel *folders_;
    LinearProgressBar *bar_;
    IndeterminateBar *indeterminate_;
};
