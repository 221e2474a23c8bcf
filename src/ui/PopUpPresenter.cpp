#include "ui/PopUpPresenter.h"

#include <QPointer>

#include <utility>

PopUpPresenter::PopUpPresenter(QObject *parent)
    : QObject(parent)
{
}

PopUpPresenter &PopUpPresenter::shared()
{
    static PopUpPresenter *presenter = new PopUpPresenter;
    return *presenter;
}

void PopUpPresenter::setConfig(std::optional<AppPopUpConfig> config)
{
    if (!config && !config_)
        return;
    config_ = std::move(config);
    ++generation_;
    emit configChanged();
}

void PopUpPresenter::dismiss()
{
    setConfig(std::nullopt);
}

void PopUpPresenter::dismiss(const std::function<void()> &then)
{
    dismiss();
    if (then)
        then();
}

std::function<void()> PopUpPresenter::dismissingThen(std::function<void()> work)
{
    // Dismissing destroys the configuration that holds this closure, so everything it needs
    // is copied onto the stack first and nothing captured is touched afterwards.
    return [presenter = QPointer<PopUpPresenter>(this), work = std::move(work)] {
        const QPointer<PopUpPresenter> owner = presenter;
        const std::function<void()> then = work;
        if (owner)
            owner->dismiss();
        if (then)
            then();
    };
}

PopUpBottomButton PopUpPresenter::button(const QString &title, const QColor &tint, std::function<void()> work)
{
    return {QUuid::createUuid(), title, tint, dismissingThen(std::move(work))};
}

PopUpActionRow PopUpPresenter::actionRow(const QString &title, const QString &systemImage, std::optional<QColor> tint,
                                         std::function<void()> work)
{
    return {QUuid::createUuid(), title, systemImage, std::move(tint), dismissingThen(std::move(work))};
}

PopUpTextField PopUpPresenter::textField(const QString &placeholder, const QString &initialText,
                                         const QString &confirmTitle, const QColor &confirmTint,
                                         std::function<void(const QString &)> onConfirm,
                                         std::function<void()> onCancel)
{
    PopUpTextField field;
    field.placeholder = placeholder;
    field.initialText = initialText;
    field.confirmTitle = confirmTitle;
    field.confirmTint = confirmTint;
    field.onConfirm = [presenter = QPointer<PopUpPresenter>(this), onConfirm = std::move(onConfirm)](const QString &text) {
        const QPointer<PopUpPresenter> owner = presenter;
        const std::function<void(const QString &)> then = onConfirm;
        const QString entered = text;
        if (owner)
            owner->dismiss();
        if (then)
            then(entered);
    };
    field.onCancel = dismissingThen(std::move(onCancel));
    return field;
}
