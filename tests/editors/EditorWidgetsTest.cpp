/*
 * Drives the editors with simulated clicks and keys and checks both what they show and what
 * reaches the filters or stores. The filter panel writes at once through its setter, while the
 * pop-ups hold their changes until Save. The metadata pop-ups then emit a signal that the test
 * connects to the code that stores the value; the tag pop-up writes to the tag store without such
 * a connection. The grid tests use the tag grid on its own, with real mouse events or direct drag
 * calls. Pills and name fields can appear some time after the action that asks for them, so many
 * steps wait for them first.
 */
#include "EditorFixture.h"

#include "editors/EditorControls.h"
#include "editors/MetadataEditPopUp.h"
#include "editors/PianoKeyGrid.h"
#include "editors/SearchFilterPanel.h"
#include "editors/TagEditPopUp.h"
#include "editors/TagGridModel.h"
#include "editors/TagGridView.h"
#include "ui/LiftEffect.h"
#include "ui/Palette.h"

#include "Animations.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include <functional>
#include <vector>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Field = SearchFilterPanelModel::BPMField;
using Section = SearchFilterPanelModel::Section;

// Without a point the click lands in the widget's centre. A null widget fails here, but the
// assertion leaves only this helper.
void click(QWidget *widget, QPoint at = {-1, -1})
{
    ASSERT_TRUE(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, at == QPoint(-1, -1) ? widget->rect().center() : at);
}

void clickKey(PianoKeyGrid *grid, int pitch)
{
    click(grid, grid->keyRect(pitch).center().toPoint());
}

// Types into a field that has the keyboard focus, as the user would.
void type(QLineEdit *field, const QString &text)
{
    // The text goes in at the cursor or replaces the selection, so a caller that wants a new value
    // selects the old one first.
    field->setFocus();
    QTest::keyClicks(field, text);
}

} // namespace

TEST(SearchFilterPanel, ControlsWriteStraightIntoTheFilters)
{
    EditorFixture f;
    SearchFilters filters;
    SearchFilterPanel panel(f.settings, f.tags, f.popUps,
                            {[&] { return filters; }, [&](const SearchFilters &value) { filters = value; }}, false);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EXPECT_EQ(panel.cardRect().width(), 260);
    EXPECT_EQ(panel.keyGrid()->width(), 240);
    // With no filter set there is nothing to shuffle; the button comes alive further down, once a
    // key and tempos are set.
    EXPECT_FALSE(panel.shuffleButton()->isEnabled());

    clickKey(panel.keyGrid(), 9);
    click(panel.modeButton(true));
    click(panel.relativeToggle());
    // The pitch tapped, minor, and the relative key included, each written by its own click.
    EXPECT_EQ(filters.key, (KeyFilter{9, true, true}));
    // Pitches count semitones from C, so 9 is A. The relative major of A minor lies three
    // semitones higher: (9 + 3) % 12 = 0, which is C.
    EXPECT_EQ(panel.keyGrid()->relativePitch(), 0);
    EXPECT_EQ(panel.relativeToggle()->toolTip(), "Include relative major");

    // Letters are dropped and the field stops at three digits, so of 1, 2, 3 and 4 only 123
    // remains. No Save follows: the filters hold the number as soon as it is typed.
    type(panel.bpmField(Field::min), "1a2b3c4");
    type(panel.bpmField(Field::max), "140");
    EXPECT_EQ(panel.bpmField(Field::min)->text(), "123");
    EXPECT_EQ(filters.minBPM, 123);
    EXPECT_EQ(filters.maxBPM, 140);
    EXPECT_TRUE(panel.shuffleButton()->isEnabled());

    // One Clear empties both tempo fields and, with nothing left to clear, disables itself.
    click(panel.clearButton(Section::bpm));
    EXPECT_EQ(filters.minBPM, std::nullopt);
    EXPECT_EQ(panel.bpmField(Field::min)->text(), "");
    EXPECT_EQ(panel.bpmField(Field::max)->text(), "");
    EXPECT_FALSE(panel.clearButton(Section::bpm)->isEnabled());

    click(panel.modeTab(SearchFilters::Mode::Folder));
    EXPECT_EQ(filters.mode, SearchFilters::Mode::Folder);
    click(panel.shuffleButton());
    // Only the presence of a seed is checked, not its value.
    EXPECT_TRUE(filters.shuffleSeed.has_value());

    // A tag pill toggles the tag in the filters.
    const QUuid tag = f.addTag("Dusty");
    // The tag was added while the panel was already showing, so the grid must have made its pill
    // without being asked.
    click(panel.tagGrid()->pill(tag));
    EXPECT_EQ(filters.tags, QSet<QUuid>{tag});
    EXPECT_EQ(panel.tagGrid()->pill(tag)->state(), TagButtonState::on);
}

