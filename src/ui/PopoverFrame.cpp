/*
 * Computes where a card with an arrow goes, then shapes, fills and shows a window to match. The
 * placement and the outline are pure functions of their arguments, and popUp ties them together:
 * it maps the anchor to global coordinates, stores the placement, moves the content clear of the
 * arrow and masks the window. Painting reuses the stored placement, so the filled shape and the
 * mask come from the same outline.
 */
#include "ui/PopoverFrame.h"

#include "ui/Layout.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QScreen>

#include <algorithm>
#include <cmath>

PopoverFrame::Placement PopoverFrame::place(const QRect &anchor, QSize cardSize, const QRect &screen,
                                            double cornerRadius)
{
    Placement placement;
    const QSize size(cardSize.width(), cardSize.height() + arrowHeight);
    const int anchorX = anchor.x() + anchor.width() / 2;

    // Below the anchor by default; above it when only there is room.
    const int below = anchor.bottom() + 1;
    // With an anchor at y 100, 20 high, and a card 72 high, the whole is 80 high. On a screen 200
    // high, below would end at 120 + 80 = 200, past the limit of 196, while above starts at 20, so
    // the pop-over goes above.
    const int above = anchor.top() - size.height();
    const bool fitsBelow = below + size.height() <= screen.bottom() + 1 - screenMargin;
    const bool fitsAbove = above >= screen.top() + screenMargin;
    // When neither side has room it goes below and may run past the screen's edge.
    placement.arrowOnTop = fitsBelow || !fitsAbove;
    const int top = placement.arrowOnTop ? below : above;

    // Centred on the anchor, then moved back onto the screen.
    const int minLeft = screen.left() + screenMargin;
    // A card wider than the screen would put the upper bound under the lower one, which std::clamp
    // does not allow; it then sits at the left margin.
    const int maxLeft = std::max(minLeft, screen.right() + 1 - screenMargin - size.width());
    const int left = std::clamp(anchorX - size.width() / 2, minLeft, maxLeft);
    placement.frame = QRect(QPoint(left, top), size);

    // The arrow points at the anchor's centre while it stays clear of the rounded corners.
    const int arrowInset = int(std::ceil(cornerRadius)) + arrowWidth / 2;
    // With a corner radius of 10 the inset is 10 + 8 = 18, so on a card 200 wide the tip stays
    // between 18 and 182.
    placement.arrowCenterX = std::clamp(anchorX - left, arrowInset, std::max(arrowInset, size.width() - arrowInset));
    return placement;
}

QPainterPath PopoverFrame::outline(const Placement &placement, double cornerRadius)
{
    const QSizeF size = placement.frame.size();
    const QRectF card(0, placement.arrowOnTop ? arrowHeight : 0, size.width(), size.height() - arrowHeight);
    QPainterPath path;
    path.addRoundedRect(card, cornerRadius, cornerRadius);
    const double x = placement.arrowCenterX;
    QPainterPath arrow;
    if (placement.arrowOnTop) {
        // The arrow's base reaches 1 px into the card, so the two shapes overlap and unite into
        // one outline.
        arrow.moveTo(x - arrowWidth / 2.0, card.top() + 1);
        arrow.lineTo(x, 0);
        arrow.lineTo(x + arrowWidth / 2.0, card.top() + 1);
    } else {
        arrow.moveTo(x - arrowWidth / 2.0, card.bottom() - 1);
        arrow.lineTo(x, size.height());
        arrow.lineTo(x + arrowWidth / 2.0, card.bottom() - 1);
    }
    arrow.closeSubpath();
    return path.united(arrow);
}

PopoverFrame::PopoverFrame(QWidget *content, QColor fill, QWidget *parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
    , content_(content)
    , fill_(std::move(fill))
    , cornerRadius_(Layout::popUpCornerRadius)
{
    // Makes the frame the content's owner, to be deleted with it. The size set next is the one
    // popUp reads for the placement.
    content_->setParent(this);
    content_->adjustSize();
}

void PopoverFrame::popUp(const QWidget *anchor, const QRect &anchorRect)
{
    const QRect global(anchor->mapToGlobal(anchorRect.topLeft()), anchorRect.size());
    const QScreen *screen = QGuiApplication::screenAt(global.center());
    if (!screen)
        screen = anchor->screen();
    // With no screen to ask, a large area centred on the anchor stands in, so the placement still
    // has bounds to work with.
    const QRect area = screen ? screen->availableGeometry() : QRect(global.center() - QPoint(4000, 4000), QSize(8000, 8000));
    placement_ = place(global, content_->size(), area, cornerRadius_);
    content_->move(0, placement_.arrowOnTop ? arrowHeight : 0);
    setGeometry(placement_.frame);
    // Without a compositor a window has no see-through parts: the outline is its shape.
    setMask(QRegion(outline(placement_, cornerRadius_).toFillPolygon().toPolygon()));
    show();
}

void PopoverFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(outline(placement_, cornerRadius_), fill_);
}
