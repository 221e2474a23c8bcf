/*
 * Implements the self-drawn buttons and header of the editor cards. A button's setters record the
 * wanted state and pass it as a target to values made by its ChangeMotion; painting reads the
 * current values, so a repaint during a change shows an in-between look. The header has no motion
 * and repaints directly when its subtitle changes. The buttons refuse keyboard focus, so clicking
 * one does not take it from a text field.
 */
#include "editors/EditorControls.h"

#include "editors/ChangeMotion.h"
#include "settings/UserSettings.h"
#include "ui/AppFont.h"
#include "ui/Icon.h"
#include "ui/Palette.h"

#include <QEvent>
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
    , motion_(new ChangeMotion(this))
    , shownColor_(motion_->follow(color_))
{
    // The initialisers depend on the order of the members: color_ and motion_ must be declared
    // before shownColor_, which is made from both.
    setText(title);
    setFont(font);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// While the button is disabled the new colour is stored but not shown; the target stays the
// disabled colour until the button is enabled.
void TextButton::setColor(const QColor &color)
{
    color_ = color;
    followState();
}

void TextButton::setDisabledColor(const QColor &color)
{
    disabledColor_ = color;
    followState();
}

QColor TextButton::shownColor() const
{
    return shownColor_->value().value<QColor>();
}

void TextButton::followState()
{
    motion_->set(shownColor_, isEnabled() ? color_ : disabledColor_);
}

void TextButton::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    // Qt also sends this event when a parent is enabled or disabled, so the colour follows that
    // too.
    if (event->type() == QEvent::EnabledChange)
        followState();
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
    painter.setPen(shownColor());
    // A pressed button is drawn fainter at once, outside the change motion.
    if (isDown())
        painter.setOpacity(0.7);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

// ---- KeyModeButton ----------------------------------------------------------------------------

KeyModeButton::KeyModeButton(UserSettings &settings, const QString &title, QWidget *parent)
    : QAbstractButton(parent)
    , settings_(settings)
    , motion_(new ChangeMotion(this))
    , highlight_(motion_->follow(0.0))
    , outline_(motion_->follow(0.0))
    , opacity_(motion_->follow(1.0))
{
    setText(title);
    setFocusPolicy(Qt::NoFocus);
    // The layout ignores the hinted width, so the stretch factors alone decide how wide the button
    // gets.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(controlHeight);
    // The theme colour is read anew at each paint, so a repaint is enough to pick up another
    // theme.
    connect(&settings_, &UserSettings::selectedThemeChanged, this, qOverload<>(&QWidget::update));
}

void KeyModeButton::setLook(KeyFace::Look look)
{
    // Setting the same look again leaves a running motion alone.
    if (look_.highlighted == look.highlighted && look_.outlined == look.outlined)
        return;
    // The stored look changes at once, while shownBlend may still be on its way to it.
    look_ = look;
    const KeyFace::Blend target = KeyFace::blendOf(look);
    motion_->set(highlight_, target.highlight);
    motion_->set(outline_, target.outline);
}

void KeyModeButton::setOpacity(double opacity)
{
    motion_->set(opacity_, opacity);
}

KeyFace::Blend KeyModeButton::shownBlend() const
{
    return {highlight_->toDouble(), outline_->toDouble()};
}

double KeyModeButton::shownOpacity() const
{
    return opacity_->toDouble();
}

QSize KeyModeButton::sizeHint() const
{
    return {60, controlHeight};
}

void KeyModeButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(shownOpacity());
    KeyFace::paintBlend(painter, QRectF(rect()), text(), AppFont::regular11(), shownBlend(), Palette::greyB9,
                        Palette::themeColor(settings_));
}

// The row widget becomes the parent of both buttons and of the middle control, so deleting it
// deletes them. The returned struct holds plain pointers and owns nothing.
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
    // Equal stretch for the two buttons and none for the middle control: in a row 200 wide with a
    // middle of 40 and two gaps of 4, each button gets (200 - 40 - 8) / 2 = 76.
    layout->addWidget(minor, 1);
    return {row, major, minor};
}

// ---- IconTextButton ---------------------------------------------------------------------------

IconTextButton::IconTextButton(const QString &iconName, const QString &title, QWidget *parent)
    : QAbstractButton(parent)
    , iconName_(iconName)
    , color_(Palette::greyB9)
    , motion_(new ChangeMotion(this))
    , shownColor_(motion_->follow(color_))
    , opacity_(motion_->follow(1.0))
{
    setText(title);
    setFont(AppFont::regular12());
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(controlHeight);
}

// There is no separate disabled colour here, so the colour set is the target whether or not the
// button is enabled.
void IconTextButton::setColor(const QColor &color)
{
    color_ = color;
    motion_->set(shownColor_, color);
}

void IconTextButton::setOpacity(double opacity)
{
    motion_->set(opacity_, opacity);
}

QColor IconTextButton::shownColor() const
{
    return shownColor_->value().value<QColor>();
}

double IconTextButton::shownOpacity() const
{
    return opacity_->toDouble();
}

QSize IconTextButton::sizeHint() const
{
    // The gap counts only when there is a title: a title 40 wide gives 15 + 6 + 40 + 4 = 65, an
    // icon alone 19.
    int width = iconSide;
    if (!text().isEmpty())
        width += iconGap + QFontMetrics(font()).horizontalAdvance(text());
    return {width + 4, controlHeight};
}

void IconTextButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const double opacity = shownOpacity();
    // Pressing scales the current opacity instead of replacing it, so a button at 0.5 drops to
    // 0.35 and still looks dimmed.
    painter.setOpacity(isDown() ? opacity * 0.7 : opacity);
    const QColor color = shownColor();
    const QFontMetrics metrics(font());
    const int textWidth = text().isEmpty() ? 0 : iconGap + metrics.horizontalAdvance(text());
    // Icon, gap and title are centred as one group: at width 101 with a title 40 wide, left is
    // (101 - 15 - 46) / 2 = 20.
    const int left = (width() - iconSide - textWidth) / 2;
    const QRect iconRect(left, (height() - iconSide) / 2, iconSide, iconSide);
    painter.drawPixmap(iconRect, Icon::pixmap(iconName_, iconRect.size(), color, devicePixelRatioF()));
    if (!text().isEmpty()) {
        painter.setFont(font());
        painter.setPen(color);
        // QRect::right() is the last column inside the rectangle, hence the + 1: an icon at 20
        // ends at 34 and the title starts at 41. The rectangle reaches past the button's edge,
        // which does no harm to left-aligned text.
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
    // An unchanged subtitle causes no repaint.
    if (subtitle_ == subtitle)
        return;
    subtitle_ = subtitle;
    update();
}

QSize EditorHeader::sizeHint() const
{
    const QFontMetrics title(AppFont::medium14());
    const QFontMetrics subtitle(AppFont::regular11());
    // The 1 between the lines must match the offset of the subtitle in paintEvent, or its bottom
    // would be cut off. The width is a mere preference, as the header expands.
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
    // Cutting in the middle keeps both the start and the end of a long subtitle readable, whereas
    // the title loses its end.
    painter.drawText(QRect(0, titleMetrics.height() + 1, width(), subtitleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     subtitleMetrics.elidedText(subtitle_, Qt::ElideMiddle, width()));
}
