/*
 * Runs a single progress value from 0 to 1, from which opacity and scale are both derived, and
 * announces each step through changed.
 */
#include "upkeep/views/PillReveal.h"

#include <QEasingCurve>
#include <QTimer>

PillReveal::PillReveal(bool isNew, QObject *parent)
    : QObject(parent)
    , isVisible_(!isNew)
    , progress_(isNew ? 0.0 : 1.0)
{
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    animation_.setDuration(durationMilliseconds);
    // A spring without overshoot settles like an ease-out.
    animation_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        progress_ = value.toDouble();
        emit changed();
    });
}

void PillReveal::start()
{
    if (isVisible_)
        return;
    // Set before the animation runs, so a second call returns early and cannot restart it.
    isVisible_ = true;
    QTimer::singleShot(0, this, [this] { animation_.start(); });
}
