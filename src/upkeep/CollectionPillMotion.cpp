/*
 * Runs one animated value for each part of the pill's state and passes their changes on as a
 * single signal. moveTo and jumpTo record the target, then drive the values through set();
 * shares() and isMoving() read the values as they stand.
 */
#include "upkeep/CollectionPillMotion.h"

namespace {

double shareOf(bool on)
{
    return on ? 1.0 : 0.0;
}

} // namespace

CollectionPillMotion::CollectionPillMotion(State initial, QObject *parent)
    : QObject(parent)
    , target_(initial)
    , selected_(shareOf(initial.selected), Motion::easeInOut(selectionMilliseconds), this)
    , dimmed_(shareOf(initial.dimmed), Motion::easeInOut(hideMilliseconds), this)
    , mark_(shareOf(initial.showsMark), Motion::easeInOut(hideMilliseconds), this)
    , marked_(shareOf(initial.marked), Motion::easeInOut(hideMilliseconds), this)
{
    for (AnimatedValue *value : {&selected_, &dimmed_, &mark_, &marked_})
        connect(value, &AnimatedValue::valueChanged, this, &CollectionPillMotion::changed);
}

void CollectionPillMotion::moveTo(State state)
{
    // Recorded before a value moves, so a listener that asks for target() meanwhile gets the new
    // state.
    target_ = state;
    set(selected_, state.selected, true);
    set(dimmed_, state.dimmed, true);
    set(mark_, state.showsMark, true);
    set(marked_, state.marked, true);
}

void CollectionPillMotion::jumpTo(State state)
{
    target_ = state;
    set(selected_, state.selected, false);
    set(dimmed_, state.dimmed, false);
    set(mark_, state.showsMark, false);
    set(marked_, state.marked, false);
}

void CollectionPillMotion::set(AnimatedValue &value, bool on, bool animated)
{
    if (animated)
        value.animateTo(shareOf(on));
    else
        value.jumpTo(shareOf(on));
}

CollectionPillMotion::Shares CollectionPillMotion::shares() const
{
    return {selected_.toDouble(), dimmed_.toDouble(), mark_.toDouble(), marked_.toDouble()};
}

bool CollectionPillMotion::isMoving() const
{
    // One moving value is enough: when selection and dimming start together, the selection runs on
    // for 100 ms after the dimming ends.
    return selected_.isRunning() || dimmed_.isRunning() || mark_.isRunning() || marked_.isRunning();
}
