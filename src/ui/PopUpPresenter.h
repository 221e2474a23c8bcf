#pragma once

#include "ui/AppPopUpConfig.h"

#include <QList>
#include <QObject>

#include <functional>
#include <optional>

// Holds the one pop-up on screen and the pop-ups waiting for it. Assigning a configuration
// shows it when nothing is shown, else queues it: no pop-up replaces another, and the waiting
// ones come one at a time, first come first shown, as each one before is dismissed. A notice
// (one button, no rows, no text field) that is already shown or waiting is not queued again.
// Assigning nothing dismisses the pop-up on screen.
//
// Every action of a pop-up shown here first dismisses it, then does its work; the builders
// below make buttons, rows and text fields that keep to that. The next waiting pop-up comes
// once that work is done, so a pop-up the work shows in reply comes first and a further
// dismissal inside the work closes nothing else. Main thread only.
class PopUpPresenter : public QObject {
    Q_OBJECT
public:
    explicit PopUpPresenter(QObject *parent = nullptr);

    static PopUpPresenter &shared();

    const std::optional<AppPopUpConfig> &config() const { return config_; }
    bool isShowing() const { return config_.has_value(); }
    void setConfig(std::optional<AppPopUpConfig> config);
    // The pop-ups queued behind the one on screen.
    qsizetype waitingCount() const { return waiting_.size(); }
    // Counts the changes of the pop-up on screen; a view compares it to tell the next pop-up from
    // the one it shows.
    quint64 generation() const { return generation_; }

    // Closes the pop-up on screen; the next waiting one follows.
    void dismiss();
    // Closes the pop-up on screen and runs then; the next waiting one follows after it.
    void dismiss(const std::function<void()> &then);

    // A bottom button that dismisses, then runs the work (nothing for "Cancel", "OK", "Dismiss").
    PopUpBottomButton button(const QString &title, const QColor &tint, std::function<void()> work = {});
    PopUpActionRow actionRow(const QString &title, const QString &systemImage, std::optional<QColor> tint,
                             std::function<void()> work);
    // A text field whose confirm and cancel dismiss first.
    PopUpTextField textField(const QString &placeholder, const QString &initialText, const QString &confirmTitle,
                             const QColor &confirmTint, std::function<void(const QString &)> onConfirm,
                             std::function<void()> onCancel = {});

signals:
    // The pop-up on screen changed: another one is shown, or none.
    void configChanged();

private:
    // Whether two configurations are the same notice: each has one button at most and no rows
    // or text field, and both read alike.
    static bool sameNotice(const AppPopUpConfig &a, const AppPopUpConfig &b);
    void show(std::optional<AppPopUpConfig> config);
    void showNext();
    bool alreadyThere(const AppPopUpConfig &config) const;
    std::function<void()> dismissingThen(std::function<void()> work);

    std::optional<AppPopUpConfig> config_;
    QList<AppPopUpConfig> waiting_;
    // Set while the work of a dismissal runs: the next pop-up waits for it.
    int holding_ = 0;
    quint64 generation_ = 0;
};
