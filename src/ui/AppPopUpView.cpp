/*
 * Builds a pop-up card from its configuration and hands each click on to the action it was given.
 * The constructor stacks the parts in one column, measures the column's height at a fixed width,
 * and renders the shadow once for that size; painting later only draws the stored image. Buttons
 * and rows go through run(), while the confirm button and the Return key share confirm(). The
 * labels' fonts are also the ones titleName() and messageName() measure with, so the two must
 * change together.
 */
#include "ui/AppPopUpView.h"

#include "ui/AppFont.h"
#include "ui/CardShadow.h"
#include "ui/Layout.h"
#include "ui/Palette.h"
#include "ui/PopUpActionRowButton.h"
#include "ui/PopUpButton.h"
#include "ui/WrappingLabel.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Actions may end this view (a dismissal deletes the card), so each runs from its own copy.
void run(const std::function<void()> &action)
{
    // An empty action is skipped, so a button configured without one can be clicked and does
    // nothing.
    const std::function<void()> copy = action;
    if (copy)
        copy();
}

// Titles and messages carry file and folder names that may be longer than a line: they wrap
// inside a name rather than lose its end at the card's edge.
QLabel *makeLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new WrappingLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    // The label takes no part in selection or link handling, which also holds for rich text
    // messages.
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    // Titles and messages carry folder and file names: never read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

AppPopUpView::AppPopUpView(const AppPopUpConfig &config, QWidget *parent)
    : QWidget(parent)
    , config_(config)
{
    // The widget is larger than its card, and the strip around it holds only the shadow, so
    // whatever lies behind must show through.
    setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(0);
    // The layout's margins cover the shadow room plus the padding: 36 + 14 = 50 at the sides, 26 +
    // 14 = 40 above and 46 + 14 = 60 below.
    column->setContentsMargins(shadowMargins() + QMargins(padding, padding, padding, padding));
    addTitle(column);
    addMessage(column);
    addActionRows(column);
    addBottomButtons(column);
    addTextField(column);

    // 300 for the card and 36 of shadow on either side make 372. The height follows from that
    // width because the labels wrap, so it can be asked for only after every part is in the
    // column.
    const int width = cardWidth + shadowMargins().left() + shadowMargins().right();
    setFixedSize(width, column->totalHeightForWidth(width));
    // cardRect() derives from the widget's size, so the shadow has to be rendered after
    // setFixedSize(). The colour's alpha is int(89.25) = 89.
    shadow_ = CardShadow::render(cardRect().size(), Layout::popUpCornerRadius, QColor(0, 0, 0, int(0.35 * 255)),
                                 shadowRadius, devicePixelRatioF());
}

QMargins AppPopUpView::shadowMargins()
{
    return CardShadow::margins(shadowRadius, shadowOffsetY);
}

QRect AppPopUpView::cardRect() const
{
    return rect().marginsRemoved(shadowMargins());
}

QString AppPopUpView::textValue() const
{
    return field_ ? field_->text() : QString();
}

void AppPopUpView::addTitle(QVBoxLayout *column)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    // Titles quote names (tags, collections, folders): they are shown as written, never as markup.
    QLabel *title = makeLabel(config_.title, AppFont::medium16(), Palette::white, this);
    title->setTextFormat(Qt::PlainText);
    row->addWidget(title, 1, Qt::AlignTop);
    column->addLayout(row);
}

void AppPopUpView::addMessage(QVBoxLayout *column)
{
    QLabel *label = nullptr;
    if (config_.attributedMessage) {
        label = makeLabel(*config_.attributedMessage, AppFont::regular12(), Palette::greyB9, this);
        // makeLabel() sets plain text, so the switch to rich text has to come after it. This is
        // the one label here that reads markup.
        label->setTextFormat(Qt::RichText);
    } else if (config_.message) {
        label = makeLabel(*config_.message, AppFont::regular12(), Palette::greyB9, this);
    }
    // Without a message the column gets no spacing either, so the next part does not sit below an
    // empty gap.
    if (!label)
        return;
    label->setObjectName(QStringLiteral("message"));
    column->addSpacing(6);
    column->addWidget(label);
}

