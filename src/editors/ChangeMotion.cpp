/*
 * Creates animated values for one control, repaints it as they change, and jumps or eases them
 * according to a single shared flag.
 */
#include "editors/ChangeMotion.h"

#include <QWidget>

ChangeMotion::ChangeMotion(QWidget *control)
    : QObject(control)
    , control_(control)
{
}

AnimatedValue *ChangeMotion::follow(const QVariant &initial)
{
    auto *value = new AnimatedValue(initial, Motion::easeInOut(durationMs), this);
    connect(value, &AnimatedValue::valueChanged, control_, qOverload<>(&QWidget::update));
    return value;
}

void ChangeMotion::set(AnimatedValue *value, const QVariant &target) const
{
    if (animates_)
        value->animateTo(target);
    else
        value->jumpTo(target);
}

// Finds motions at any depth, as each is a child of its control. Controls added later start
// without motion.
void ChangeMotion::setAnimatesUnder(QObject *root, bool animates)
{
    for (ChangeMotion *motion : root->findChildren<ChangeMotion *>())
        motion->setAnimates(animates);
}
