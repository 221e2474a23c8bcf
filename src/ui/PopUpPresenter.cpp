/*
 * Runs a queue of pop-ups behind a single slot for the one on screen. A new configuration fills
 * the empty slot or joins the queue; a dismissal empties the slot, runs its work if it has some,
 * then lets the first waiting entry in. Changes of the slot go through one method that counts and
 * signals them. The hold counter keeps the queue still while work runs, and the builders wrap
 * callbacks so that the dismissal comes before the work.
 */
#include "ui/PopUpPresenter.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace {

bool isNotice(const AppPopUpConfig &config)
{
    // No button at all also counts as a notice. Pop-ups that offer a choice or take input fail
    // this test, so they are queued even when they look alike.
    return config.bottomButtons.size() <= 1 && config.actionRows.isEmpty() && !config.textField;
}

} // namespace

PopUpPresenter::PopUpPresenter(QObject *parent)
    : QObject(parent)
{
}

PopUpPresenter &PopUpPresenter::shared()
{
    // Made on first use and not deleted here, so no destructor runs for it during static
    // destruction at exit.
    static PopUpPresenter *presenter = new PopUpPresenter;
    return *presenter;
}

bool PopUpPresenter::sameNotice(const AppPopUpConfig &a, const AppPopUpConfig &b)
{
    if (!isNotice(a) || !isNotice(b))
        return false;
    if (a.title != b.title || a.message != b.message || a.attributedMessage != b.attributedMessage)
        return false;
    if (a.bottomButtons.size() != b.bottomButtons.size())
        return false;
    // Both lists have the same size, at most 1, so the first title settles it. Callbacks are not
    // compared: when a notice is dropped as a duplicate, its button's work is dropped with it.
    return a.bottomButtons.isEmpty() || a.bottomButtons.first().title == b.bottomButtons.first().title;
}

bool PopUpPresenter::alreadyThere(const AppPopUpConfig &config) const
{
    if (config_ && sameNotice(*config_, config))
        return true;
    return std::any_of(waiting_.cbegin(), waiting_.cend(),
                       [&config](const AppPopUpConfig &waiting) { return sameNotice(waiting, config); });
}

void PopUpPresenter::setConfig(std::optional<AppPopUpConfig> config)
{
    if (!config) {
        dismiss();
        return;
    }
    if (alreadyThere(*config))
        return;
    // Nothing on screen with pop-ups waiting only while a dismissal's work runs: what that
    // work shows is its reply and comes first.
    if (config_) {
        waiting_.append(std::move(*config));
        return;
    }
    show(std::move(config));
}

void PopUpPresenter::show(std::optional<AppPopUpConfig> config)
{
    // Slot and count change before the signal, so a slot connected to it reads the new state. The
    // assignment also destroys the old configuration and the closures in it.
    config_ = std::move(config);
    ++generation_;
    emit configChanged();
}

void PopUpPresenter::showNext()
{
    // The slot may have been filled again by the work or by a listener, or an outer dismissal may
    // still be running its work; the queue then waits.
    if (config_ || holding_ || waiting_.isEmpty())
        return;
    show(waiting_.takeFirst());
}

void PopUpPresenter::dismiss()
{
    if (config_)
        show(std::nullopt);
    showNext();
}

void PopUpPresenter::dismiss(const std::function<void()> &then)
{
    // The work may delete this presenter, so the pointer is checked before members are touched
    // again.
    const QPointer<PopUpPresenter> self(this);
    // Raised before the slot empties, because listeners of the change signal can call back in. It
    // is a count, not a flag, since the work may itself dismiss with work: it then goes 1, 2, 1,
    // 0, and the queue moves on only at 0.
    ++holding_;
    if (config_)
        show(std::nullopt);
    if (then)
        then();
    if (!self)
        return;
    --holding_;
    showNext();
}

std::function<void()> PopUpPresenter::dismissingThen(std::function<void()> work)
{
    // Dismissing destroys the configuration that holds this closure, so everything it needs
    // is copied onto the stack first and nothing captured is touched afterwards.
    return [presenter = QPointer<PopUpPresenter>(this), work = std::move(work)] {
        const QPointer<PopUpPresenter> owner = presenter;
        const std::function<void()> then = work;
        if (owner)
            owner->dismiss(then);
        else if (then)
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
        // The reference may point at text that goes away with the pop-up, so it is copied before
        // the dismissal.
        const QString entered = text;
        // An empty callback stays an empty function, which dismiss skips; wrapped in a lambda it
        // would pass that check and throw when called.
        const std::function<void()> work = then ? std::function<void()>([then, entered] { then(entered); })
                                                : std::function<void()>();
        if (owner)
            owner->dismiss(work);
        else if (work)
            work();
    };
    field.onCancel = dismissingThen(std::move(onCancel));
    return field;
}
