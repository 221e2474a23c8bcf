#pragma once

#include "ui/Motion.h"

#include <QObject>

// How a collection pill's look follows its state. Each part of the state is a share from 0 to 1
// that moves to its new end along an ease-in-out: the selection over 0.3 s, and over 0.2 s the
// hide mode's swap of colour dot and hide mark, the dimming of a hidden collection and the
// hide mark's marked look. A new state while a share moves turns it from where it stands.
// The painting reads shares() on every frame (CollectionPillLook). Main thread only.
class CollectionPillMotion : public QObject {
    Q_OBJECT
public:
    static constexpr int selectionMilliseconds = 300;
    static constexpr int hideMilliseconds = 200;

    struct State {
        bool selected = false;
        // Drawn at reduced opacity: a hidden collection in hide mode.
        bool dimmed = false;
        // The hide mark stands in place of the colour dot.
        bool showsMark = false;
        // The hide mark shows the collection as hidden.
        bool marked = false;
        bool operator==(const State &) const = default;
    };
    // Where each part of the look stands between its two ends (0: false, 1: true).
    struct Shares {
        double selected = 0;
        double dimmed = 0;
        double mark = 0;
        double marked = 0;
    };

    explicit CollectionPillMotion(State initial, QObject *parent = nullptr);

    // Moves each part that changed towards the new state over its timing.
    void moveTo(State state);
    // Takes the state at once, ending any motion.
    void jumpTo(State state);

    State target() const { return target_; }
    Shares shares() const;
    bool isMoving() const;

signals:
    // A share moved: the pill is to be repainted.
    void changed();

private:
    void set(AnimatedValue &value, bool on, bool animated);

    State target_;
    AnimatedValue selected_;
    AnimatedValue dimmed_;
    AnimatedValue mark_;
    AnimatedValue marked_;
};
