/*
 * Paints a flat row with the icon at the left edge and the title after it. The size hint and the
 * painting use the same two constants and the same font, so the fixed-size row fits its title.
 */
#include "ui/PopUpActionRowButton.h"

#include "ui/AppFont.h"
#include "ui/Icon.h"

#include <QPainter>

#include <algorithm>

PopUpActionRowButton::PopUpActionRowButton(const QString &title, const QString &iconName, const QColor &color,
                                           QWidget *parent)
    : QAbstractButton(parent)
    , iconName_(iconName)
    , color_(color)
{
    setText(title);
    setFont(AppFont::regular12());
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PopUpActionRowButton::sizeHint() const
{
    // A title 60 px wide gives 13 + 8 + 60 = 81 px; the taller of icon and text line sets the
    // height.
    return {iconSize + spacing + fontMetrics().horizontalAdvance(text()), std::max(iconSize, fontMetrics().height())};
}

void PopUpActionRowButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (isDown())
        painter.setOpacity(0.7);
    const int iconTop = (height() - iconSize) / 2;
    painter.drawPixmap(0, iconTop, Icon::pixmap(iconName_, {iconSize, iconSize}, color_, devicePixelRatioF()));
    painter.setPen(color_);
    painter.setFont(font());
    painter.drawText(QRect(iconSize + spacing, 0, width() - iconSize - spacing, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
}
