#pragma once

#include <QPoint>

#include <optional>

// Tells a tap from a drag on a preview picture: a left press that moves 5 px or more before it is
// released starts a drag (once); a press released before that is a tap. Every left press starts
// over, because a drag that ran takes its release with it: the view never hears of it.
class DragOrTap {
public:
    void press(Qt::MouseButton button, QPoint at)
    {
        if (button != Qt::LeftButton)
            return;
        pressAt_ = at;
        dragging_ = false;
    }

    // True once, when the moving press becomes a drag.
    bool startsDrag(Qt::MouseButtons buttons, QPoint at)
    {
        if (!(buttons & Qt::LeftButton) || !pressAt_ || dragging_ || (at - *pressAt_).manhattanLength() < 5)
            return false;
        dragging_ = true;
        return true;
    }

    // True when the released press was a tap; the tracking starts over either way.
    bool releaseIsTap()
    {
        const bool tap = pressAt_ && !dragging_;
        pressAt_.reset();
        dragging_ = false;
        return tap;
    }

private:
    std::optional<QPoint> pressAt_;
    bool dragging_ = false;
};
