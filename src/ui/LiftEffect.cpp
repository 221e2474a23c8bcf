/*
 * Takes a widget out of its own place and has a LiftLayer draw it, scaled and shadowed by one
 * animated lift that is 0 at rest and 1 when lifted. setLifted() moves the lift, and its changes
 * reach applyLift(), which joins, refreshes or leaves the layer; the layer in turn calls
 * paintLifted(). Meanwhile draw() paints nothing itself but compares the widget's fresh pixels
 * with the stored look, so content that changes during a drag still shows.
 */
#include "ui/LiftEffect.h"

#include "ui/CardShadow.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>

LiftEffect::LiftEffect(std::optional<Shadow> shadow, QWidget *widget)
    : QGraphicsEffect(widget)
    , shadow_(std::move(shadow))
    , widget_(widget)
    , lift_(0.0, Motion::dropSpring(), this)
{
    setEnabled(false);
    widget->setGraphicsEffect(this);
    widget->installEventFilter(this);
    connect(&lift_, &AnimatedValue::valueChanged, this, &LiftEffect::applyLift);
    // The last valueChanged arrives while the run still counts as running. The call on finished
    // finds it stopped and gives the widget its place back.
    connect(&lift_, &AnimatedValue::finished, this, &LiftEffect::applyLift);
}

LiftEffect::~LiftEffect()
{
    if (layer_)
        layer_->remove(this);
}

void LiftEffect::setLifted(bool lifted)
{
    if (lifted == lifted_)
        return;
    // Set before the lift moves: jumpTo() can reach applyLift() through valueChanged, which would
    // take an unset flag for rest.
    lifted_ = lifted;
    if (lifted) {
        captureLook();
        lift_.jumpTo(1.0);
    } else {
        lift_.animateTo(0.0);
    }
    applyLift();
}

double LiftEffect::scale() const
{
    return 1.0 + (liftedScale - 1.0) * lift_.toDouble();
}

double LiftEffect::shadowOpacity() const
{
    if (!shadow_)
        return 0;
    return std::clamp(shadow_->color.alphaF() * lift_.toDouble(), 0.0, 1.0);
}

QMargins LiftEffect::reach() const
{
    // Room for the larger drawing and the shadow, whatever the lift: the area repainted around
    // the widget never shrinks under a drawing that is still there.
    const QSize size = widget_->size();
    // The longer side sets the room on all four. A widget of 150 by 40 grows by 150 × 0.06 / 2 =
    // 4.5 a side, rounded up to 5, plus 1 to spare: 6.
    const int grow = int(std::ceil(std::max(size.width(), size.height()) * (liftedScale - 1.0) / 2.0)) + 1;
    QMargins margins(grow, grow, grow, grow);
    if (shadow_) {
        const int blur = CardShadow::reach(shadow_->blurRadius);
        // The offset moves the shadow down, so room shifts from top to bottom: a blur reach of 12
        // with an offset of 4 adds 8 above and 16 below.
        margins += QMargins(blur, std::max(0, blur - shadow_->offsetY), blur, blur + shadow_->offsetY);
    }
    return margins;
}

QRect LiftEffect::liftedArea() const
{
    return QRect(QPoint(0, 0), widget_->size()).marginsAdded(reach());
}

void LiftEffect::captureLook()
{
    // When the widget is lifted again while still settling, the effect is enabled and grab()
    // renders through it. The flag makes draw() pass the widget through instead of leaving the
    // picture empty.
    capturing_ = true;
    look_ = widget_->grab();
    capturing_ = false;
}

void LiftEffect::applyLift()
{
    const bool resting = !lifted_ && !lift_.isRunning();
    if (resting) {
        if (layer_)
            layer_->remove(this);
        layer_ = nullptr;
        // Drawn in its place again.
        setEnabled(false);
        return;
    }
    if (!layer_) {
        layer_ = LiftLayer::of(widget_);
        layer_->add(this);
    }
    // Enabled, the effect keeps the widget from drawing itself in its place.
    setEnabled(true);
    layer_->refresh(this);
}

bool LiftEffect::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == widget_ && layer_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            layer_->refresh(this);
            break;
        default:
            break;
        }
    }
    return QGraphicsEffect::eventFilter(watched, event);
}

void LiftEffect::draw(QPainter *painter)
{
    if (capturing_ || !layer_) {
        drawSource(painter);
        return;
    }
    // The layer draws the widget; its look is kept in step with what it would draw here.
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    // A refresh repaints what lies under the see-through layer, this widget included, so
    // refreshing without a change of pixels would bring on one draw() after another.
    if (!pixmap.isNull() && pixmap.toImage() != look_.toImage()) {
        look_ = pixmap;
        layer_->refresh(this);
    }
}

void LiftEffect::paintLifted(QPainter &painter, QPoint origin)
{
    if (look_.isNull())
        return;
    const double s = scale();
    const QRectF source(origin, widget_->size());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(source.center());
    painter.scale(s, s);
    painter.translate(-source.center());
    if (shadow_ && shadowOpacity() > 0) {
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const QSize size = widget_->size();
        // The shadow is rendered opaque and faded by the painter's opacity below, so the frames of
        // a settling run share one image. A new size or pixel ratio needs a new one.
        if (shadowImage_.isNull() || shadowSize_ != size || shadowImage_.devicePixelRatio() != ratio) {
            QColor opaque = shadow_->color;
            opaque.setAlphaF(1.0);
            shadowImage_ = CardShadow::render(size, shadow_->cornerRadius, opaque, shadow_->blurRadius, ratio);
            shadowSize_ = size;
        }
        const int blur = CardShadow::reach(shadow_->blurRadius);
        painter.save();
        painter.setOpacity(painter.opacity() * shadowOpacity());
        painter.drawImage(source.topLeft() + QPointF(-blur, -blur + shadow_->offsetY), shadowImage_);
        painter.restore();
    }
    painter.drawPixmap(source.topLeft(), look_);
    painter.restore();
}
