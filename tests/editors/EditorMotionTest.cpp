/*
 * Checks that changes of state in the editors ease from one look to the next instead of jumping.
 * The tests show a panel or pop-up, wait for its window and tag pills, and pass each change to
 * expectEases with the widgets that should move. That helper grabs the whole card at rest, right
 * after the change, at half time and at the end, setting the animations' time itself so that no
 * real time has to pass. The changes of a test build on each other, each starting from the state
 * the last one left.
 */
#include "EditorFixture.h"

#include "editors/EditorControls.h"
#include "editors/MetadataEditPopUp.h"
#include "editors/PianoKeyGrid.h"
#include "editors/SearchFilterPanel.h"
#include "editors/TagEditPopUp.h"
#include "editors/TagGridView.h"

#include "Animations.h"

#include <QImage>
#include <QTest>
#include <QVariantAnimation>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The duration in milliseconds that each running animation must have; half of it, 75, is where the
// middle picture is taken.
constexpr int changeMs = 150;

// The point (-1, -1) stands for the widget's centre. A failed assertion returns from this helper
// only, and the calling test goes on.
void tap(QWidget *widget, QPoint at = {-1, -1})
{
    ASSERT_TRUE(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, at == QPoint(-1, -1) ? widget->rect().center() : at);
}

QPoint keyCenter(PianoKeyGrid *grid, int pitch)
{
    return grid->keyRect(pitch).center().toPoint();
}

// Sums the distances of the three channels, from 0 for equal colours to 765 for black against
// white; alpha is left out.
int difference(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The pixel of the widget that the change alters most, in the card's coordinates.
QPoint mostChanged(const QImage &before, const QImage &after, QWidget *card, QWidget *widget)
{
    // The pictures are of the whole card, so the widget's area is moved into the card's
    // coordinates first.
    const QRect area(widget->mapTo(card, QPoint()), widget->size());
    QPoint most = area.topLeft();
    // Below any real difference, so the first pixel is taken even if nothing changed. Among equal
    // differences the first one found stays.
    int largest = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const int d = difference(before.pixelColor(x, y), after.pixelColor(x, y));
            if (d > largest) {
                largest = d;
                most = {x, y};
            }
        }
    }
    return most;
}

// Runs the change and checks that what it alters in each watched widget eases over 0.15 s: the
// card looks as before when the change is made, half way between at half the time and as it
// ends up at the end.
void expectEases(QWidget &card, const std::function<void()> &change, const std::vector<QWidget *> &watched)
{
    // Motion left over from an earlier change would otherwise blur the picture taken as the
    // starting point.
    finishAnimations(&card);
    const QImage before = card.grab().toImage();
    change();
    const QImage start = card.grab().toImage();
    int running = 0;
    // The search goes through all levels below the card. Animations that are not running stay in
    // the tree and are passed over, so they don't count as motion.
    for (QVariantAnimation *animation : card.findChildren<QVariantAnimation *>()) {
        if (animation->state() != QAbstractAnimation::Running)
            continue;
        ++running;
        EXPECT_EQ(animation->duration(), changeMs);
        // Jumps to half time, so the picture does not depend on how fast the machine is.
        animation->setCurrentTime(changeMs / 2);
    }
    EXPECT_GT(running, 0) << "nothing moves";
    const QImage half = card.grab().toImage();
    finishAnimations(&card);
    const QImage after = card.grab().toImage();
    for (QWidget *widget : watched) {
        SCOPED_TRACE(widget->metaObject()->className());
        // The pixel is chosen from the two resting pictures alone; the start and half pictures are
        // then judged at that same place.
        const QPoint p = mostChanged(before, after, &card, widget);
        const QColor from = before.pixelColor(p);
        const QColor to = after.pixelColor(p);
        // With a smaller change the quarter margins below would shrink to a few units and prove
        // little. Failing here also skips the widgets still to come.
        ASSERT_GT(difference(from, to), 20) << "the change alters nothing here";
        EXPECT_EQ(start.pixelColor(p), from);
        // Half way in time is half way in colour on an ease-in-out curve.
        const QColor between = half.pixelColor(p);
        // The middle colour must be more than a quarter of the way from both ends. From black to
        // (120, 120, 120) the difference is 360 and the margin 90; a true middle of (60, 60, 60)
        // is 180 from either.
        EXPECT_GT(difference(between, from), difference(from, to) / 4) << p.x() << "," << p.y();
        EXPECT_GT(difference(between, to), difference(from, to) / 4) << p.x() << "," << p.y();
    }
}

} // namespace

