#pragma once

#include <vector>

// How a progress bar moves to the values it is given: each change is drawn over a fixed time
// with an ease-in-out curve, and changes that come before the last one is drawn add to it
// rather than start it again from where the bar stands. So the bar shows the latest value at
// most that time after it was given, however often values come. Times are in seconds, from
// any clock that only goes forward. Window-free; one thread at a time.
class ProgressMotion {
public:
    static constexpr double defaultDuration = 0.2;

    explicit ProgressMotion(double duration = defaultDuration);

    // The value to move to, given at the time now.
    void setTarget(double value, double now);
    double target() const { return target_; }
    // The value drawn at the time now (not before the last setTarget).
    double valueAt(double now) const;
    bool isMovingAt(double now) const;

private:
    struct Change {
        double start = 0;
        double delta = 0;
    };

    double duration_;
    double target_ = 0;
    std::vector<Change> changes_; // the ones still being drawn, oldest first
};
