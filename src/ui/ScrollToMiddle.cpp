/*
 * Turns a content position into a scroll bar value and moves the bar there, animated or at once.
 */
#include "ui/ScrollToMiddle.h"

#include <QAbstractScrollArea>
#include <QPropertyAnimation>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace ScrollToMiddle {

void scroll(QAbstractScrollArea &area, QPropertyAnimation *&animation, double contentY, int durationMs)
{
    QScrollBar *bar = area.verticalScrollBar();
    // Position 500 in a viewport 300 high gives 500 - 150 = 350; near either end the clamp leaves
    // the line off the middle.
    const int target =
        std::clamp(int(std::lround(contentY - area.viewport()->height() / 2.0)), bar->minimum(), bar->maximum());
    if (!animation) {
        animation = new QPropertyAnimation(bar, "value", &area);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
    }
    // Comes before the direct jump too, or a running animation would go on moving the bar
    // afterwards.
    animation->stop();
    if (!area.isVisible() || target == bar->value()) {
        bar->setValue(target);
        return;
    }
    animation->setDuration(durationMs);
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    animation->start();
}

} // namespace ScrollToMiddle