TEST(EditorMotion, EveryChangeOfTheFiltersMovesWhatFollowsThem)
{
    EditorFixture f;
    const QUuid tag = f.addTag("Dusty");
    SearchFilters filters;
    // The panel reaches the filters through a getter and a setter over this local variable, so the
    // test can also change them without the panel, as the last case does.
    SearchFilterPanel panel(f.settings, f.tags, f.popUps,
                            {[&] { return filters; }, [&](const SearchFilters &value) { filters = value; }}, false);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.tagGrid()->pill(tag) != nullptr; }, 10000));
    // Opening shows the filters as they are, without motion.
    finishAnimations(&panel);

    // Each watched widget must change visibly in its case, or expectEases fails for it.
    struct Case {
        const char *what;
        std::function<void()> change;
        std::vector<QWidget *> watched;
    };
    PianoKeyGrid *grid = panel.keyGrid();
    // The order matters, as each case needs the state made by those before it. The widget pointers
    // are read while this list is built, which is why the tag's pill had to exist by now.
    const std::vector<Case> cases = {
        {"a key: the key, the Major / Minor row and the section's Clear",
         [&] { tap(grid, keyCenter(grid, 9)); },
         {grid, panel.modeButton(false), panel.clearButton(SearchFilterPanelModel::Section::key)}},
        {"minor, then the relative key: the button, the toggle and the relative key",
         [&] { tap(panel.modeButton(true)); },
         {panel.modeButton(true), panel.relativeToggle()}},
        {"the relative key", [&] { tap(panel.relativeToggle()); }, {panel.relativeToggle(), panel.modeButton(false)}},
        {"another key", [&] { tap(grid, keyCenter(grid, 2)); }, {grid}},
        {"the folder tab", [&] { tap(panel.modeTab(SearchFilters::Mode::Folder)); },
         {panel.modeTab(SearchFilters::Mode::Folder), panel.modeTab(SearchFilters::Mode::Files)}},
        {"a tag", [&] { tap(panel.tagGrid()->pill(tag)); }, {panel.tagGrid()->pill(tag)}},
        {"shuffle", [&] { tap(panel.shuffleButton()); }, {panel.shuffleButton()}},
        {"the filters changed elsewhere", [&] {
             // This bypasses the panel's setter, so the panel has to be told through
             // filtersChanged().
             filters.key.reset();
             panel.filtersChanged();
         },
         {grid}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        expectEases(panel, c.change, c.watched);
    }
    // The last case cleared only the key, so the tag and the shuffle set before it must still be
    // there.
    EXPECT_EQ(filters.tags, QSet<QUuid>{tag});
    EXPECT_TRUE(filters.shuffleSeed.has_value());
}

TEST(EditorMotion, ThePitchAndTheModeOfTheKeyPopUpMove)
{
    EditorFixture f;
    const MetadataEditItem clicked{"/L/Pads", "Pads", true, {}, {}};
    MetadataEditPopUp popUp(f.settings, MetadataEditContext::make(MetadataEditField::key, clicked, {}, f.overrides));
    popUp.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popUp));
    // The pop-up has to open at rest, before any motion is finished by force.
    EXPECT_TRUE(runningMotions(&popUp).isEmpty());
    PianoKeyGrid *grid = popUp.keyGrid();
    expectEases(popUp, [&] { tap(grid, keyCenter(grid, 4)); }, {grid, popUp.modeButton(false), popUp.saveButton()});
    expectEases(popUp, [&] { tap(popUp.modeButton(true)); }, {popUp.modeButton(true), popUp.modeButton(false)});
    // The same key tapped a second time must change the grid and Save once more.
    expectEases(popUp, [&] { tap(grid, keyCenter(grid, 4)); }, {grid, popUp.saveButton()});
}

TEST(EditorMotion, TagPillsMoveBetweenTheirStatesWhenFlippedButOpenAsTheyAre)
{
    EditorFixture f;
    const QUuid mixed = f.addTag("Drums");
    const QUuid off = f.addTag("Dark");
    // Only one of the two edited files gets the tag, which makes its state mixed.
    f.tags.setTag(mixed, true, {"/L/a.wav"});
    TagEditPopUp popUp(f.settings, f.tags, f.overrides, f.popUps, {{"/L/a.wav", "/L/b.wav"}, "a.wav", false});
    popUp.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popUp));
    TagGridView *grid = popUp.tagGrid();
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->pill(mixed) && grid->pill(off); }, 10000));
    EXPECT_EQ(grid->pill(mixed)->state(), TagButtonState::mixed);
    // The look on screen must already be that of the state, not one on its way there.
    EXPECT_EQ(grid->pill(mixed)->shownLook(), tagPillLook(TagButtonState::mixed));

    expectEases(popUp, [&] { tap(grid->pill(mixed)); }, {grid->pill(mixed), popUp.saveButton()});
    // A second flip of the same pill must ease as well, now from the state the first one left.
    expectEases(popUp, [&] { tap(grid->pill(mixed)); }, {grid->pill(mixed)});
    expectEases(popUp, [&] { tap(grid->pill(off)); }, {grid->pill(off)});
    EXPECT_EQ(grid->pill(off)->state(), TagButtonState::on);
}
