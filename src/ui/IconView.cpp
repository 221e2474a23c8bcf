/*
 * Paints one named icon at the widget's current size. The setters store a changed value and
 * schedule a repaint, and each paint asks Icon for the pixmap again, at the screen's current pixel
 * ratio.
 */
#include "ui/IconView.h"

#include "ui/Icon.h"

#include <QPainter>

IconView::IconView(const QString &name, QSize size, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , name_(name)
    , size_(size)
    , color_(color)
{
    setFixedSize(size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconView::setName(const QString &name)
{
    if (name_ == name)
        return;
    name_ = name;
    update();
}

void IconView::setColor(const QColor &color)
{
    if (color_ == color)
        return;
    color_ = color;
    update();
}

void IconView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, Icon::pixmap(name_, size(), color_, devicePixelRatioF()));
}
