#pragma once

#include "ui/AppPopUpConfig.h"

#include <QObject>

#include <functional>
#include <optional>

// Holds the one pop-up on screen. Assigning a configuration shows it, replacing any pop-up
// shown before (no queue, no stacking); clearing it closes the pop-up.
//
// Every action of a pop-up shown here first dismisses it, then does its work; the builders
// below make buttons, rows and text fields that keep to that.
class PopUpPresenter : public QObject {
    Q_OBJECT
public:
    explicit PopUpPresenter(QObject *parent = nullptr);

    static PopUpPresenter &shared();

    const std::optional<AppPopUpConfig> &config() const { return config_; }
    bool isShowing() const { return config_.has_value(); }
    void setConfig(std::optional<AppPopUpConfig> config);
    // Counts assignments; a view compares it to tell a replaced pop-up from the one it shows.
    quint64 generation() const { return generation_; }

    void dismiss();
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
    void configChanged();

private:
    std::function<void()> dismissingThen(std::function<void()> work);

    std::optional<AppPopUpConfig> config_;
    quint64 generation_ = 0;
};
