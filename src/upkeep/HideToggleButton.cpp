/*
 * Draws a small square mark from a set of flags and turns a left click into a call of the given
 * action. The flag setters go through refresh, which rebuilds the tooltip and schedules a repaint;
 * the paint event then passes the flags to the static paintMark, which works without a widget. A
 * click changes no flag by itself.
 */
#include "upkeep/HideToggleButton.h"

#include "ui/AppFont.h"
#include "ui/Icon.h"
#include "ui/Palette.h"
#include "settings/UserSettings.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal cornerRadius = 3;
constexpr int arrowSize = 8;

} // namespace

HideToggleButton::HideToggleButton(UserSettings &settings, std::function<void()> action, QWidget *parent)
    : QWidget(parent)
    , settings_(settings)
    , action_(std::move(action))
{
    setFixedSize(side, side);
    setCursor(Qt::ArrowCursor);
    // The theme colour is read anew at each paint, so a repaint is all a theme change needs.
    connect(&settings_, &UserSettings::selectedThemeChanged, this, qOverload<>(&QWidget::update));
    refresh();
}

void HideToggleButton::setMarked(bool marked)
{
    isMarked_ = marked;
    refresh();
}

void HideToggleButton::setSkipMarked(bool marked)
{
    isSkipMarked_ = marked;
    refresh();
}

void HideToggleButton::setAutoSkip(bool autoSkip)
{
    isAutoSkip_ = autoSkip;
    refresh();
}

void HideToggleButton::setUnmarkedTint(std::optional<QColor> tint)
{
    unmarkedTint_ = tint;
    // The tint does not enter the tooltip, so a repaint is enough here.
    update();
}

void HideToggleButton::refresh()
{
    setToolTip(helpText());
    update();
}

QString HideToggleButton::helpText() const
{
    return helpText(isMarked_, isSkipMarked_, isAutoSkip_);
}

QString HideToggleButton::helpText(bool marked, bool skipMarked, bool autoSkip)
{
    // The order decides when several flags are set: hidden wins, then the automatic skip, then the
    // skip mark. The automatic skip shows only in this text; colours and glyph come from the other
    // two flags.
    if (marked)
        return QStringLiteral("Will be hidden - press H to apply");
    if (autoSkip)
        return QStringLiteral("Skipped by \"Skip nested subfolders\" - its contents show in its place (Alt-click to override)");
    if (skipMarked)
        return QStringLiteral("Folder will be skipped - its contents show in its place (Alt-click to undo)");
    return QStringLiteral("Mark as hidden");
}

QColor HideToggleButton::fillColor() const
{
    return fillColor(isMarked_, isSkipMarked_, Palette::themeColor(settings_));
}

QColor HideToggleButton::fillColor(bool marked, bool skipMarked, const QColor &themeColor)
{
    if (marked)
        return themeColor;
    return skipMarked ? Palette::orange : Palette::grey37;
}

QColor HideToggleButton::glyphColor() const
{
    return glyphColor(isMarked_, isSkipMarked_);
}

QColor HideToggleButton::glyphColor(bool marked, bool skipMarked)
{
    return marked || skipMarked ? Palette::grey11 : Palette::greyA9;
}

void HideToggleButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintMark(painter, QRectF(rect()), isMarked_, isSkipMarked_, Palette::themeColor(settings_), unmarkedTint_,
              devicePixelRatioF());
}

void HideToggleButton::paintMark(QPainter &painter, const QRectF &bounds, bool marked, bool skipMarked,
                                 const QColor &themeColor, std::optional<QColor> unmarkedTint, qreal devicePixelRatio)
{
    // The painter may belong to a caller that goes on drawing, so its pen, font and hints are put
    // back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen of width 1 reaches half a unit to each side of its path. For a box from 0 to 15 the
    // path runs from 0.5 to 14.5 and the outline stays inside.
    const QRectF box = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, cornerRadius, cornerRadius);
    painter.fillPath(shape, fillColor(marked, skipMarked, themeColor));
    if (!marked && !skipMarked) {
        painter.setPen(QPen(unmarkedTint.value_or(Palette::grey55), 1));
        painter.drawPath(shape);
    }

    const QColor glyph = glyphColor(marked, skipMarked);
    // The skip mark alone picks the glyph, so a button with both marks shows the arrow on the
    // theme colour.
    if (skipMarked) {
        const QPixmap arrow =
            Icon::pixmap(QStringLiteral("arrow.right"), QSize(arrowSize, arrowSize), glyph, devicePixelRatio);
        // The size in logical units, not in the pixmap's own pixels, keeps the arrow centred on
        // dense screens: 8 wide in a box of 15, it starts 3.5 from the left.
        const QSizeF shown = arrow.deviceIndependentSize();
        painter.drawPixmap(QPointF(bounds.left() + (bounds.width() - shown.width()) / 2,
                                   bounds.top() + (bounds.height() - shown.height()) / 2),
                           arrow);
    } else {
        painter.setFont(AppFont::bold9());
        painter.setPen(glyph);
        painter.drawText(bounds, Qt::AlignCenter, QStringLiteral("H"));
    }
    painter.restore();
}

void HideToggleButton::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press keeps it from the parent widget and brings the matching release here.
    event->accept();
}

void HideToggleButton::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the button cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && action_)
        action_();
    event->accept();
}
