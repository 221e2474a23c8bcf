/*
 * One animated value, running between 0 and 1, sets both the card's opacity and the backdrop's
 * alpha, while open_ changes at once and says which way the fade is going. Card and label are
 * placed by hand in place(), which runs again after a resize, a new key frame or a change of
 * open_.
 */
#include "audition/views/ChordKeyPickerLayer.h"

#include "audition/views/ChordKeyPickerPopUp.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>

ChordKeyPickerLayer::ChordKeyPickerLayer(HotkeyManager &hotkeys, UserSettings &settings, QWidget *parent)
    : QWidget(parent)
    , card_(new ChordKeyPickerPopUp(hotkeys, settings, this))
    , label_(new ChordKeyFloatingLabel(hotkeys, settings, this))
    , presence_(0.0, Motion::easeInOut(fadeMs), this)
{
    label_->hide();
    card_->setGraphicsEffect(new QGraphicsOpacityEffect(card_));
    connect(&presence_, &AnimatedValue::valueChanged, this, &ChordKeyPickerLayer::applyPresence);
    // Testing open_ keeps the end of a fade in from being reported as a dismissal.
    connect(&presence_, &AnimatedValue::finished, this, [this] {
        if (!open_)
            emit dismissed();
    });
    applyPresence();
    presence_.animateTo(1.0);
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    // Qt holds back the resize event of a hidden widget until it is shown, so the first placing is
    // done here.
    place();
}

void ChordKeyPickerLayer::setKeyButtonFrame(std::optional<QRect> frame)
{
    keyFrame_ = frame;
    place();
}

void ChordKeyPickerLayer::setOpen(bool open)
{
    if (open == open_)
        return;
    // Set before the animation starts, because place() and the finished handler both read it.
    open_ = open;
    setAttribute(Qt::WA_TransparentForMouseEvents, !open);
    place();
    presence_.animateTo(open ? 1.0 : 0.0);
}

void ChordKeyPickerLayer::applyPresence()
{
    static_cast<QGraphicsOpacityEffect *>(card_->graphicsEffect())->setOpacity(presence_.toDouble());
    update();
}

void ChordKeyPickerLayer::place()
{
    const QRect cardArea = card_->cardRect();
    const QPoint cardOrigin(width() - trailingPadding - cardArea.width(), height() - bottomPadding - cardArea.height());
    // The widget is larger than the card it draws, so the card's inner offset is taken off. In a
    // 1000 by 700 layer, a 200 by 150 card has its corner at (790, 418).
    card_->move(cardOrigin - cardArea.topLeft());
    label_->setVisible(open_ && keyFrame_.has_value());
    if (keyFrame_) {
        label_->setGeometry(*keyFrame_);
        label_->raise();
    }
}

bool ChordKeyPickerLayer::eventFilter(QObject *watched, QEvent *event)
{
    // No layout sizes this layer; the parent's resize is passed on here, and the resize event that
    // follows calls place().
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void ChordKeyPickerLayer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void ChordKeyPickerLayer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, float(backdropOpacity * presence_.toDouble())));
}

void ChordKeyPickerLayer::mousePressEvent(QMouseEvent *event)
{
    // Clicks on the card stay with the card; the rest of the backdrop closes the picker.
    if (!card_->cardRect().contains(card_->mapFrom(this, event->position().toPoint())))
        emit closeRequested();
    // Accepted even over the card, so that a press does not travel on to the parent.
    event->accept();
}