TEST(MetadataEditPopUp, TypingABPMAndSavingStoresTheOverride)
{
    EditorFixture f;
    // This is why the subtitle below reads "Kick 01" and not "Kick 01.wav".
    f.settings.setHideFileExtensions(true);
    const MetadataEditItem clicked{"/L/Kick 01.wav", "Kick 01.wav", false, 120, std::nullopt};
    // The clicked item is itself part of the selection of three, which leaves two for "+2 more".
    const MetadataEditContext context = MetadataEditContext::make(
        MetadataEditField::bpm, clicked, {clicked, {"/L/b.wav", "b.wav", false, {}, {}}, {"/L/c.wav", "c.wav", false, {}, {}}},
        f.overrides);
    MetadataEditPopUp popUp(f.settings, context);
    // The pop-up only reports the number. This connection does the storing, for every path in the
    // context, as the app would have to.
    QObject::connect(&popUp, &MetadataEditPopUp::bpmSaved, &popUp,
            [&](qint64 bpm) { MetadataEdits::saveBPM(f.overrides, context.paths, bpm); });
    popUp.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popUp));
    EXPECT_EQ(popUp.subtitle(), "Kick 01  +2 more");
    EXPECT_EQ(popUp.bpmField()->text(), "120");
    EXPECT_TRUE(popUp.clearButton()->isVisible());
    EXPECT_FALSE(popUp.detectButton()->isVisible());

    // Selects the 120 already shown, so that the typing replaces it and does not add to it.
    popUp.bpmField()->selectAll();
    type(popUp.bpmField(), "0");
    // Zero is not accepted as a tempo, so it can't be saved.
    EXPECT_FALSE(popUp.saveButton()->isEnabled());
    popUp.bpmField()->selectAll();
    type(popUp.bpmField(), "12a8");
    EXPECT_EQ(popUp.bpmField()->text(), "128");
    // A disabled button ignores clicks, so going on without this would only fail later and less
    // clearly.
    ASSERT_TRUE(popUp.saveButton()->isEnabled());
    click(popUp.saveButton());
    f.defaults.flush();
    // Reads the defaults themselves and not the store, so the saved form is what gets checked.
    const QVariantMap stored = f.defaults.dictionary("FileBPMOverrides").value_or(QVariantMap());
    // One entry for each selected file, including the two that had no tempo of their own.
    EXPECT_EQ(stored.size(), 3);
    EXPECT_EQ(stored.value("/L/c.wav").toLongLong(), 128);
}

