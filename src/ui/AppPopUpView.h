#pragma once

#include "ui/AppPopUpConfig.h"

#include <QImage>
#include <QWidget>

class QLineEdit;
class QVBoxLayout;

// Draws one pop-up card: title, message, action rows, bottom buttons and text field, each
// part only when the configuration has it. It dismisses nothing by itself: every button and
// row runs exactly the action it was given. The widget is the card plus room for its shadow
// (shadowMargins()); cardRect() is the card itself.
class AppPopUpView : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = 300;
    static constexpr int padding = 14;
    static constexpr double shadowRadius = 24.0;
    static constexpr int shadowOffsetY = 10;

    explicit AppPopUpView(const AppPopUpConfig &config, QWidget *parent = nullptr);

    const AppPopUpConfig &config() const { return config_; }
    static QMargins shadowMargins();
    QRect cardRect() const;

    // The text field's text (its initial text until the user types); empty without a field.
    QString textValue() const;
    QLineEdit *textField() const { return field_; }

    // The confirm step of the text field: the trimmed text goes to onConfirm unless it is empty.
    void confirm();
    // A name quoted in a card's title or message, cut in the middle to one line of the card in
    // that part's font: however long the name, the card stays about as tall as with a short one.
    static QString titleName(const QString &name);
    static QString messageName(const QString &name);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void addTitle(QVBoxLayout *column);
    void addMessage(QVBoxLayout *column);
    void addActionRows(QVBoxLayout *column);
    void addBottomButtons(QVBoxLayout *column);
    void addTextField(QVBoxLayout *column);

    AppPopUpConfig config_;
    QLineEdit *field_ = nullptr;
    bool focusRequested_ = false;
    QImage shadow_;
};
