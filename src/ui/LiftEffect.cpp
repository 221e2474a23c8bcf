#include "ui/LiftEffect.h"

#include "ui/CardShadow.h"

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
    connect(&lift_, &AnimatedValue::valueChanged, this, &LiftEffect::applyLift);
    connect(&lift_, &AnimatedValue::finished, this, &LiftEffect::applyLift);
}

void LiftEffect::setLifted(bool lifted)
{
    if (lifted == lifted_)
        return;
    lifted_ = lifted;
    if (lifted)
        lift_.jumpTo(1.0);
    else
        lift_.animateTo(0.0);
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
    const int grow = int(std::ceil(std::max(size.width(), size.height()) * (liftedScale - 1.0) / 2.0)) + 1;
    QMargins margins(grow, grow, grow, grow);
    if (shadow_) {
        const int blur = CardShadow::reach(shadow_->blurRadius);
        margins += QMargins(blur, std::max(0, blur - shadow_->offsetY), blur, blur + shadow_->offsetY);
    }
    return margins;
}

QRectF LiftEffect::boundingRectFor(const QRectF &rect) const
{
    return rect.marginsAdded(QMarginsF(reach()));
}

void LiftEffect::applyLift()
{
    const bool resting = !lifted_ && !lift_.isRunning();
    if (resting && isEnabled()) {
        // Clear what the lifted drawing covered beyond the widget before drawing it plainly.
        if (QWidget *parent = widget_->parentWidget())
            parent->update(widget_->geometry().marginsAdded(reach()));
        setEnabled(false);
        return;
    }
    if (!resting && !isEnabled())
        setEnabled(true);
    update();
}

void LiftEffect::draw(QPainter *painter)
{
    const double s = scale();
    if (std::abs(s - 1.0) < 1e-4 && shadowOpacity() <= 0) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull())
        return;
    const QRectF source = sourceBoundingRect(Qt::LogicalCoordinates);
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->translate(source.center());
    painter->scale(s, s);
    painter->translate(-source.center());
    if (shadow_ && shadowOpacity() > 0) {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QSize size = source.size().toSize();
        if (shadowImage_.isNull() || shadowSize_ != size || shadowImage_.devicePixelRatio() != ratio) {
            QColor opaque = shadow_->color;
            opaque.setAlphaF(1.0);
            shadowImage_ = CardShadow::render(size, shadow_->cornerRadius, opaque, shadow_->blurRadius, ratio);
            shadowSize_ = size;
        }
        const int blur = CardShadow::reach(shadow_->blurRadius);
        painter->save();
        painter->setOpacity(painter->opacity() * shadowOpacity());
        painter->drawImage(source.topLeft() + QPointF(-blur, -blur + shadow_->offsetY), shadowImage_);
        painter->restore();
    }
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}