TEST(MetadataEditPopUp, PickingAKeyAndSavingStoresItsAutomaticSpelling)
{
    EditorFixture f;
    f.settings.setKeySpelling(KeySpelling::Sharp);
    const MetadataEditItem clicked{"/L/Pads", "Pads", true, {}, {}};
    // The selection is empty, so the edit falls on the clicked item alone, as the path looked up
    // at the end shows.
    const MetadataEditContext context = MetadataEditContext::make(MetadataEditField::key, clicked, {}, f.overrides);
    MetadataEditPopUp popUp(f.settings, context);
    QObject::connect(&popUp, &MetadataEditPopUp::keySaved, &popUp,
            [&](const MusicalKey &key) { MetadataEdits::saveKey(f.overrides, context.paths, key); });
    popUp.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popUp));
    // Nothing is picked yet, so there is nothing to save, and with no key set there is nothing to
    // clear either.
    EXPECT_FALSE(popUp.saveButton()->isEnabled());
    EXPECT_FALSE(popUp.clearButton()->isVisible());

    clickKey(popUp.keyGrid(), 10);
    EXPECT_EQ(popUp.keyGrid()->label(10), "A#"); // the grid follows the setting
    click(popUp.modeButton(false));
    click(popUp.saveButton());
    f.defaults.flush();
    // Pitch 10 in major is stored as Bb although the grid shows A#: the spelling setting changes
    // what is displayed, not what is saved.
    EXPECT_EQ(f.defaults.dictionary("FileKeyOverrides").value_or(QVariantMap()).value("/L/Pads").toString(), "Bb");
}

TEST(TagEditPopUp, FlippingCreatingAndSavingWritesTheAssignments)
{
    EditorFixture f;
    const QUuid drums = f.addTag("Drums");
    const QUuid dark = f.addTag("Dark");
    // The tag is set on the folder, and the file edited below lies inside it, so the file's pill
    // shows the tag as inherited.
    f.tags.setTag(drums, true, {"/L/Kit"});
    TagEditPopUp popUp(f.settings, f.tags, f.overrides, f.popUps, {{"/L/Kit/a.wav"}, "a.wav", false});
    QSignalSpy dismissed(&popUp, &TagEditPopUp::dismissed);
    popUp.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popUp));
    TagGridView *grid = popUp.tagGrid();
    EXPECT_EQ(grid->pill(drums)->state(), TagButtonState::inherited);
    EXPECT_TRUE(popUp.clearButton()->isVisible());
    // Save stays off until a pill differs from what was there on opening.
    EXPECT_FALSE(popUp.saveButton()->isEnabled());

    click(grid->pill(dark));
    EXPECT_EQ(grid->pill(dark)->state(), TagButtonState::on);
    EXPECT_TRUE(popUp.saveButton()->isEnabled());

    // "New tag", a name typed in its field and Return: the tag is created and switched on.
    click(grid->newTagButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->model().editingTagID().has_value(); }, 10000));
    // The new tag's id is known only to the grid's model, so it is kept here while the name is
    // still being edited.
    const QUuid fresh = *grid->model().editingTagID();
    TagPill *pill = grid->pill(fresh);
    // Both pointers are used right below, so the test stops here if either is null.
    ASSERT_TRUE(pill && pill->field());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pill->field()->hasFocus(); }, 10000));
    QTest::keyClicks(pill->field(), "vinyl");
    // The setting is on while the name is being typed and must go off again with Return.
    EXPECT_TRUE(f.settings.isNamingGroup());
    QTest::keyClick(pill->field(), Qt::Key_Return);
    EXPECT_FALSE(f.settings.isNamingGroup());
    // The new tag goes to the end, and its name gets a capital: "vinyl" becomes "Vinyl".
    EXPECT_EQ(f.tagNames(), (QStringList{"Drums", "Dark", "Vinyl"}));
    EXPECT_EQ(grid->pill(fresh)->state(), TagButtonState::on);

    click(popUp.saveButton());
    EXPECT_EQ(dismissed.size(), 1);
    f.defaults.flush();
    // Only the two tags switched on here are stored for the file. "Drums" still comes from the
    // folder and must not be copied down to it.
    EXPECT_EQ(f.tags.assignments().value("/L/Kit/a.wav"), (QSet<QUuid>{dark, fresh}));
    EXPECT_TRUE(f.defaults.contains("FileTagAssignments"));
}

