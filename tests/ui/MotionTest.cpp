#include "ui/Motion.h"

#include <QColor>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Moves the running animation of a value to a point of its run, without waiting.
void seek(AnimatedValue &value, int ms)
{
    value.animation().setCurrentTime(ms);
}

} // namespace

TEST(Motion, RunsFromTheStartToTheTargetAlongItsCurve)
{
    struct Case {
        const char *name;
        Motion::Timing timing;
        int expectedDuration;
    };
    const Case cases[] = {
        {"ease-in-out 0.2 s", Motion::easeInOut(200), 200},
        {"ease-in-out 0.15 s", Motion::easeInOut(150), 150},
        {"ease-out 0.6 s", Motion::easeOut(600), 600},
        {"drag spring", Motion::dragSpring(), Motion::springSettleMs(0.28, 0.82)},
        {"drop spring", Motion::dropSpring(), Motion::springSettleMs(0.3, 0.85)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AnimatedValue value(2.0, c.timing);
        QSignalSpy finished(&value, &AnimatedValue::finished);
        value.animateTo(10.0);
        EXPECT_TRUE(value.isRunning());
        EXPECT_EQ(value.animation().duration(), c.expectedDuration);
        EXPECT_DOUBLE_EQ(value.toDouble(), 2.0);
        EXPECT_EQ(value.target().toDouble(), 10.0);

        // Every point of the run lies where the curve puts it between the two ends.
        for (int step = 1; step < 10; ++step) {
            const int ms = c.expectedDuration * step / 10;
            seek(value, ms);
            const double expected = 2.0 + 8.0 * c.timing.curve.valueForProgress(double(ms) / c.expectedDuration);
            EXPECT_NEAR(value.toDouble(), expected, 1e-9) << "at " << ms << " ms";
        }
        seek(value, c.expectedDuration);
        EXPECT_DOUBLE_EQ(value.toDouble(), 10.0);
        EXPECT_FALSE(value.isRunning());
        EXPECT_EQ(finished.count(), 1);
    }
}

TEST(Motion, CurvesHaveTheirShape)
{
    const QEasingCurve inOut = Motion::easeInOutCurve();
    EXPECT_NEAR(inOut.valueForProgress(0.5), 0.5, 1e-6);
    // Slow at both ends: behind a straight line early, ahead of it late.
    EXPECT_LT(inOut.valueForProgress(0.2), 0.1);
    EXPECT_GT(inOut.valueForProgress(0.8), 0.9);
    const QEasingCurve out = Motion::easeOutCurve();
    EXPECT_GT(out.valueForProgress(0.2), 0.3);
    EXPECT_GT(out.valueForProgress(0.5), 0.65);

    // The springs overshoot their target by about 1 % and end exactly on it.
    for (const Motion::Timing &timing : {Motion::dragSpring(), Motion::dropSpring()}) {
        double peak = 0;
        for (int i = 0; i <= 1000; ++i)
            peak = std::max(peak, timing.curve.valueForProgress(i / 1000.0));
        EXPECT_GT(peak, 1.0);
        EXPECT_LT(peak, 1.02);
        EXPECT_EQ(timing.curve.valueForProgress(1.0), 1.0);
        EXPECT_GT(timing.curve.valueForProgress(0.5), 0.98);
    }
    // A critically damped spring never passes its target.
    for (int i = 0; i <= 100; ++i)
        EXPECT_LE(Motion::springProgress(i / 100.0, 0.3, 1.0), 1.0);
    // The run ends once the swing has settled to within 0.1 %.
    const double settle = Motion::springSettleMs(0.3, 0.85) / 1000.0;
    EXPECT_NEAR(Motion::springProgress(settle, 0.3, 0.85), 1.0, 0.001);
    EXPECT_GT(std::abs(Motion::springProgress(settle * 0.5, 0.3, 0.85) - 1.0), 0.001);
}

TEST(Motion, ANewTargetTurnsFromWhereTheValueStands)
{
    AnimatedValue value(0.0, Motion::easeInOut(200));
    value.animateTo(1.0);
    seek(value, 100);
    const double midway = value.toDouble();
    ASSERT_GT(midway, 0.0);
    ASSERT_LT(midway, 1.0);

    QSignalSpy changes(&value, &AnimatedValue::valueChanged);
    value.animateTo(0.0);
    // Nothing jumps: the reverse run starts at the value reached, and takes the full time.
    EXPECT_DOUBLE_EQ(value.toDouble(), midway);
    for (const QList<QVariant> &change : std::as_const(changes))
        EXPECT_DOUBLE_EQ(change.at(0).toDouble(), midway);
    EXPECT_EQ(value.animation().duration(), 200);
    seek(value, 20);
    EXPECT_LT(value.toDouble(), midway);
    EXPECT_GT(value.toDouble(), 0.0);
    seek(value, 200);
    EXPECT_DOUBLE_EQ(value.toDouble(), 0.0);

    // The same target again neither restarts nor moves the run.
    value.animateTo(1.0);
    seek(value, 50);
    const double quarter = value.toDouble();
    value.animateTo(1.0);
    EXPECT_EQ(value.animation().currentTime(), 50);
    EXPECT_DOUBLE_EQ(value.toDouble(), quarter);
}

TEST(Motion, JumpsAndFinishesAtOnce)
{
    AnimatedValue value(0.0, Motion::easeInOut(150));
    QSignalSpy finished(&value, &AnimatedValue::finished);
    value.animateTo(0.5);
    value.finish();
    EXPECT_DOUBLE_EQ(value.toDouble(), 0.5);
    EXPECT_FALSE(value.isRunning());
    EXPECT_EQ(finished.count(), 1);

    value.animateTo(1.0);
    value.jumpTo(0.25);
    EXPECT_DOUBLE_EQ(value.toDouble(), 0.25);
    EXPECT_DOUBLE_EQ(value.target().toDouble(), 0.25);
    EXPECT_FALSE(value.isRunning());

    // Without a duration a new target is taken at once.
    AnimatedValue instant(0.0, Motion::Timing{0, Motion::easeInOutCurve()});
    instant.animateTo(3.0);
    EXPECT_DOUBLE_EQ(instant.toDouble(), 3.0);
    EXPECT_FALSE(instant.isRunning());
}

TEST(Motion, ColoursBlendOnTheWay)
{
    AnimatedValue colour(QColor(0, 0, 0), Motion::easeInOut(200));
    colour.animateTo(QColor(200, 100, 50));
    seek(colour, 100);
    const QColor half = colour.value().value<QColor>();
    EXPECT_NEAR(half.red(), 100, 1);
    EXPECT_NEAR(half.green(), 50, 1);
    EXPECT_NEAR(half.blue(), 25, 1);
    seek(colour, 200);
    EXPECT_EQ(colour.value().value<QColor>(), QColor(200, 100, 50));
}