void AppPopUpView::addActionRows(QVBoxLayout *column)
{
    if (config_.actionRows.isEmpty())
        return;
    column->addSpacing(18);
    for (qsizetype i = 0; i < config_.actionRows.size(); ++i) {
        const PopUpActionRow &row = config_.actionRows.at(i);
        // The 18 pixels above belong to the first row; the 14 go between rows only.
        if (i > 0)
            column->addSpacing(14);
        auto *button = new PopUpActionRowButton(row.title, row.systemImage, row.tint.value_or(Palette::greyB9), this);
        // The action is captured by value, so the connection does not depend on the loop's
        // reference into config_.
        connect(button, &QAbstractButton::clicked, this, [action = row.action] { run(action); });
        column->addWidget(button, 0, Qt::AlignLeft);
    }
}

void AppPopUpView::addBottomButtons(QVBoxLayout *column)
{
    if (config_.bottomButtons.isEmpty())
        return;
    column->addSpacing(20);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (const PopUpBottomButton &entry : config_.bottomButtons) {
        auto *button = new PopUpButton(entry.title, entry.tint, this);
        connect(button, &QAbstractButton::clicked, this, [action = entry.action] { run(action); });
        // Equal stretch shares the row's width evenly between the buttons as far as their minimum
        // sizes allow.
        row->addWidget(button, 1);
    }
    column->addLayout(row);
}

void AppPopUpView::addTextField(QVBoxLayout *column)
{
    if (!config_.textField)
        return;
    const PopUpTextField &entry = *config_.textField;
    column->addSpacing(14);
    // field_ stays null when the configuration has no text field; textValue() and showEvent() rely
    // on that to tell the two cases apart.
    field_ = new QLineEdit(entry.initialText, this);
    field_->setPlaceholderText(entry.placeholder);
    field_->setFont(AppFont::regular13());
    field_->setFixedHeight(32);
    field_->setFrame(false);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: none; border-radius: 5px;"
                                         " padding: 0px 10px; }")
                              .arg(Palette::grey2A.name(), Palette::white.name()));
    connect(field_, &QLineEdit::returnPressed, this, &AppPopUpView::confirm);
    column->addWidget(field_);

    column->addSpacing(12);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *cancel = new PopUpButton(QStringLiteral("Cancel"), Palette::white, this);
    connect(cancel, &QAbstractButton::clicked, this, [action = entry.onCancel] { run(action); });
    auto *confirmButton = new PopUpButton(entry.confirmTitle, entry.confirmTint, this);
    connect(confirmButton, &QAbstractButton::clicked, this, &AppPopUpView::confirm);
    row->addWidget(cancel, 1);
    row->addWidget(confirmButton, 1);
    column->addLayout(row);
}

void AppPopUpView::confirm()
{
    // confirm() is public, so it can be called on a card without a text field; it then does
    // nothing.
    if (!config_.textField)
        return;
    // "  Jazz " is handed on as "Jazz", while a text of spaces yields nothing and the handler is
    // not called.
    const std::optional<QString> text = PopUpTextField::confirmedText(textValue());
    if (!text)
        return;
    // The handler may delete this card and config_ with it. The copy and the local text both
    // outlive that, and no member may be touched after the call.
    const std::function<void(const QString &)> onConfirm = config_.textField->onConfirm;
    if (onConfirm)
        onConfirm(*text);
}

QString AppPopUpView::titleName(const QString &name)
{
    // One line of the card is 300 - 2 × 14 = 272 pixels wide. A longer name keeps its beginning
    // and its end around the ellipsis.
    return QFontMetrics(AppFont::medium16()).elidedText(name, Qt::ElideMiddle, cardWidth - 2 * padding);
}

QString AppPopUpView::messageName(const QString &name)
{
    return QFontMetrics(AppFont::regular12()).elidedText(name, Qt::ElideMiddle, cardWidth - 2 * padding);
}

void AppPopUpView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Typing goes straight into the field: focus is handed to it on the next turn of the loop.
    if (field_ && !focusRequested_) {
        // Focus is requested on the first show only, so hiding the card and showing it again does
        // not move the focus.
        focusRequested_ = true;
        // With the field as the timer's context, the call is dropped if the card is deleted before
        // the loop turns.
        QTimer::singleShot(0, field_, [field = QPointer<QLineEdit>(field_)] {
            if (field)
                field->setFocus(Qt::PopupFocusReason);
        });
    }
}

void AppPopUpView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    CardShadow::paintCard(painter, cardRect(), shadow_, shadowRadius, shadowOffsetY, Layout::popUpCornerRadius,
                          Palette::grey22);
}
