#pragma once

#include <QAbstractAnimation>
#include <QAnimationDriver>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QVariantAnimation>

// Runs every animation under the object to its end at once, as if its time had passed;
// endless ones keep running.
inline void finishAnimations(QObject *root)
{
    // Finishing one animation can start others (a layout glide after a drop); a few rounds
    // take those too.
    for (int round = 0; round < 4; ++round) {
        bool any = false;
        for (QVariantAnimation *animation : root->findChildren<QVariantAnimation *>()) {
            // Endless ones (spinners) have no end to run to.
            if (animation->state() == QAbstractAnimation::Running && animation->loopCount() > 0) {
                animation->setCurrentTime(animation->totalDuration());
                any = true;
            }
        }
        if (!any)
            return;
    }
}

// The animations and repeating timers under the object that run now: what wakes the window's
// thread.
inline QList<QObject *> runningMotions(QObject *root)
{
    QList<QObject *> running;
    for (QAbstractAnimation *animation : root->findChildren<QAbstractAnimation *>()) {
        if (animation->state() == QAbstractAnimation::Running)
            running.append(animation);
    }
    for (QTimer *timer : root->findChildren<QTimer *>()) {
        if (timer->isActive() && !timer->isSingleShot())
            running.append(timer);
    }
    return running;
}

// While it lives, the animations' clock stands still: an animation started meanwhile moves only
// when the test puts it at a time (setCurrentTime), however long the machine takes between two
// steps of the test. Made while nothing animates. Main thread.
class FrozenAnimationClock : public QAnimationDriver {
public:
    FrozenAnimationClock() { install(); }
    ~FrozenAnimationClock() override { uninstall(); }
    FrozenAnimationClock(const FrozenAnimationClock &) = delete;
    FrozenAnimationClock &operator=(const FrozenAnimationClock &) = delete;

    qint64 elapsed() const override { return 0; }
};
