/*
 * Draws the small controls of the settings screen and turns clicks on them into callbacks or
 * button signals. The widgets hold only what they show: a pill or a swatch reports the choice
 * through its std::function and changes its look when the owner calls setPill or setSelected.
 * Pills and key caps share one background and font, so they look alike in a column. Sizes are
 * worked out from font metrics both in the size hints and while painting, so those calculations
 * have to agree.
 */
#include "app/SettingsWidgets.h"

#include "ui/AppFont.h"
#include "ui/Icon.h"
#include "ui/Palette.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kPillTextPadding = 5;
constexpr int kKeyCapGap = 3;
constexpr int kKeyCapSymbol = 9;
constexpr int kIconTextGap = 8;

const QFont &pillFont()
{
    return AppFont::regular11();
}

} // namespace

// Uses a painter of its own that ends on return. Callers must open theirs afterwards, since a
// widget can have only one active painter at a time.
void PillBackground::paint(QWidget *widget)
{
    QPainter painter(widget);
    painter.fillRect(widget->rect(), Palette::grey2A);
}

// ---- SettingsPill ------------------------------------------------------------------------------

SettingsPill::SettingsPill(std::function<void(int)> choose, QWidget *parent)
    : QAbstractButton(parent)
    , choose_(std::move(choose))
    , menu_(new QMenu(this))
{
    setFixedSize(PillBackground::width, PillBackground::height);
    setFont(pillFont());
    setCursor(Qt::PointingHandCursor);
    // Clicking a pill leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, &SettingsPill::openMenu);
}

// Can be reached while a menu item is still emitting triggered: the choice writes a setting, whose
// signal refreshes the pills. Clearing the menu here would delete that very action, so it is only
// marked stale.
void SettingsPill::setPill(const SettingsRows::Pill &pill)
{
    pill_ = pill;
    setText(pill.text);
    menuStale_ = true;
    update();
}

// Returns the same QMenu each time, with its items rebuilt only if setPill has run since the last
// call or none were built yet.
QMenu *SettingsPill::menu()
{
    if (!menuStale_)
        return menu_;
    menuStale_ = false;
    menu_->clear();
    for (const SettingsRows::PillItem &item : std::as_const(pill_.items)) {
        QAction *action = item.checked ? menu_->addAction(Icon::icon(QStringLiteral("checkmark"), Palette::white), item.text)
                                       : menu_->addAction(item.text);
        // The value is copied into the lambda, so the action does not depend on pill_.items, which
        // setPill may replace while the menu exists.
        connect(action, &QAction::triggered, this, [this, value = item.value] { choose_(value); });
    }
    return menu_;
}

void SettingsPill::openMenu()
{
    // Opens at the pill's lower left corner. popup returns at once, and the choice arrives later
    // through the action's signal.
    menu()->popup(mapToGlobal(QPoint(0, height())));
}

void SettingsPill::paintEvent(QPaintEvent *)
{
    PillBackground::paint(this);
    QPainter painter(this);
    if (isDown())
        painter.setOpacity(0.7);
    painter.setFont(font());
    painter.setPen(pill_.color);
    // Leaves 48 - 2 × 5 = 38 px for the text; anything wider is elided at its end.
    const QRect inner = rect().adjusted(kPillTextPadding, 0, -kPillTextPadding, 0);
    painter.drawText(inner, Qt::AlignCenter, fontMetrics().elidedText(pill_.text, Qt::ElideRight, inner.width()));
}

// ---- KeyCap ------------------------------------------------------------------------------------

KeyCap::KeyCap(QList<SettingsRows::KeyCapPart> parts, QWidget *parent)
    : QWidget(parent)
    , parts_(std::move(parts))
{
    setFixedSize(PillBackground::width, PillBackground::height);
    setFont(pillFont());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void KeyCap::paintEvent(QPaintEvent *)
{
    PillBackground::paint(this);
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(Palette::greyB9);
    const QFontMetrics metrics = fontMetrics();
    const auto partWidth = [&](const SettingsRows::KeyCapPart &part) {
        // A part with a symbol counts as 9 px even if it also has a text; the drawing loop makes
        // the same choice.
        return part.symbol.isEmpty() ? metrics.horizontalAdvance(part.text) : kKeyCapSymbol;
    };
    // There is one gap fewer than parts. A symbol and an 8 px text give 3 + 9 + 8 = 20, so drawing
    // starts at (48 - 20) / 2 = 14 and the text follows at 14 + 9 + 3 = 26.
    int total = kKeyCapGap * int(parts_.size() - 1);
    for (const auto &part : parts_)
        total += partWidth(part);
    int x = (width() - total) / 2;
    for (const auto &part : parts_) {
        const int w = partWidth(part);
        if (part.symbol.isEmpty()) {
            painter.drawText(QRect(x, 0, w, height()), Qt::AlignCenter, part.text);
        } else {
            const QSize size(kKeyCapSymbol, kKeyCapSymbol);
            painter.drawPixmap(QPoint(x, (height() - kKeyCapSymbol) / 2),
                               Icon::pixmap(part.symbol, size, Palette::greyB9, devicePixelRatioF()));
        }
        x += w + kKeyCapGap;
    }
}

// ---- SettingsLabel -----------------------------------------------------------------------------

SettingsLabel::SettingsLabel(QString text, QWidget *parent)
    : QWidget(parent)
    , text_(std::move(text))
{
    setFont(AppFont::regular13());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize SettingsLabel::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()};
}

QSize SettingsLabel::minimumSizeHint() const
{
    // A minimum width of 0 lets the layout squeeze the label below its text width, which
    // paintEvent then handles by shrinking and eliding.
    return {0, fontMetrics().height()};
}

void SettingsLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QFont font = this->font();
    const int natural = fontMetrics().horizontalAdvance(text_);
    // A 200 px text in 190 px is scaled by 0.95. In 150 px the ratio of 0.75 is raised to 0.9,
    // leaving about 180 px of text to be elided. The test also keeps the divisor above zero.
    if (natural > width()) {
        // Shrinks as far as 0.9 of its size before the end gives way.
        const double scale = std::max(0.9, double(width()) / natural);
        font = AppFont::resized(font, AppFont::size(font) * scale);
    }
    painter.setFont(font);
    painter.setPen(Palette::greyB9);
    // Measures with the font actually drawn; the widget's own fontMetrics would still describe the
    // unscaled one.
    const QString shown = QFontMetrics(font).elidedText(text_, Qt::ElideRight, width());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

// ---- SwatchRow ---------------------------------------------------------------------------------

SwatchRow::SwatchRow(QList<QColor> colors, std::function<void(int)> select, QWidget *parent)
    : QWidget(parent)
    , colors_(std::move(colors))
    , select_(std::move(select))
{
    setFixedHeight(40);
    setMaximumWidth(int(SettingsRows::swatchRowMaxWidth));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    for (int i = 0; i < colors_.size(); ++i) {
        // selected_ starts at 0, so the first swatch has its full ring from the beginning and
        // setSelected(0) may return early.
        auto *ring = new AnimatedValue(i == selected_ ? selectedRingWidth : 0.0, Motion::standard(), this);
        connect(ring, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
        rings_.append(ring);
    }
}

double SwatchRow::ringWidth(int index) const
{
    // An index outside the row gives 0 rather than reading past the list.
    return index >= 0 && index < rings_.size() ? rings_[index]->toDouble() : 0.0;
}

QSize SwatchRow::sizeHint() const
{
    return {int(SettingsRows::swatchRowMaxWidth), 40};
}

// An index that matches no swatch is accepted and takes the ring off all of them.
void SwatchRow::setSelected(int index)
{
    if (index == selected_)
        return;
    selected_ = index;
    // The ring moves: it thins away from the old swatch as it grows on the new one. Off screen
    // it is simply in place.
    for (int i = 0; i < rings_.size(); ++i) {
        const double width = i == index ? selectedRingWidth : 0.0;
        if (isVisible())
            rings_[i]->animateTo(width);
        else
            rings_[i]->jumpTo(width);
    }
    update();
}

QRectF SwatchRow::swatchRect(int index) const
{
    const double d = SettingsRows::swatchDiameter;
    const double spacing = SettingsRows::swatchSpacing(width(), int(colors_.size()));
    // With a spacing of 20, swatch 2 starts at 16 + 2 × (24 + 20) = 104. Painting and hit testing
    // both use this rectangle, so they cannot drift apart.
    const double x = SettingsRows::swatchRowPadding + index * (d + spacing);
    return {x, (height() - d) / 2.0, d, d};
}

void SwatchRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < colors_.size(); ++i) {
        const QRectF circle = swatchRect(i);
        QPainterPath path;
        path.addEllipse(circle);
        painter.fillPath(path, colors_[i]);
        // The stroke is centred on the circle's edge, so a ring of 4 reaches 2 px inwards and 2 px
        // outwards. Width 0 has to be skipped because QPen would draw it as a one-pixel line.
        if (const double width = ringWidth(i); width > 0) {
            QPen ring(Palette::white, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
            ring.setMiterLimit(10);
            painter.strokePath(path, ring);
        }
    }
}

// Reports the swatch under the release point but leaves the ring alone; that moves when the owner
// calls setSelected.
void SwatchRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    for (int i = 0; i < colors_.size(); ++i) {
        const QRectF circle = swatchRect(i);
        const QPointF d = event->position() - circle.center();
        // Compares squared distances, which avoids a root: the radius is 12, so the limit is 24 ×
        // 24 / 4 = 144. An offset of (8, 8) gives 128 and hits, (9, 8) gives 145 and misses.
        if (d.x() * d.x() + d.y() * d.y() <= circle.width() * circle.width() / 4) {
            select_(i);
            return;
        }
    }
}

// ---- SettingsLinkButton ----------------------------------------------------------------------------

SettingsLinkButton::SettingsLinkButton(QString icon, QSize iconSize, const QString &text, const QFont &font, QWidget *parent)
    : QAbstractButton(parent)
    , icon_(std::move(icon))
    , iconSize_(iconSize)
    , color_(Palette::greyB9)
{
    setText(text);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SettingsLinkButton::setColor(const QColor &color)
{
    // The settings screen sets the colour on every refresh, so an unchanged one should not cause a
    // repaint.
    if (color == color_)
        return;
    color_ = color;
    update();
}

void SettingsLinkButton::setUnderlined(bool underlined)
{
    QFont f = font();
    f.setUnderline(underlined);
    setFont(f);
    updateGeometry();
}

// With a 15 px icon and 60 px of text the width is 15 + 8 + 60 + 1 = 84; without an icon it is 61.
// paintEvent repeats the icon offset, so change both together.
QSize SettingsLinkButton::sizeHint() const
{
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int iconWidth = icon_.isEmpty() ? 0 : iconSize_.width() + kIconTextGap;
    return {iconWidth + textWidth + 1, std::max(iconSize_.height(), fontMetrics().height())};
}

void SettingsLinkButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (isDown())
        painter.setOpacity(0.7);
    int x = 0;
    if (!icon_.isEmpty()) {
        painter.drawPixmap(QPoint(0, (height() - iconSize_.height()) / 2),
                           Icon::pixmap(icon_, iconSize_, color_, devicePixelRatioF()));
        x = iconSize_.width() + kIconTextGap;
    }
    painter.setFont(font());
    painter.setPen(color_);
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}
