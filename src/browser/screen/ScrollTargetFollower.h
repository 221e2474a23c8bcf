#pragma once

#include <QObject>
#include <QRectF>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <optional>

class BrowserState;

// Follows the state's scroll target for the list: a new target is scrolled to once, and 0.3 s
// later (the length of the scroll) the target is cleared, so that later refreshes of the rows
// leave the scroll position to the user. When no list can scroll (no collection is shown) the
// target is kept. Window-free; main thread.
class ScrollTargetFollower : public QObject {
    Q_OBJECT
public:
    static constexpr int clearDelayMs = 300;

    // scrollTo scrolls the shown list to the row and says whether a list was there to scroll.
    ScrollTargetFollower(BrowserState &state, std::function<bool(const QUuid &id)> scrollTo, QObject *parent = nullptr);

    // Called after the rows were made again: scrolls when the target changed since.
    void follow();

    // The line the target's offset is measured from: half the screen's height, 300 without one.
    static constexpr double fallbackReferenceHeight = 300;
    static double referenceHeight(std::optional<double> screenHeight);
    // The target row's frame (in the list's visible area; none while no row is the target)
    // becomes the state's target offset: the frame's mid y less the reference height and the
    // current scroll position.
    void reportTargetFrame(const std::optional<QRectF> &frame, double referenceHeight);

private:
    BrowserState &state_;
    std::function<bool(const QUuid &)> scrollTo_;
    std::optional<QUuid> followed_;
    QTimer clearTimer_;
};
