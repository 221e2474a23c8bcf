#pragma once

#include "ui/Motion.h"

#include <QColor>
#include <QGraphicsEffect>
#include <QImage>

#include <optional>

// Draws a widget lifted off its row while it is dragged: 6 % larger about its centre and, when
// given one, over the soft shadow of its rounded shape, reaching past the widget's own
// rectangle. Lifting takes effect at once; setting down runs the drop spring back to the plain
// look, after which the widget is drawn directly again. Installs itself on the widget, which
// owns it. Main thread only.
class LiftEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    static constexpr double liftedScale = 1.06;

    struct Shadow {
        QColor color;       // at full lift
        double blurRadius;  // as CardShadow takes it
        int offsetY;
        double cornerRadius;
    };

    LiftEffect(std::optional<Shadow> shadow, QWidget *widget);

    void setLifted(bool lifted);
    // 1 resting, liftedScale lifted, in between while it settles.
    double scale() const;
    // The shadow colour's opacity now: the given colour's at full lift, 0 resting.
    double shadowOpacity() const;
    AnimatedValue &lift() { return lift_; }

    QRectF boundingRectFor(const QRectF &rect) const override;

protected:
    void draw(QPainter *painter) override;

private:
    void applyLift();
    QMargins reach() const;

    std::optional<Shadow> shadow_;
    QWidget *widget_;
    AnimatedValue lift_;
    bool lifted_ = false;
    QImage shadowImage_;
    QSize shadowSize_;
};
