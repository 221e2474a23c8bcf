/*
 * Measures a scroll area and shows its position as a fading thumb and a back-to-top button.
 * ScrollViewProbe listens to the scroll bar and the viewport and posts each measurement to a
 * ScrollIndicatorModel through the event loop. The model turns it into a fraction, a ratio and two
 * timed visibility flags, whose change signals make the two widgets fade or repaint. A click
 * travels the other way, through the model's jumpToTop and the action the probe installed while
 * attaching. The store hands out one model per section id.
 */
#include "browser/screen/ScrollIndicator.h"

#include "ui/Icon.h"
#include "ui/Palette.h"

#include <QAbstractScrollArea>
#include <QEasingCurve>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

// ---- ScrollIndicatorModel ----------------------------------------------------------------------

ScrollIndicatorModel::ScrollIndicatorModel(QObject *parent)
    : QObject(parent)
{
    hideTimer_.setSingleShot(true);
    hideTimer_.setInterval(thumbHideDelayMs);
    connect(&hideTimer_, &QTimer::timeout, this, [this] { setIsVisible(false); });
    jumpHideTimer_.setSingleShot(true);
    jumpHideTimer_.setInterval(jumpHideDelayMs);
    connect(&jumpHideTimer_, &QTimer::timeout, this, [this] { setShowsJumpToTop(false); });
}

void ScrollIndicatorModel::updateScroll(bool moved, double offset, double visibleHeight, double contentHeight)
{
    // Content at most one pixel taller than the view counts as not scrollable: 400 visible of 401
    // ends here, 402 does not. Being a negated test, it also catches NaN, and it keeps the divisor
    // below positive.
    if (!(visibleHeight > 0 && visibleHeight + 1 < contentHeight)) {
        thumbRatio_ = 1.0;
        emit thumbRatioChanged();
        setIsVisible(false);
        setShowsJumpToTop(false);
        // Forgotten so that the first measurement after the list grows again cannot count as
        // scrolling up.
        lastOffset_.reset();
        return;
    }
    if (const double ratio = visibleHeight / contentHeight; ratio != thumbRatio_) {
        thumbRatio_ = ratio;
        emit thumbRatioChanged();
    }
    // With 400 visible of 1600 and an offset of 300, the position is 300 / 1200 = 0.25; the clamp
    // absorbs overshoot at either end.
    if (const double position = std::clamp(offset / (contentHeight - visibleHeight), 0.0, 1.0); position != fraction_) {
        fraction_ = position;
        emit fractionChanged();
    }
    const bool scrollingUp = lastOffset_ && *lastOffset_ - 0.5 > offset;
    lastOffset_ = offset;

    // With 400 visible, the button is withdrawn at an offset of 800 or less.
    if (offset <= jumpToTopFactor * visibleHeight) {
        jumpHideTimer_.stop();
        setShowsJumpToTop(false);
        if (!moved)
            return;
    } else {
        if (!moved)
            return;
        // Only an upward scroll brings the button up; once it shows, a scroll in either direction
        // keeps it and restarts its delay.
        if (scrollingUp || showsJumpToTop_) {
            setShowsJumpToTop(true);
            jumpHideTimer_.start();
        }
    }
    setIsVisible(true);
    // Restarting the running timer pushes the hide back, so the thumb goes only after scrolling
    // has paused for the full delay.
    hideTimer_.start();
}

void ScrollIndicatorModel::jumpToTop()
{
    if (scrollToTop_)
        scrollToTop_();
    jumpHideTimer_.stop();
    setShowsJumpToTop(false);
}

void ScrollIndicatorModel::setIsVisible(bool value)
{
    // Signalling only real changes keeps repeated measurements from restarting the thumb's fade.
    if (isVisible_ == value)
        return;
    isVisible_ = value;
    emit isVisibleChanged();
}

void ScrollIndicatorModel::setShowsJumpToTop(bool value)
{
    if (showsJumpToTop_ == value)
        return;
    showsJumpToTop_ = value;
    emit showsJumpToTopChanged();
}

// ---- ScrollIndicatorStore ----------------------------------------------------------------------

ScrollIndicatorModel &ScrollIndicatorStore::model(const QString &sectionID)
{
    // A new id gets an empty slot that is filled at once. Each model is held by pointer, so
    // references handed out earlier stay valid as others are added.
    auto &slot = models_[sectionID];
    if (!slot)
        slot = std::make_unique<ScrollIndicatorModel>();
    return *slot;
}