TEST(TagEditPopUp, OnlyTheRowsNearTheViewHavePillsAndScrollingMakesTheRestWithTheirStates)
{
    EditorFixture f;
    // More tags than are measured at once.
    QList<QUuid> ids;
    QVariantList stored;
    // The ids are made here, so the lines below can address a tag by its position in the list.
    for (int i = 0; i < 1000; ++i) {
        ids.append(QUuid::createUuid());
        stored.append(QVariantMap{{"id", ids.last().toString(QUuid::WithoutBraces)}, {"name", QStringLiteral("Tag %1").arg(i)}});
    }
    f.defaults.set("SampleTags", stored);
    // The tags were written straight into the defaults, past the store, which has to read them
    // again.
    f.tags.reload();
    f.tags.setTag(ids[1], true, {"/L/a.wav"});
    // On both files, so this tag is on, while the one above is on one of two and therefore mixed.
    f.tags.setTag(ids[998], true, {"/L/a.wav", "/L/b.wav"});
    TagEditPopUp popUp(f.settings, f.tags, f.overrides, f.popUps, {{"/L/a.wav", "/L/b.wav"}, "a.wav", false});
    popUp.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popUp));
    TagGridView *grid = popUp.tagGrid();
    // The height of the rows depends on the widths of the names, so scrolling to the end means
    // little before all are measured.
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->pill(ids[0]) && grid->hasMeasuredAllNames(); }, 10000));
    EXPECT_EQ(grid->pill(ids[1])->name(), "Tag 1");
    EXPECT_EQ(grid->pill(ids[1])->state(), TagButtonState::mixed);
    EXPECT_EQ(grid->pill(ids[998]), nullptr);
    // Far fewer pills than the 1000 tags: making one for every tag is what must not happen.
    EXPECT_LT(grid->findChildren<TagPill *>().size(), 100);

    // Renamed, a tag keeps its pill and field wherever the rows scroll.
    grid->model().beginRename(ids[2], false);
    // Scrolled to the end (its range follows the measured rows a turn later): the last rows get
    // their pills, in view, and the first let go of theirs.
    const auto inView = [grid](QWidget *widget) {
        // The whole widget has to lie within the grid, not just a part of it.
        return grid->rect().contains(QRect(widget->mapTo(grid, QPoint()), widget->size()));
    };
    QScrollBar *bar = grid->findChild<QScrollArea *>()->verticalScrollBar();
    // The bar is set again on every try, since its maximum may have grown since the last one. The
    // New tag button coming fully into view marks the end of the list.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        bar->setValue(bar->maximum());
        return inView(grid->newTagButton());
    }, 10000));
    // Asked for only now, because this tag had no pill before the scrolling.
    TagPill *last = grid->pill(ids[998]);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->name(), "Tag 998");
    EXPECT_EQ(last->state(), TagButtonState::on);
    EXPECT_TRUE(inView(last));
    EXPECT_EQ(grid->pill(ids[0]), nullptr);
    // This tag started near the top like the first one, whose pill is gone; the open name field is
    // what keeps its pill alive.
    ASSERT_TRUE(grid->pill(ids[2]) && grid->pill(ids[2])->field());
    grid->model().commitRename();

    // Its pill works as any other: a click flips the tag, and Save writes it.
    click(last);
    EXPECT_EQ(last->state(), TagButtonState::off);
    click(popUp.saveButton());
    // The second file had no other tag, so its set is now empty. The first file still carries the
    // tag at index 1, which is why it is not the one checked.
    EXPECT_TRUE(f.tags.assignments().value("/L/b.wav").isEmpty());
}

