#pragma once

#include <QObject>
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