QString ScrollIndicatorStore::treeSectionID(int collectionIndex)
{
    return QStringLiteral("group_") + QString::number(collectionIndex);
}

QString ScrollIndicatorStore::resultSectionID(int collectionIndex)
{
    return QStringLiteral("search_") + QString::number(collectionIndex);
}

// ---- ScrollViewProbe ---------------------------------------------------------------------------

namespace {

QAbstractScrollArea *enclosingScrollArea(QWidget *widget)
{
    // The search begins with the widget itself, so one that is a scroll area is its own answer.
    for (QWidget *level = widget; level; level = level->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(level))
            return area;
    }
    return nullptr;
}

} // namespace

ScrollViewProbe::ScrollViewProbe(QWidget *placedIn, ScrollIndicatorModel *model)
    : QObject(placedIn)
    , placedIn_(placedIn)
    , model_(model)
{
    attach();
}

ScrollViewProbe::~ScrollViewProbe()
{
    for (const QMetaObject::Connection &connection : std::as_const(connections_))
        disconnect(connection);
    // The probe may go with the area, whose own part may be gone by then: only the viewport,
    // watched on its own, is touched.
    if (viewport_)
        viewport_->removeEventFilter(this);
}

void ScrollViewProbe::attach()
{
    // Recorded connections mark the probe as attached, so a repeated call cannot connect twice.
    if (isAttached())
        return;
    QAbstractScrollArea *area = enclosingScrollArea(placedIn_);
    if (!area) {
        // After 20 waits of 50 ms, about one second, the probe gives up, and nothing here calls
        // attach() again.
        if (attachAttempts_ < maxAttachAttempts) {
            ++attachAttempts_;
            QTimer::singleShot(attachRetryMs, this, [this] { attach(); });
        }
        return;
    }
    area_ = area;
    QScrollBar *bar = area->verticalScrollBar();
    connections_.append(connect(bar, &QScrollBar::valueChanged, this, [this] { reportScroll(true); }));
    connections_.append(connect(bar, &QScrollBar::rangeChanged, this, [this] { reportScroll(false); }));
    viewport_ = area->viewport();
    viewport_->installEventFilter(this);
    if (model_) {
        // The model can outlive the scroll area, so the action holds a weak pointer and does
        // nothing once the area is gone.
        model_->setScrollToTop([weakArea = QPointer<QAbstractScrollArea>(area)] {
            if (weakArea)
                scrollToTop(weakArea);
        });
    }
    reportScroll(false);
}

bool ScrollViewProbe::eventFilter(QObject *watched, QEvent *event)
{
    if (viewport_ && watched == viewport_ && event->type() == QEvent::Resize)
        reportScroll(false);
    return QObject::eventFilter(watched, event);
}

void ScrollViewProbe::reportScroll(bool userScrolled)
{
    if (!area_ || !model_)
        return;
    const QScrollBar *bar = area_->verticalScrollBar();
    const double offset = bar->value() - bar->minimum();
    // lastOffset_ starts as NaN, so the first report never counts as movement.
    const bool moved = userScrolled && !std::isnan(lastOffset_) && std::abs(offset - lastOffset_) > 0.5;
    lastOffset_ = offset;
    const double visibleHeight = area_->viewport()->height();
    // The bar's range is the part that does not fit: 400 visible with a range of 0 to 1200 gives
    // 1600 of content.
    const double contentHeight = visibleHeight + (bar->maximum() - bar->minimum());
    // Posted rather than called directly, so the model's signals do not run inside the scroll
    // bar's or viewport's own event handling. The values are taken now, and the report is dropped
    // if the model has gone by then.
    QTimer::singleShot(0, model_.data(), [model = model_, moved, offset, visibleHeight, contentHeight] {
        if (model)
            model->updateScroll(moved, offset, visibleHeight, contentHeight);
    });
}

