/*
 * Shows and hides one content widget over the window by moving a progress value between 0 and 1. A
 * call to present either jumps to the end or starts the animation, whose values set the progress,
 * and both ways end in the same finishing step. A slide moves the live widget, while the fading
 * transitions hide it and paint a picture of it with the current opacity and scale. The finishing
 * step drops the picture, then brings the live widget back or hides the layer and reports it
 * dismissed.
 */
#include "app/OverlayLayer.h"

#include "ui/Motion.h"

#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

OverlayLayer::OverlayLayer(int depth, bool dims, Transition transition, int durationMs, QWidget *parent)
    : QWidget(parent)
    , depth_(depth)
    , dims_(dims)
    , transition_(transition)
    , durationMs_(durationMs)
    , animation_(new QVariantAnimation(this))
{
    animation_->setEasingCurve(Motion::easeInOutCurve());
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // Setting the ends of a stopped animation reports a value too (its end, once it has run);
        // only a run moves the layer.
        if (isAnimating())
            setProgress(value.toDouble());
    });
    connect(animation_, &QVariantAnimation::finished, this, &OverlayLayer::finish);
    hide();
}

void OverlayLayer::setContent(QWidget *content, Placement placement)
{
    if (content_ == content)
        return;
    if (content_) {
        content_->hide();
        // Deletion waits for the event loop, so the old content can be replaced from inside one of
        // its own handlers.
        content_->deleteLater();
    }
    content_ = content;
    placement_ = placement;
    if (!content_)
        return;
    content_->setParent(this);
    placeContent();
    // Content that arrives during a fade must join it as a picture; shown live, it would appear at
    // full opacity at once.
    if (drawsSnapshot()) {
        takeSnapshot();
        content_->hide();
    } else {
        content_->show();
    }
    update();
}

bool OverlayLayer::isAnimating() const
{
    return animation_->state() == QAbstractAnimation::Running;
}

void OverlayLayer::present(bool shown, bool animated)
{
    // Nothing to do when the layer is already at the requested end or on its way there. A call for
    // the opposite end passes and turns a running transition round.
    if (shown == presented_ && (isAnimating() || progress_ == (shown ? 1.0 : 0.0)))
        return;
    presented_ = shown;
    animation_->stop();
    const double target = shown ? 1.0 : 0.0;
    // Showing keeps the layer's place among its siblings, which the parent stacks by depth.
    if (shown)
        show();
    if (!animated || durationMs_ <= 0) {
        setProgress(target);
        finish();
        return;
    }
    // The first picture is taken before the widget is hidden, so there is something to paint
    // before the first animation value arrives.
    if (transition_ != Transition::SlideFromTrailing && content_) {
        takeSnapshot();
        content_->hide();
    }
    // Starting from the current progress avoids a jump on a turn. With a full duration of 200 ms,
    // hiding at progress 0.25 runs from 0.25 to 0 in 50 ms.
    animation_->setStartValue(progress_);
    animation_->setEndValue(target);
    // A turn part-way back runs only the part of the way left.
    animation_->setDuration(std::max(1, int(durationMs_ * std::abs(target - progress_))));
    animation_->start();
}

void OverlayLayer::finish()
{
    // paintEvent draws whenever a picture exists, so it has to go before the live widget returns,
    // or both would be painted.
    snapshot_ = QPixmap();
    if (presented_) {
        if (content_) {
            placeContent();
            content_->show();
        }
        update();
    } else {
        hide();
        emit dismissed();
    }
}

bool OverlayLayer::drawsSnapshot() const
{
    return isAnimating() && transition_ != Transition::SlideFromTrailing;
}

void OverlayLayer::takeSnapshot()
{
    if (!content_)
        return;
    // A hidden widget may have layout changes still waiting; they are applied now so that the
    // picture has them.
    if (content_->layout())
        content_->layout()->activate();
    snapshot_ = content_->grab();
}

void OverlayLayer::setProgress(double value)
{
    progress_ = value;
    if (transition_ == Transition::SlideFromTrailing)
        placeContent();
    // The content goes on changing while it fades (a bar still easing to its last figure): each
    // frame draws a fresh picture of it.
    if (drawsSnapshot())
        takeSnapshot();
    update();
}

void OverlayLayer::placeContent()
{
    if (!content_)
        return;
    if (placement_ == Placement::Fill) {
        // At width 400 and progress 0.25 the content sits 300 pixels to the right; at progress 1
        // the offset is 0.
        const int offset = transition_ == Transition::SlideFromTrailing ? int(std::lround(width() * (1.0 - progress_))) : 0;
        content_->setGeometry(rect().translated(offset, 0));
        return;
    }
    QSize size = content_->size();
    // A widget never given a size takes its size hint. The setGeometry call below marks it as
    // resized, so later placements keep that size.
    if (!content_->testAttribute(Qt::WA_Resized))
        size = content_->sizeHint();
    content_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

void OverlayLayer::resizeEvent(QResizeEvent *)
{
    placeContent();
}

void OverlayLayer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (dims_)
        painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, float(dimmerOpacity * progress_)));
    // Without a picture the content is a live child widget and paints itself.
    if (snapshot_.isNull() || !content_)
        return;
    const QRectF target = QRectF(content_->geometry());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(progress_);
    // Moving the origin to the centre and back makes the scaling work about the centre. At
    // progress 0.5 the scale is 0.95.
    if (transition_ == Transition::ScaleFade) {
        const double scale = enterScale + (1.0 - enterScale) * progress_;
        painter.translate(target.center());
        painter.scale(scale, scale);
        painter.translate(-target.center());
    }
    painter.drawPixmap(target, snapshot_, QRectF(snapshot_.rect()));
}

// A dimmer has no tap action: clicks on it do nothing and reach nothing below it.
void OverlayLayer::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void OverlayLayer::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void OverlayLayer::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}

void OverlayLayer::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
}

void OverlayLayer::wheelEvent(QWheelEvent *event)
{
    event->accept();
}

void OverlayLayer::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
}
