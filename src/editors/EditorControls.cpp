#include "editors/EditorControls.h"

#include "settings/UserSettings.h"
#include "ui/AppFont.h"
#include "ui/Icon.h"
#include "ui/Palette.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {

constexpr int controlHeight = 25;
constexpr int iconSide = 15;
constexpr int iconGap = 6;

} // namespace

// ---- TextButton -------------------------------------------------------------------------------

TextButton::TextButton(const QString &title, const QFont &font, QWidget *parent)
    : QAbstractButton(parent)
    , color_(Palette::greyB9)
    , disabledColor_(Palette::grey6A)
{
    setText(title);
    setFont(font);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TextButton::setColor(const QColor &color)
{
    if (color_ == color)
        return;
    color_ = color;
    update();
}

void TextButton::setDisabledColor(const QColor &color)
{
    disabledColor_ = color;
    update();
}

QSize TextButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2, metrics.height() + 2};
}

void TextButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(isEnabled() ? color_ : disabledColor_);
    if (isDown())
        painter.setOpacity(0.7);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

// ---- KeyModeButton ----------------------------------------------------------------------------

KeyModeButton::KeyModeButton(UserSettings &settings, const QString &title, QWidget *parent)
    : QAbstractButton(parent)
    , settings_(settings)
{
    setText(title);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(controlHeight);
    connect(&settings_, &UserSettings::selectedThemeChanged, this, qOverload<>(&QWidget::update));
}

void KeyModeButton::setLook(KeyFace::Look look)
{
    if (look_.highlighted == look.highlighted && look_.outlined == look.outlined)
        return;
    look_ = look;
    update();
}

void KeyModeButton::setOpacity(double opacity)
{
    if (opacity_ == opacity)
        return;
    opacity_ = opacity;
    update();
}

QSize KeyModeButton::sizeHint() const
{
    return {60, controlHeight};
}

void KeyModeButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(opacity_);
    KeyFace::paint(painter, QRectF(rect()), text(), AppFont::regular11(), look_, Palette::greyB9,
                   Palette::themeColor(settings_));
}

KeyModeRow KeyModeRow::make(UserSettings &settings, QWidget *parent, QWidget *middle)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(KeyFace::keyGap);
    auto *major = new KeyModeButton(settings, QStringLiteral("Major"), row);
    auto *minor = new KeyModeButton(settings, QStringLiteral("Minor"), row);
    layout->addWidget(major, 1);
    if (middle) {
        middle->setParent(row);
        layout->addWidget(middle);
    }
    layout->addWidget(minor, 1);
    return {row, major, minor};
}

// ---- IconTextButton ---------------------------------------------------------------------------

IconTextButton::IconTextButton(const QString &iconName, const QString &title, QWidget *parent)
    : QAbstractButton(parent)
    , iconName_(iconName)
    , color_(Palette::greyB9)
{
    setText(title);
    setFont(AppFont::regular12());
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(controlHeight);
}

void IconTextButton::setColor(const QColor &color)
{
    if (color_ == color)
        return;
    color_ = color;
    update();
}

void IconTextButton::setOpacity(double opacity)
{
    if (opacity_ == opacity)
        return;
    opacity_ = opacity;
    update();
}

QSize IconTextButton::sizeHint() const
{
    int width = iconSide;
    if (!text().isEmpty())
        width += iconGap + QFontMetrics(font()).horizontalAdvance(text());
    return {width + 4, controlHeight};
}

void IconTextButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(isDown() ? opacity_ * 0.7 : opacity_);
    const QFontMetrics metrics(font());
    const int textWidth = text().isEmpty() ? 0 : iconGap + metrics.horizontalAdvance(text());
    const int left = (width() - iconSide - textWidth) / 2;
    const QRect iconRect(left, (height() - iconSide) / 2, iconSide, iconSide);
    painter.drawPixmap(iconRect, Icon::pixmap(iconName_, iconRect.size(), color_, devicePixelRatioF()));
    if (!text().isEmpty()) {
        painter.setFont(font());
        painter.setPen(color_);
        painter.drawText(QRect(iconRect.right() + 1 + iconGap, 0, width(), height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
}

// ---- EditorHeader -----------------------------------------------------------------------------

EditorHeader::EditorHeader(const QString &title, QWidget *parent)
    : QWidget(parent)
    , title_(title)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void EditorHeader::setSubtitle(const QString &subtitle)
{
    if (subtitle_ == subtitle)
        return;
    subtitle_ = subtitle;
    update();
}

QSize EditorHeader::sizeHint() const
{
    const QFontMetrics title(AppFont::medium14());
    const QFontMetrics subtitle(AppFont::regular11());
    return {200, title.height() + 1 + subtitle.height()};
}

void EditorHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QFontMetrics titleMetrics(AppFont::medium14());
    const QFontMetrics subtitleMetrics(AppFont::regular11());
    painter.setFont(AppFont::medium14());
    painter.setPen(Palette::white);
    painter.drawText(QRect(0, 0, width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     titleMetrics.elidedText(title_, Qt::ElideRight, width()));
    painter.setFont(AppFont::regular11());
    painter.setPen(Palette::greyA9);
    painter.drawText(QRect(0, titleMetrics.height() + 1, width(), subtitleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     subtitleMetrics.elidedText(subtitle_, Qt::ElideMiddle, width()));
}