void ScrollViewProbe::scrollToTop(QAbstractScrollArea *area)
{
    QScrollBar *bar = area->verticalScrollBar();
    // The bar owns the animation, so it cannot outlive its target; DeleteWhenStopped frees it
    // earlier, when it ends.
    auto *animation = new QPropertyAnimation(bar, "value", bar);
    QEasingCurve easeInEaseOut(QEasingCurve::BezierSpline);
    easeInEaseOut.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    animation->setEasingCurve(easeInEaseOut);
    animation->setDuration(scrollToTopMs);
    animation->setStartValue(bar->value());
    animation->setEndValue(bar->minimum());
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---- The two views -----------------------------------------------------------------------------

namespace {

// Fades towards shown or hidden with ease-out: quicker in than out.
void fadeTo(QVariantAnimation &fade, double from, bool shown, int inMs, int outMs)
{
    fade.stop();
    fade.setEasingCurve(QEasingCurve::OutQuad);
    fade.setDuration(shown ? inMs : outMs);
    // Starting from the current opacity lets a fade reversed at 0.5 carry on from there without a
    // jump.
    fade.setStartValue(from);
    fade.setEndValue(shown ? 1.0 : 0.0);
    fade.start();
}

} // namespace

ScrollPositionThumb::ScrollPositionThumb(ScrollIndicatorModel &model, double bottomInset, QWidget *parent)
    : QWidget(parent)
    , model_(&model)
    , bottomInset_(bottomInset)
{
    // The widget covers its whole parent, so mouse events must pass through to the list beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    if (parent) {
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        opacity_ = value.toDouble();
        update();
    });
    connect(&model, &ScrollIndicatorModel::isVisibleChanged, this,
            [this] { fadeTo(fade_, opacity_, model_ && model_->isVisible(), 120, 350); });
    connect(&model, &ScrollIndicatorModel::fractionChanged, this, qOverload<>(&QWidget::update));
    connect(&model, &ScrollIndicatorModel::thumbRatioChanged, this, qOverload<>(&QWidget::update));
}

QRectF ScrollPositionThumb::thumbRect() const
{
    if (!model_)
        return {};
    // At a height of 208 with no inset the track is 200; a ratio of 0.25 gives a length of 50, and
    // a fraction of 0.5 a top of 75 + 4 = 79.
    const double track = std::max(0.0, height() - bottomInset_ - 8);
    // The 24 px minimum keeps the thumb visible in very long lists, and the outer limit keeps it
    // within a track shorter than that.
    const double length = std::min(track, std::max(24.0, track * model_->thumbRatio()));
    const double top = (track - length) * model_->fraction() + 4;
    return QRectF(width() - 3 - 3, top, 3, length);
}

bool ScrollPositionThumb::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void ScrollPositionThumb::paintEvent(QPaintEvent *)
{
    if (opacity_ <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    painter.setPen(Qt::NoPen);
    QColor fill = Palette::white;
    fill.setAlphaF(0.25f);
    painter.setBrush(fill);
    painter.drawRoundedRect(thumbRect(), 1.5, 1.5);
}

ScrollToTopButton::ScrollToTopButton(ScrollIndicatorModel &model, int inset, int contentInset, QWidget *parent)
    : QAbstractButton(parent)
    , model_(&model)
    , inset_(inset)
    , contentInset_(contentInset)
{
    setFixedSize(24, 24);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(tr("Back to top"));
    // The button starts fully transparent, so clicks pass through it until follow() shows it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (parent)
        parent->installEventFilter(this);
    place();
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (model_)
            model_->jumpToTop();
    });
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        opacity_ = value.toDouble();
        update();
    });
    connect(&model, &ScrollIndicatorModel::showsJumpToTopChanged, this, [this] { follow(); });
}

void ScrollToTopButton::follow()
{
    const bool shown = model_ && model_->showsJumpToTop();
    // Clicks are switched before the fade begins, so a button that is fading out no longer takes
    // them.
    setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    fadeTo(fade_, opacity_, shown, 150, 350);
}

void ScrollToTopButton::place()
{
    // In a parent 300 wide with inset 8 and contentInset 4, the button's x is 300 - 8 - 4 - 24 =
    // 264 and its y is 8.
    if (parentWidget())
        move(parentWidget()->width() - inset_ - contentInset_ - width(), inset_);
}

bool ScrollToTopButton::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QAbstractButton::eventFilter(watched, event);
}

void ScrollToTopButton::paintEvent(QPaintEvent *)
{
    if (opacity_ <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::grey44);
    painter.drawRoundedRect(QRectF(rect()), 5, 5);
    const QSize glyph(11, 11);
    painter.drawPixmap(QRect(QPoint((width() - glyph.width()) / 2, (height() - glyph.height()) / 2), glyph),
                       Icon::pixmap(QStringLiteral("arrow.up"), glyph, Palette::greyB9, devicePixelRatioF()));
}