TEST(TagGridView, DraggingReordersAndAssignedTagsAskBeforeDeleting)
{
    EditorFixture f;
    const QUuid a = f.addTag("A");
    const QUuid b = f.addTag("B");
    const QUuid c = f.addTag("C");
    // The state callback answers off for every tag, and 112 is the greatest height the grid may
    // take.
    TagGridView grid(f.settings, f.tags, f.popUps, [](const QUuid &) { return TagButtonState::off; }, {}, {}, 112);
    grid.resize(240, 25);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    EXPECT_EQ(grid.height(), 25);

    // Drag A right of B's centre: target 2, and the list becomes B, A, C.
    const QRect bFrame = grid.pill(b)->geometry();
    // Three pixels past the centre of B is enough to count as right of it.
    grid.dragChanged(a, grid.pill(a)->geometry().center(), QPointF(bFrame.center().x() + 3, bFrame.center().y()));
    // Targets count the places between pills in the old order: 0 before A, 1 before B, 2 before C.
    // Taking A out moves B to the front, so A lands at index 1.
    EXPECT_EQ(grid.dropTargetIndex(), 2);
    grid.dragEnded(QPointF(bFrame.center().x() + 3, bFrame.center().y()));
    EXPECT_EQ(f.tagNames(), (QStringList{"B", "A", "C"}));
    EXPECT_EQ(grid.draggingID(), std::nullopt);

    // Many tags: the grid stops at 112 and scrolls.
    for (int i = 0; i < 40; ++i)
        f.addTag(QStringLiteral("Tag %1").arg(i));
    // The 40 tags need more rows than fit, so the height stops exactly at the limit given above.
    EXPECT_EQ(grid.height(), 112);

    // An unassigned tag goes at once; an assigned one asks, and "Cancel" keeps it.
    grid.requestDelete(b);
    // With no assignment to lose, the pill is gone as soon as the call returns and no question
    // appears.
    EXPECT_EQ(grid.pill(b), nullptr);
    EXPECT_FALSE(f.popUps.isShowing());
    f.tags.setTag(c, true, {"/L/a.wav"});
    grid.requestDelete(c);
    ASSERT_TRUE(f.popUps.isShowing());
    // A copy, so its texts and buttons can still be used after the pop-up has changed or closed.
    const AppPopUpConfig config = *f.popUps.config();
    EXPECT_EQ(config.title, "Delete \"C\"?");
    EXPECT_EQ(config.message, "This will remove the tag from all of the items it has been assigned to.");
    // The buttons are picked by index below, so their number is made sure of first.
    ASSERT_EQ(config.bottomButtons.size(), 2);
    config.bottomButtons[0].action(); // Cancel
    EXPECT_NE(grid.pill(c), nullptr);
    grid.requestDelete(c);
    // Copied out of the config, so the function stays alive while it runs even if it closes the
    // pop-up that held it.
    const std::function<void()> confirm = f.popUps.config()->bottomButtons[1].action; // Delete
    confirm();
    EXPECT_EQ(grid.pill(c), nullptr);
    // Deleting the tag must also remove its assignment, not only its pill.
    EXPECT_TRUE(f.tags.assignments().isEmpty());
}

TEST(TagGridView, TheDraggedPillFollowsThePointerStepForStep)
{
    EditorFixture f;
    const QUuid a = f.addTag("A");
    f.addTag("Bassline");
    f.addTag("C");
    TagGridView grid(f.settings, f.tags, f.popUps, [](const QUuid &) { return TagButtonState::off; }, {}, {}, 112);
    grid.resize(240, 25);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    TagPill *pill = grid.pill(a);
    ASSERT_TRUE(pill);

    // The pointer, as the screen has it; each event reaches the pill where it stands by then.
    const QPoint pressed = pill->mapToGlobal(pill->rect().center());
    // Where the pill stands before the press; every later position is measured from here, so small
    // errors can't hide by adding up slowly.
    const QPoint placed = pill->mapToGlobal(QPoint(0, 0));
    QTest::mousePress(pill, Qt::LeftButton, {}, pill->mapFromGlobal(pressed));
    // The distances are all counted from the press, not from the step before, and they go back and
    // forth to catch a pill that lags or jumps.
    for (const QPoint travel : {QPoint(10, 0), QPoint(50, 0), QPoint(11, 1), QPoint(51, -2), QPoint(90, 4),
                                QPoint(30, 0)}) {
        // The local point is worked out anew each time because the pill has moved. After a travel
        // of 10 the next one, 50, reaches the pill 40 right of its centre.
        QTest::mouseMove(pill, pill->mapFromGlobal(pressed + travel));
        EXPECT_EQ(pill->mapToGlobal(QPoint(0, 0)) - placed, travel) << travel.x() << ", " << travel.y();
    }
    // Proves that the moves were taken as a drag, so that the release below has one to end.
    ASSERT_EQ(grid.draggingID(), a);
    QTest::mouseRelease(pill, Qt::LeftButton, {}, pill->mapFromGlobal(pressed + QPoint(30, 0)));
    EXPECT_EQ(grid.draggingID(), std::nullopt);
}

