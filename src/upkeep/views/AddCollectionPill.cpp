/*
 * Paints a fixed-size rounded pill with a centred plus sign and passes clicks and pointer entry
 * and exit to the shared CollectionBarModel, whose hover flag CollectionBar also sets while a name
 * is edited.
 */
#include "upkeep/views/AddCollectionPill.h"

#include "ui/Icon.h"
#include "ui/Palette.h"
#include "upkeep/CollectionBarModel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

AddCollectionPill::AddCollectionPill(CollectionBarModel &model, QWidget *parent)
    : QWidget(parent)
    , model_(model)
{
    setFixedSize(sizeHint());
    setToolTip(QStringLiteral("Add collection"));
}

void AddCollectionPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(shape, Palette::grey2A);
    const QPixmap plus = Icon::pixmap(QStringLiteral("PhPlus"), QSize(iconSize, iconSize), Palette::grey66,
                                      devicePixelRatioF());
    // The pixmap may hold more device pixels than it covers on screen, so centring uses its
    // logical size, the unit of width() and height().
    const QSizeF shown = plus.deviceIndependentSize();
    painter.drawPixmap(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), plus);
}

void AddCollectionPill::mouseReleaseEvent(QMouseEvent *event)
{
    // Acting on release lets the user cancel a press by moving off the pill before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        model_.handleAddPillTap();
}

void AddCollectionPill::enterEvent(QEnterEvent *event)
{
    model_.setHoveringAddButton(true);
    QWidget::enterEvent(event);
}

void AddCollectionPill::leaveEvent(QEvent *event)
{
    model_.setHoveringAddButton(false);
    QWidget::leaveEvent(event);
}
