#include "HideToggleButton.h"

#include "AppFont.h"
#include "Icon.h"
#include "Palette.h"
#include "UserSettings.h"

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
    update();
}

void HideToggleButton::refresh()
{
    setToolTip(helpText());
    update();
}

QString HideToggleButton::helpText() const
{
    if (isMarked_)
        return QStringLiteral("Will be hidden - press H to apply");
    if (isAutoSkip_)
        return QStringLiteral("Skipped by \"Skip nested subfolders\" - its contents show in its place (Alt-click to override)");
    if (isSkipMarked_)
        return QStringLiteral("Folder will be skipped - its contents show in its place (Alt-click to undo)");
    return QStringLiteral("Mark as hidden");
}

QColor HideToggleButton::fillColor() const
{
    if (isMarked_)
        return Palette::themeColor(settings_);
    return isSkipMarked_ ? Palette::orange : Palette::grey37;
}

QColor HideToggleButton::glyphColor() const
{
    return isMarked_ || isSkipMarked_ ? Palette::grey11 : Palette::greyA9;
}

void HideToggleButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, cornerRadius, cornerRadius);
    painter.fillPath(shape, fillColor());
    if (!isMarked_ && !isSkipMarked_) {
        painter.setPen(QPen(unmarkedTint_.value_or(Palette::grey55), 1));
        painter.drawPath(shape);
    }

    if (showsArrow()) {
        const QPixmap arrow = Icon::pixmap(QStringLiteral("arrow.right"), QSize(arrowSize, arrowSize), glyphColor(),
                                           devicePixelRatioF());
        const QSizeF shown = arrow.deviceIndependentSize();
        painter.drawPixmap(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), arrow);
    } else {
        painter.setFont(AppFont::bold9());
        painter.setPen(glyphColor());
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("H"));
    }
}

void HideToggleButton::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void HideToggleButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && action_)
        action_();
    event->accept();
}