TEST(TagGridView, TheDraggedPillIsDrawnLargerAboveEverythingAroundIt)
{
    EditorFixture f;
    const QUuid a = f.addTag("Atmos");
    const QUuid b = f.addTag("Bassline loops");
    // The grid in a card that goes on below it.
    QWidget card;
    // The card is far taller than the grid's 25, which leaves room to see the pill drawn below it.
    card.resize(240, 120);
    TagGridView grid(f.settings, f.tags, f.popUps, [](const QUuid &) { return TagButtonState::off; }, {}, {}, 112,
                     &card);
    grid.setGeometry(0, 0, 240, 25);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    TagPill *pill = grid.pill(b);
    // The resting place in the card's coordinates; all pixels checked later are given relative to
    // it.
    const QRect frame(pill->mapTo(&card, QPoint(0, 0)), pill->size());
    // The grid is one row high, so anything below this frame is also outside the grid.
    ASSERT_EQ(grid.height(), frame.height());
    // Columns of the pill's face in the gap left of it, on its middle row, as the window shows
    // them; and whether its face shows at a point below the grid.
    auto faceLeftOfPill = [&](int dy) {
        // Counts only columns that show the exact face colour, so a blended edge is not included.
        // The gap's first column is left out.
        const QImage image = card.grab().toImage();
        int columns = 0;
        for (int x = frame.left() - TagGridModel::gap + 1; x < frame.left(); ++x)
            columns += image.pixelColor(x, frame.center().y() + dy) == Palette::grey33 ? 1 : 0;
        return columns;
    };
    const auto faceAt = [&](QPoint point) { return card.grab().toImage().pixelColor(point) == Palette::grey33; };
    EXPECT_EQ(faceLeftOfPill(0), 0);

    const QPointF centre = pill->mapToParent(pill->rect().center());
    // Start and current point are the same, so the pill is lifted without being moved.
    grid.dragChanged(b, centre, centre);
    EXPECT_DOUBLE_EQ(pill->lift()->scale(), LiftEffect::liftedScale);
    // 6 % of its width, half on each side, shows in the gap.
    EXPECT_GE(faceLeftOfPill(0), int(frame.width() * (LiftEffect::liftedScale - 1) / 2) - 1);

    // Moved down past the grid's edge it is drawn whole over the card, not cut off by the grid.
    const int down = 30;
    // 30 is more than the height of the row, so the pill now lies wholly below the grid.
    grid.dragChanged(b, centre, centre + QPointF(0, down));
    EXPECT_TRUE(QTest::qWaitFor([&] { return faceAt(QPoint(frame.left() + 3, frame.center().y() + down)); }, 10000));
    // The opposite corner region shows that the pill is drawn to its far end and not just where it
    // begins.
    EXPECT_TRUE(faceAt(QPoint(frame.right() - 3, frame.bottom() + down)));
    // A pill 120 wide grows by 7.2, which is 3.6 on each side, cut to 3. Less 1 for the blended
    // edge, at least 2 columns must show.
    EXPECT_GE(faceLeftOfPill(down), int(frame.width() * (LiftEffect::liftedScale - 1) / 2) - 1);
    EXPECT_FALSE(faceAt(QPoint(frame.left() + 3, frame.center().y())));

    // Let go over its own place, the pill returns there, and the order of the tags stays as it
    // was.
    grid.dragEnded(centre);
    EXPECT_GT(pill->lift()->scale(), 1.0); // it settles with the spring
    finishAnimations(&grid);
    EXPECT_DOUBLE_EQ(pill->lift()->scale(), 1.0);
    // At rest the effect is switched off and not merely left at a scale of 1.
    EXPECT_FALSE(pill->lift()->isEnabled());
    EXPECT_EQ(faceLeftOfPill(0), 0);
    EXPECT_FALSE(faceAt(QPoint(frame.left() + 3, frame.center().y() + down)));
    EXPECT_TRUE(faceAt(QPoint(frame.left() + 3, frame.center().y())));
    EXPECT_EQ(f.tagNames(), (QStringList{"Atmos", "Bassline loops"}));
    Q_UNUSED(a);
}

