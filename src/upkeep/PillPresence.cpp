/*
 * Moves one share between 0 and 1 and reports gone when a leaving pill reaches 0.
 */
#include "upkeep/PillPresence.h"

PillPresence::PillPresence(bool present, QObject *parent)
    : PillPresence(present, changeTiming(), parent)
{
}

PillPresence::PillPresence(bool present, Motion::Timing timing, QObject *parent)
    : QObject(parent)
    , share_(present ? 1.0 : 0.0, std::move(timing), this)
{
    connect(&share_, &AnimatedValue::valueChanged, this, &PillPresence::changed);
    connect(&share_, &AnimatedValue::finished, this, [this] {
        // An enter in the meantime clears leaving_, so no gone follows.
        if (leaving_ && share() <= 0.0)
            emit gone();
    });
}

void PillPresence::enter()
{
    leaving_ = false;
    share_.animateTo(1.0);
}

void PillPresence::leave()
{
    leaving_ = true;
    // Already absent and at rest, so gone is told at once.
    if (share() <= 0.0 && !share_.isRunning()) {
        emit gone();
        return;
    }
    share_.animateTo(0.0);
}
