#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRect>
#include <QWidget>

// A pop-over: its content on a card with an arrow that points at the rectangle it belongs to.
// It opens below the anchor with the arrow on its top edge (above, arrow at the bottom, when
// the screen has no room below), shifted sideways as far as needed to stay on the screen, the
// arrow still pointing at the anchor's centre. A click outside or Escape closes it (it is a
// Qt::Popup). Main thread only.
class PopoverFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int arrowWidth = 16;
    static constexpr int arrowHeight = 8;
    static constexpr int screenMargin = 4; // kept clear at the screen's edges

    struct Placement {
        QRect frame;             // the whole pop-over, arrow included, in global coordinates
        int arrowCenterX = 0;    // the arrow tip's x within the frame
        bool arrowOnTop = true;  // below the anchor, pointing up
        bool operator==(const Placement &) const = default;
    };

    // Where a card of the given size goes for an anchor (global coordinates) on a screen's
    // available area. Window-free.
    static Placement place(const QRect &anchor, QSize cardSize, const QRect &screen, double cornerRadius);
    // The card and its arrow as one outline, in frame coordinates.
    static QPainterPath outline(const Placement &placement, double cornerRadius);

    // Takes the content (sized by its size hint) and the card's colour.
    PopoverFrame(QWidget *content, QColor fill, QWidget *parent);

    // Places the pop-over for the anchor's rectangle (in the anchor's coordinates) and shows it.
    void popUp(const QWidget *anchor, const QRect &anchorRect);
    // After popUp.
    const Placement &placement() const { return placement_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *content_;
    QColor fill_;
    double cornerRadius_;
    Placement placement_;
};