TEST(TagGridView, AClickInsideTheEditPillOrOnNewTagKeepsTheNameFieldAndTapsNothing)
{
    // Each click lands while a tag's name is edited, in a screen that takes the focus on a click.
    struct Case {
        const char *what;
        bool isNew;
        // Target and point are functions because the grid and pill they need are made anew for
        // each case.
        std::function<QWidget *(TagGridView &, TagPill &)> target;
        std::function<QPoint(QWidget *)> point;
    };
    const auto pillItself = [](TagGridView &, TagPill &pill) -> QWidget * { return &pill; };
    // Two pixels from the edge is inside the pill but beside its name field.
    const auto leading = [](QWidget *pill) { return QPoint(2, pill->height() / 2); };
    const auto trailing = [](QWidget *pill) { return QPoint(pill->width() - 2, pill->height() / 2); };
    const std::vector<Case> cases = {
        {"renamed tag, leading padding", false, pillItself, leading},
        {"renamed tag, trailing padding", false, pillItself, trailing},
        {"new tag, trailing padding", true, pillItself, trailing},
        {"new tag, New tag button", true,
         [](TagGridView &grid, TagPill &) { return grid.newTagButton(); },
         [](QWidget *button) { return button->rect().center(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EditorFixture f;
        const QUuid drums = f.addTag("Drums");
        // Declared before the screen, so the list outlives the grid whose callback writes to it.
        QList<QUuid> taps;
        QWidget screen;
        // A click that falls through to the screen would take the focus from the name field, and
        // the checks at the end would show it.
        screen.setFocusPolicy(Qt::StrongFocus);
        // The screen is its parent and deletes it, so there is no delete here.
        auto *grid = new TagGridView(f.settings, f.tags, f.popUps, [](const QUuid &) { return TagButtonState::off; },
                                     [&taps](const QUuid &id) { taps.append(id); }, {}, 112, &screen);
        grid->setGeometry(0, 0, 240, 60);
        screen.resize(240, 120);
        screen.show();
        // A widget only gets the keyboard focus while its window is active.
        QApplication::setActiveWindow(&screen);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
        screen.setFocus();

        if (c.isNew) {
            QTest::mouseClick(grid->newTagButton(), Qt::LeftButton, {}, grid->newTagButton()->rect().center());
        } else {
            grid->model().beginRename(drums, false); // as "Edit name" does
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return grid->model().editingTagID().has_value(); }, 10000));
        const QUuid edited = *grid->model().editingTagID();
        TagPill *pill = grid->pill(edited);
        ASSERT_TRUE(pill && pill->field());
        // A rename started through the model is given the focus here, while a new tag's field is
        // expected to take it by itself.
        if (!c.isNew)
            pill->field()->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return pill->field()->hasFocus(); }, 10000));
        // Counted after the new tag exists, so a second one made by the click on New tag would be
        // noticed.
        const qsizetype tagCount = f.tags.tags().size();

        QWidget *target = c.target(*grid, *pill);
        QTest::mouseClick(target, Qt::LeftButton, {}, c.point(target));
        // Gives the event loop time for anything the click set off late, such as an edit ended by
        // a change of focus.
        QTest::qWait(30);
        EXPECT_EQ(grid->model().editingTagID(), edited);
        EXPECT_EQ(f.tags.tags().size(), tagCount);
        EXPECT_TRUE(taps.isEmpty());
        // Checked again, as the click could have closed the field that the next line uses.
        ASSERT_TRUE(pill->field());
        EXPECT_TRUE(pill->field()->hasFocus());
    }
}
