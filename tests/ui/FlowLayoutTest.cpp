#include "ui/FlowArrangement.h"
#include "ui/FlowLayout.h"
#include "ui/Motion.h"

#include <QCoreApplication>
#include <QPropertyAnimation>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using FlowArrangement::Slot;

// Four pills A, B, C, D and an add pill, 28 high, as the collection bar lays them out.
const std::vector<QSizeF> kPills = {{60, 28}, {50, 28}, {70, 28}, {40, 28}, {27, 28}};
constexpr double kSpacing = 5;

std::vector<QPointF> origins(const std::vector<QRectF> &frames)
{
    std::vector<QPointF> points;
    for (const QRectF &frame : frames)
        points.push_back(frame.topLeft());
    return points;
}

} // namespace

TEST(FlowArrangement, SizeOfTheRows)
{
    struct Case {
        const char *what;
        std::vector<QSizeF> sizes;
        std::optional<double> width;
        QSizeF expected;
    };
    const Case cases[] = {
        {"nothing, no width", {}, std::nullopt, {0, 0}},
        {"nothing, a width", {}, 120.0, {120, 0}},
        // One row: every width followed by one spacing (60+50+70+40+27 + 5*5).
        {"no width proposed", kPills, std::nullopt, {272, 28}},
        {"all fit", kPills, 400.0, {400, 28}},
        // 60+5+50 = 115 fits 150; C at 120 would end at 190: second row C, D (at 75, ends 115),
        // add pill at 120 ends 147.
        {"two rows", kPills, 150.0, {150, 61}},
        // Exactly reaching the edge does not wrap: A ends at 60, B starts at 65 and ends at 115.
        {"edge is inclusive", {{60, 28}, {50, 28}}, 115.0, {115, 28}},
        {"one past the edge wraps", {{60, 28}, {50, 28}}, 114.0, {114, 61}},
        // A pill wider than the width takes its own row; the next one wraps below it.
        {"too wide", {{80, 28}, {20, 20}}, 50.0, {50, 53}},
        // Rows take the height of their tallest item.
        {"row height", {{30, 10}, {30, 20}, {30, 15}}, 65.0, {65, 40}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FlowArrangement::sizeThatFits(c.sizes, c.width, kSpacing), c.expected);
    }
}

TEST(FlowArrangement, RowFramesStartEachRowWithoutSpacing)
{
    const auto frames = FlowArrangement::rowFrames(kPills, QRectF(10, 10, 150, 100), kSpacing);
    const std::vector<QPointF> expected = {{10, 10}, {75, 10}, {10, 43}, {85, 43}, {130, 43}};
    EXPECT_EQ(origins(frames), expected);

    const auto wide = FlowArrangement::rowFrames({{80, 28}, {20, 20}, {20, 20}}, QRectF(0, 0, 50, 100), kSpacing);
    EXPECT_EQ(wide[0], QRectF(0, 0, 80, 28));
    EXPECT_EQ(wide[1], QRectF(0, 33, 20, 20));
    EXPECT_EQ(wide[2], QRectF(25, 33, 20, 20));
}

