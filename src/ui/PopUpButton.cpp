/*
 * Paints a fixed-height bar with a centred title that is shortened when the bar is too narrow. The
 * parent's layout decides the width, since the size policy ignores the hint's width, so painting
 * has to cope with less room than the title needs.
 */
#include "ui/PopUpButton.h"

#include "ui/AppFont.h"
#include "ui/Palette.h"

#include <QPainter>
#include <QPainterPath>

PopUpButton::PopUpButton(const QString &title, const QColor &tint, QWidget *parent)
    : QAbstractButton(parent)
    , tint_(tint)
{
    setText(title);
    setFont(AppFont::regular12());
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // Buttons of one row share its width equally, whatever their titles.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(barHeight);
}

QSize PopUpButton::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(text()) + 16, barHeight};
}

void PopUpButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(0.7);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), barCornerRadius, barCornerRadius);
    painter.fillPath(shape, Palette::grey33);
    painter.setPen(tint_);
    painter.setFont(font());
    // Leaves 4 px clear on each side of the centred text: a 100 px bar gives the title 92 px
    // before it ends in an ellipsis.
    const QString title = fontMetrics().elidedText(text(), Qt::ElideRight, width() - 8);
    painter.drawText(rect(), Qt::AlignCenter, title);
}
