/*
 * Holds a column of controls in a widget of fixed width, keeps its height equal to what the column
 * needs, and paints the card behind them. Layout requests and showing lead to fitHeight; a resize
 * renders the shadow into an image that later paints reuse.
 */
#include "editors/EditorCard.h"

#include "ui/CardShadow.h"
#include "ui/Layout.h"
#include "ui/Palette.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

EditorCard::EditorCard(QWidget *parent)
    : QWidget(parent)
    , column_(new QVBoxLayout(this))
{
    const QMargins shadow = shadowMargins();
    const int padding = int(Layout::popUpPadding);
    column_->setContentsMargins(shadow.left() + padding, shadow.top() + padding, shadow.right() + padding,
                                shadow.bottom() + padding);
    column_->setSpacing(contentSpacing);
    setFixedWidth(int(Layout::popUpWidth) + shadow.left() + shadow.right());
    setAttribute(Qt::WA_NoMousePropagation);
    fitHeight();
}

void EditorCard::fitHeight()
{
    // Wrapped text needs more height at a smaller width, so such a column is asked for its height
    // at the card's width.
    const int height = column_->hasHeightForWidth() ? column_->totalHeightForWidth(width())
                                                    : column_->totalSizeHint().height();
    // Skips the call when the height is already fixed at this value; the minimum is checked too,
    // since a matching height may not be fixed yet.
    if (height != this->height() || minimumHeight() != height)
        setFixedHeight(height);
}

bool EditorCard::event(QEvent *event)
{
    // The card is as high as its content at its fixed width.
    if (event->type() == QEvent::LayoutRequest)
        fitHeight();
    return QWidget::event(event);
}

QMargins EditorCard::shadowMargins()
{
    return CardShadow::margins(shadowRadius, shadowOffsetY);
}

QRect EditorCard::cardRect() const
{
    return rect().marginsRemoved(shadowMargins());
}

void EditorCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    shadow_ = CardShadow::render(cardRect().size(), Layout::popUpCornerRadius, QColor(0, 0, 0, int(shadowOpacity * 255)),
                                 shadowRadius, devicePixelRatioF());
}

void EditorCard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Brings the layout up to date before its height is read.
    column_->activate();
    fitHeight();
}

void EditorCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    CardShadow::paintCard(painter, cardRect(), shadow_, shadowRadius, shadowOffsetY, Layout::popUpCornerRadius,
                          Palette::grey2A);
}

void EditorCard::mousePressEvent(QMouseEvent *event)
{
    // Accepted in both cases, so a press on the shadow reaches the host only as the signal.
    event->accept();
    if (cardRect().contains(event->position().toPoint()))
        emit backgroundClicked();
    else
        emit outsideCardPressed();
}

void EditorCard::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void EditorCard::wheelEvent(QWheelEvent *event)
{
    event->accept();
}
