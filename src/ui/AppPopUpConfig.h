#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

// A button of a pop-up's bottom row; its title is drawn in its tint.
struct PopUpBottomButton {
    QUuid id = QUuid::createUuid();
    QString title;
    QColor tint;
    std::function<void()> action;
};

// A full-width row below a pop-up's message: an icon and a title.
struct PopUpActionRow {
    QUuid id = QUuid::createUuid();
    QString title;
    // An icon name (see Icon).
    QString systemImage;
    // The row is drawn in Palette::greyB9 when it has no tint.
    std::optional<QColor> tint;
    std::function<void()> action;
};

// A one-line text entry of a pop-up, with a "Cancel" and a confirm button.
struct PopUpTextField {
    QString placeholder;
    QString initialText;
    QString confirmTitle;
    QColor confirmTint;
    std::function<void(const QString &)> onConfirm;
    std::function<void()> onCancel;

    // What a confirm hands on: the text without surrounding whitespace and line breaks, or
    // nothing when that leaves it empty (the pop-up then stays as it is).
    static std::optional<QString> confirmedText(const QString &text)
    {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty())
            return std::nullopt;
        return trimmed;
    }
};

// One pop-up: a title and whichever of the other parts are wanted.
struct AppPopUpConfig {
    QString title;
    std::optional<QString> message;
    // Rich text (Qt's HTML subset) drawn over the message's font and colour; takes precedence
    // over message.
    std::optional<QString> attributedMessage;
    QList<PopUpActionRow> actionRows;
    QList<PopUpBottomButton> bottomButtons;
    std::optional<PopUpTextField> textField;
};