TEST(FlowArrangement, DragSlotsPutTheGapWhereTheItemWillLandAndKeepTheLastItemLast)
{
    const Slot gap;
    struct Case {
        const char *what;
        int dragging;
        std::optional<int> target;
        std::vector<Slot> expected;
    };
    const Case cases[] = {
        // Dragging A left of C's centre: B, gap, C, D, add pill.
        {"A to before C", 0, 2, {1, gap, 2, 3, 4}},
        // Right of the last pill's centre: the gap stands just before the add pill.
        {"A to the end", 0, 4, {1, 2, 3, gap, 4}},
        {"target past the end", 0, 9, {1, 2, 3, gap, 4}},
        {"D to the front", 3, 0, {gap, 0, 1, 2, 4}},
        {"C to before B", 2, 1, {0, gap, 1, 3, 4}},
        // Its own position and the one after it leave the gap where the item was.
        {"B to its own place", 1, 1, {0, gap, 2, 3, 4}},
        {"B to the place after it", 1, 2, {0, gap, 2, 3, 4}},
        {"no target yet", 2, std::nullopt, {0, 1, gap, 3, 4}},
        {"negative target", 2, -3, {gap, 0, 1, 3, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FlowArrangement::dragSlots(5, c.dragging, c.target), c.expected);
    }
}

TEST(FlowArrangement, PlacementWithTheGap)
{
    const QRectF bounds(0, 0, 400, 100);
    // A dragged towards C: B at 0, gap (A's 60) at 55, C at 120, D at 195, add pill at 240.
    const auto placement = FlowArrangement::place(kPills, bounds, kSpacing, 0, 2);
    const std::vector<QPointF> expected = {{0, 0}, {0, 0}, {120, 0}, {195, 0}, {240, 0}};
    EXPECT_EQ(origins(placement.frames), expected);
    ASSERT_TRUE(placement.gap);
    EXPECT_EQ(*placement.gap, QRectF(55, 0, 60, 28));

    // The gap may wrap: with 150 wide, B, gap on row 1; C, D, add on row 2.
    const auto wrapped = FlowArrangement::place(kPills, QRectF(0, 0, 150, 100), kSpacing, 0, 2);
    EXPECT_EQ(*wrapped.gap, QRectF(55, 0, 60, 28));
    EXPECT_EQ(wrapped.frames[2].topLeft(), QPointF(0, 33));
    EXPECT_EQ(wrapped.frames[4].topLeft(), QPointF(120, 33));

    // Plain placement: no drag, a single item, or a dragged index out of range.
    const auto natural = FlowArrangement::rowFrames(kPills, bounds, kSpacing);
    for (std::optional<int> dragging : {std::optional<int>{}, std::optional<int>{5}, std::optional<int>{-1}}) {
        const auto plain = FlowArrangement::place(kPills, bounds, kSpacing, dragging, 1);
        EXPECT_EQ(plain.frames, natural);
        EXPECT_FALSE(plain.gap);
    }
    const auto single = FlowArrangement::place({{27, 28}}, bounds, kSpacing, 0, 0);
    EXPECT_FALSE(single.gap);
    EXPECT_TRUE(FlowArrangement::place({}, bounds, kSpacing, 0, 0).frames.empty());
}

TEST(FlowLayout, WrapsWidgetsAndShiftsTheDraggedOne)
{
    QWidget parent;
    auto *layout = new FlowLayout(&parent, 5);
    layout->setContentsMargins(10, 10, 10, 10);
    std::vector<QWidget *> pills;
    for (const QSizeF &size : kPills) {
        auto *pill = new QWidget;
        pill->setFixedSize(size.toSize());
        layout->addWidget(pill);
        pills.push_back(pill);
    }
    EXPECT_EQ(layout->sizeHint(), QSize(292, 48));
    EXPECT_EQ(layout->heightForWidth(170), 81);
    EXPECT_EQ(layout->minimumSize(), QSize(90, 48));

    layout->setGeometry(QRect(0, 0, 170, 81));
    EXPECT_EQ(pills[2]->pos(), QPoint(10, 43));

    layout->setDrag(0, 2);
    layout->setDragTranslation(QPointF(30, 4));
    EXPECT_EQ(pills[0]->pos(), QPoint(40, 14));
    EXPECT_EQ(pills[1]->pos(), QPoint(10, 10));
    EXPECT_EQ(layout->gapGeometry(), QRect(65, 10, 60, 28));

    // A hidden widget takes no place and no index.
    pills[1]->hide();
    layout->setDrag(std::nullopt, std::nullopt);
    layout->setGeometry(QRect(0, 0, 170, 81));
    EXPECT_EQ(pills[2]->pos(), QPoint(75, 10));
    EXPECT_FALSE(layout->gapGeometry());

    auto *first = new QWidget;
    first->setFixedSize(20, 20);
    layout->insertWidget(0, first);
    layout->setGeometry(QRect(0, 0, 170, 81));
    EXPECT_EQ(first->pos(), QPoint(10, 10));
    EXPECT_EQ(pills[0]->pos(), QPoint(35, 10));
}

namespace {

// A widget whose size hint can change, as a pill's does when its look changes.
class Sized : public QWidget {
public:
    explicit Sized(QSize size) : size_(size) { setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }
    void setHint(QSize size)
    {
        size_ = size;
        updateGeometry();
    }
    QSize sizeHint() const override { return size_; }

private:
    QSize size_;
};

} // namespace

// In a change whose sizes move too, a widget that grows glides to its new size as it glides to
// its new place, and its neighbours glide along; otherwise it takes its new size at once.
TEST(FlowLayout, AWidgetThatChangesSizeGlidesToItWhenSizesMove)
{
    for (const bool glidesResizes : {true, false}) {
        SCOPED_TRACE(glidesResizes ? "sizes move" : "sizes jump");
        QWidget parent;
        auto *layout = new FlowLayout(&parent, 5);
        layout->setContentsMargins(10, 10, 10, 10);
        std::vector<Sized *> pills;
        for (const QSizeF &size : kPills) {
            auto *pill = new Sized(size.toSize());
            layout->addWidget(pill);
            pills.push_back(pill);
        }
        parent.resize(400, 48);
        parent.show();
        layout->setGeometry(QRect(0, 0, 400, 48));
        ASSERT_EQ(pills[0]->geometry(), QRect(10, 10, 60, 28));
        ASSERT_EQ(pills[1]->pos(), QPoint(75, 10));

        layout->setAnimationDuration(200);
        layout->setAnimationCurve(QEasingCurve::Linear);
        layout->setGlidesResizes(glidesResizes);
        // A leading mark 4 px wider at the front; the second one 4 px narrower.
        pills[0]->setHint({64, 28});
        pills[1]->setHint({46, 28});
        layout->setGeometry(QRect(0, 0, 400, 48));
        for (QPropertyAnimation *glide : parent.findChildren<QPropertyAnimation *>())
            glide->setCurrentTime(100);
        if (glidesResizes) {
            EXPECT_EQ(pills[0]->geometry(), QRect(10, 10, 62, 28));
            EXPECT_EQ(pills[1]->geometry(), QRect(77, 10, 48, 28));
        } else {
            EXPECT_EQ(pills[0]->geometry(), QRect(10, 10, 64, 28));
            EXPECT_EQ(pills[1]->geometry(), QRect(79, 10, 46, 28));
        }
        // B's end moved by 0 (4 - 4): C stays where it was.
        EXPECT_EQ(pills[2]->pos(), QPoint(130, 10));
        for (QPropertyAnimation *glide : parent.findChildren<QPropertyAnimation *>())
            glide->setCurrentTime(200);
        EXPECT_EQ(pills[0]->geometry(), QRect(10, 10, 64, 28));
        EXPECT_EQ(pills[1]->geometry(), QRect(79, 10, 46, 28));
    }
}

// When the items take another row, the height the layout asks for glides there along the curve
// and a widget laid out below follows at every step; a change back under way turns from the
// height then shown. A change that keeps the rows' height glides no further than its first step.
TEST(FlowLayout, TheHeightGlidesToTheNewRowsAndWhatLiesBelowFollows)
{
    QWidget screen;
    auto *column = new QVBoxLayout(&screen);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new QWidget;
    auto *layout = new FlowLayout(bar, 5);
    layout->setContentsMargins(10, 10, 10, 10);
    std::vector<Sized *> pills;
    for (const QSizeF &size : kPills) {
        auto *pill = new Sized(size.toSize());
        layout->addWidget(pill);
        pills.push_back(pill);
    }
    auto *below = new QWidget;
    column->addWidget(bar);
    column->addWidget(below, 1);
    screen.resize(400, 300);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    layout->setAnimationDuration(200);
    const QEasingCurve curve = Motion::easeInOutCurve();
    layout->setAnimationCurve(curve);
    ASSERT_EQ(bar->height(), 48);
    ASSERT_EQ(layout->geometry(), QRect(0, 0, 400, 48));

    auto *glide = layout->findChild<QVariantAnimation *>();
    ASSERT_TRUE(glide);
    // Puts the height's glide at a time and lets the column lay out again.
    auto at = [&](int milliseconds) {
        glide->setCurrentTime(milliseconds);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_EQ(below->y(), bar->height());
        return bar->height();
    };
    auto expected = [&curve](int from, int to, int milliseconds) {
        return from + static_cast<int>(std::lround((to - from) * curve.valueForProgress(milliseconds / 200.0)));
    };

    // C grows to 200: the add pill (ending at 397 of 380) wraps to a second row, 81 high.
    layout->glideHeight();
    pills[2]->setHint({200, 28});
    ASSERT_TRUE(layout->isGlidingHeight());
    for (const int ms : {0, 50, 100, 150}) {
        SCOPED_TRACE(ms);
        EXPECT_EQ(at(ms), expected(48, 81, ms));
    }
    // Eased: slower than an even pace over the first quarter, half-way at half time.
    EXPECT_LT(expected(48, 81, 50), 48 + 33 / 4);
    EXPECT_EQ(at(200), 81);
    EXPECT_FALSE(layout->isGlidingHeight());

    // Back to one row, and again half-way through.
    layout->glideHeight();
    pills[2]->setHint({70, 28});
    const int turn = at(100);
    EXPECT_EQ(turn, expected(81, 48, 100));
    layout->glideHeight();
    pills[2]->setHint({200, 28});
    EXPECT_EQ(at(0), turn);
    EXPECT_EQ(at(100), expected(turn, 81, 100));
    EXPECT_EQ(at(200), 81);

    // A wider pill on the same rows: the glide ends at its first step.
    layout->glideHeight();
    pills[0]->setHint({70, 28});
    EXPECT_EQ(at(16), 81);
    EXPECT_FALSE(layout->isGlidingHeight());
}
