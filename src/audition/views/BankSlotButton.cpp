/*
 * Paints one slot from its own path, label and missing flag together with the player's current
 * file and progress, which it reads afresh at each paint. Setters and model signals therefore only
 * request a repaint. Mouse events go through gesture_, which tells a drag of the file from a
 * click, and clicks and hovering are reported by signal with the slot's index. The owner decides
 * what a click does.
 */
#include "audition/views/BankSlotButton.h"

#include "audition/AudioPlayerManager.h"
#include "settings/UserSettings.h"
#include "ui/AppFont.h"
#include "ui/desktop/CustomDragManager.h"
#include "ui/Palette.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

BankSlotButton::BankSlotButton(int index, AudioPlayerManager &player, UserSettings &settings, QWidget *parent)
    : QWidget(parent)
    , index_(index)
    , player_(player)
    , settings_(settings)
    , dropOutline_(0.0, Motion::easeInOut(dropOutlineMs), this)
{
    setFixedHeight(height);
    // Each step of the fade needs its own repaint.
    connect(&dropOutline_, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
    setMinimumWidth(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto repaint = qOverload<>(&QWidget::update);
    // Repaints unconditionally, because the slot that was current must lose its fill just as the
    // new one gains it.
    connect(&player_.currentFile(), &CurrentFile::pathChanged, this, repaint);
    // Progress changes often, so slots whose file is not playing skip the repaint.
    connect(&player_.playback(), &PlaybackProgress::progressChanged, this, [this] {
        if (isCurrentFile())
            update();
    });
    connect(&settings_, &UserSettings::selectedThemeChanged, this, repaint);
}

void BankSlotButton::setPath(const QString &path)
{
    if (path == path_)
        return;
    path_ = path;
    update();
}

void BankSlotButton::setLabel(const QString &label)
{
    label_ = label;
    update();
}

void BankSlotButton::setMissing(bool missing)
{
    if (missing == missing_)
        return;
    missing_ = missing;
    update();
}

void BankSlotButton::setDropHighlighted(bool value)
{
    dropHighlighted_ = value;
    // The flag changes at once while the opacity follows, so isDropHighlighted() can be false
    // while the outline is still fading out.
    dropOutline_.animateTo(value ? dropOutlineOpacity : 0.0);
}

bool BankSlotButton::isCurrentFile() const
{
    const std::optional<QString> &current = player_.currentFile().path();
    // An empty slot is never current, even if the player's path were an empty string.
    return !path_.isEmpty() && current && *current == path_;
}

QColor BankSlotButton::labelColor() const
{
    // The order sets the priority: an empty slot is grey whatever its flags, and a missing file is
    // red even while it is the current one.
    if (path_.isEmpty())
        return Palette::grey66;
    if (missing_)
        return Palette::warningRed;
    if (isCurrentFile())
        return Palette::themeColor(settings_);
    return Palette::greyC9;
}

void BankSlotButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath shape;
    shape.addRoundedRect(bounds, cornerRadius, cornerRadius);
    painter.setClipPath(shape);
    painter.fillRect(bounds, path_.isEmpty() ? Palette::grey33 : Palette::grey3A);
    const QColor accent = Palette::themeColor(settings_);
    if (isCurrentFile()) {
        QColor fill = accent;
        fill.setAlphaF(0.15f);
        // The model does not limit its value, so it is clamped to keep the fill inside the tile.
        // At 0.25 a tile 80 wide is filled for 20.
        const double progress = std::clamp(player_.playback().progress(), 0.0, 1.0);
        painter.fillRect(QRectF(0, 0, bounds.width() * progress, bounds.height()), fill);
    }
    painter.setFont(AppFont::regular10());
    painter.setPen(labelColor());
    painter.drawText(bounds, Qt::AlignCenter, label_);
    // Tests the animated opacity and not dropHighlighted_, so that the outline is still drawn
    // while it fades out.
    if (dropOutline_.toDouble() > 0) {
        QColor outline = accent;
        outline.setAlphaF(float(dropOutline_.toDouble()));
        painter.setClipping(false);
        painter.setPen(QPen(outline, 1.2));
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so an inset of half its 1.2 width keeps the whole stroke
        // inside the widget.
        painter.drawRoundedRect(bounds.adjusted(0.6, 0.6, -0.6, -0.6), cornerRadius, cornerRadius);
    }
}

void BankSlotButton::mousePressEvent(QMouseEvent *event)
{
    gesture_.press(event->button(), event->position().toPoint());
    event->accept();
}

void BankSlotButton::mouseMoveEvent(QMouseEvent *event)
{
    if (gesture_.startsDrag(event->buttons(), event->position().toPoint()))
        CustomDragManager::shared().startDrag(QStringList{path_}, this);
}

void BankSlotButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the tile triggers nothing, which lets the user back out of a click.
    if (event->button() == Qt::LeftButton && gesture_.releaseIsTap() && rect().contains(event->position().toPoint()))
        emit triggered(index_);
}

void BankSlotButton::enterEvent(QEnterEvent *)
{
    emit hoveredChanged(index_, true);
}

void BankSlotButton::leaveEvent(QEvent *)
{
    emit hoveredChanged(index_, false);
}
