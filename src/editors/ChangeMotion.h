#pragma once

#include "ui/Motion.h"

#include <QObject>
#include <QVariant>

class QWidget;

// How an editor's control follows the state its owner gives it: at once while the owner puts in
// its first values, then, once its card switches the motion on, each change eases in and out
// over 0.15 s. A control keeps one ChangeMotion, takes its moving values from it and paints with
// their current values; every step repaints the control. Main thread only.
class ChangeMotion : public QObject {
    Q_OBJECT
public:
    static constexpr int durationMs = 150;

    explicit ChangeMotion(QWidget *control);

    // A value that follows one part of the control's state, starting at `initial`. The motion
    // owns it.
    AnimatedValue *follow(const QVariant &initial);
    // Moves a value to a new target: at once, or over the change motion while it animates.
    void set(AnimatedValue *value, const QVariant &target) const;

    bool animates() const { return animates_; }
    void setAnimates(bool animates) { animates_ = animates; }
    // Switches the motion of every control under the object.
    static void setAnimatesUnder(QObject *root, bool animates);

private:
    QWidget *control_;
    bool animates_ = false;
};
