#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// Runs a step once after a delay on the main thread. The timed sequences of the tree take one
// so that tests can hand the steps out by hand.
using StepScheduler = std::function<void(int delayMs, std::function<void()> step)>;

// Steps on single-shot timers owned by owner: a step whose owner is gone never runs.
inline StepScheduler stepsOwnedBy(QObject *owner)
{
    return [owner](int delayMs, std::function<void()> step) { QTimer::singleShot(delayMs, owner, std::move(step)); };
}
