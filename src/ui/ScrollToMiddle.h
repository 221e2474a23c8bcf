#pragma once

class QAbstractScrollArea;
class QPropertyAnimation;

// Scrolls a list so that a line of its content (in content coordinates) stands in the middle
// of the visible area, clamped to the scroll range, with ease-in-out over the given time; at
// once while the list is hidden. The animation is made on first use as a child of the list and
// kept in animation; a new scroll stops the one under way. Main thread only.
namespace ScrollToMiddle {
void scroll(QAbstractScrollArea &area, QPropertyAnimation *&animation, double contentY, int durationMs);
}
