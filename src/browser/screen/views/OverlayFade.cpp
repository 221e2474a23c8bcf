/*
 * Fades a card by animating an opacity effect put on it for that purpose. Both entry points run
 * through fade and differ in the end: a card faded in loses the effect, a card faded out is
 * deleted.
 */
#include "browser/screen/views/OverlayFade.h"

#include "ui/Motion.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QWidget>

namespace OverlayFade {

namespace {

void fade(QWidget *card, double from, double to, bool deleteAfter)
{
    auto *effect = new QGraphicsOpacityEffect(card);
    effect->setOpacity(from);
    // The card takes ownership of the effect and deletes one set earlier.
    card->setGraphicsEffect(effect);
    auto *animation = new QPropertyAnimation(effect, "opacity", card);
    animation->setDuration(durationMs);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setEasingCurve(Motion::easeInOutCurve());
    QObject::connect(animation, &QPropertyAnimation::finished, card, [card, deleteAfter] {
        if (deleteAfter)
            card->deleteLater();
        else
            card->setGraphicsEffect(nullptr); // drawn plainly once it is in
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

void fadeIn(QWidget *card)
{
    fade(card, 0, 1, false);
}

void fadeOutAndDelete(QWidget *card)
{
    // The card lives on until the fade ends, so clicks must already pass through it.
    card->setAttribute(Qt::WA_TransparentForMouseEvents);
    card->clearFocus();
    fade(card, 1, 0, true);
}

} // namespace OverlayFade
