#pragma once

#include "ui/LiftLayer.h"
#include "ui/Motion.h"

#include <QColor>
#include <QGraphicsEffect>
#include <QImage>
#include <QPixmap>
#include <QPointer>

#include <optional>

// Draws a widget lifted off its row while it is dragged: 6 % larger about its centre and, when
// given one, over the soft shadow of its rounded shape. The lifted widget is drawn in its
// window's LiftLayer, above all the window's content, so the bar or scroll area it is dragged
// out of does not cut it off; in its own place it draws nothing meanwhile. Lifting takes effect
// at once; setting down runs the drop spring back to the plain look, after which the widget is
// drawn in its place again. Installs itself on the widget, which owns it. Main thread only.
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
    ~LiftEffect() override;

    void setLifted(bool lifted);
    // 1 resting, liftedScale lifted, in between while it settles.
    double scale() const;
    // The shadow colour's opacity now: the given colour's at full lift, 0 resting.
    double shadowOpacity() const;
    AnimatedValue &lift() { return lift_; }

    QWidget *widget() const { return widget_; }
    // The layer the widget is drawn in while lifted or settling; none at rest.
    LiftLayer *layer() const { return layer_; }
    // What the lifted drawing may cover, around the widget's own rectangle at the origin.
    QRect liftedArea() const;
    // Draws the lifted widget with its top-left (unscaled) at the origin.
    void paintLifted(QPainter &painter, QPoint origin);

protected:
    void draw(QPainter *painter) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyLift();
    void captureLook();
    QMargins reach() const;

    std::optional<Shadow> shadow_;
    QWidget *widget_;
    AnimatedValue lift_;
    bool lifted_ = false;
    QPointer<LiftLayer> layer_;
    // The widget as it draws itself, kept while it is drawn in the layer.
    QPixmap look_;
    bool capturing_ = false;
    QImage shadowImage_;
    QSize shadowSize_;
};
