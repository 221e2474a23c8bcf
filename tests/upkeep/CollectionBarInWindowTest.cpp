#include "upkeep/views/CollectionBar.h"

#include "platform/Defaults.h"
#include "platform/Uuid.h"
#include "settings/UserSettings.h"
#include "ui/DestructiveAction.h"
#include "ui/FlowLayout.h"
#include "ui/LiftEffect.h"
#include "ui/PopUpPresenter.h"
#include "ui/PopoverFrame.h"
#include "upkeep/HiddenFileManager.h"
#include "upkeep/MissingFileTracker.h"
#include "upkeep/PillPresence.h"
#include "upkeep/views/AddCollectionPill.h"
#include "upkeep/views/CollectionPill.h"
#include "upkeep/views/GroupColorPicker.h"

#include "Animations.h"
#include "TempDir.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Window {
    TempDir dir;
    QString file = dir.filePath(QStringLiteral("defaults.plist"));
    Defaults defaults{file};
    UserSettings settings{defaults};
    MissingFileTracker missing;
    HiddenFileManager hidden{defaults, missing};
    PopUpPresenter popUps;
    CollectionBar bar{settings, hidden, popUps, {}};

    explicit Window(int width)
    {
        QList<BookmarkGroup> groups;
        for (const char *name : {"Drums", "Bass", "Keys", "Vocals"})
            groups.append({Uuid::random(), QString::fromLatin1(name), {}, QStringLiteral("EF5356")});
        settings.setBookmarks(groups);
        settings.setSelectedGroup(0);
        bar.resize(width, bar.heightForWidth(width));
        bar.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&bar));
        EXPECT_TRUE(waitFor([&] { return isLaidOut(); }));
    }

    // Waits, up to several seconds, for the condition; whether it came.
    static bool waitFor(const std::function<bool()> &condition) { return QTest::qWaitFor(condition, 10000); }
    // Every collection has its pill in its place.
    bool isLaidOut() const { return isLaidOutWithout(-1); }
    // The same, but for the collection at `skipped`, which has no pill.
    bool isLaidOutWithout(int skipped) const
    {
        for (int i = 0; i < settings.bookmarks().size(); ++i) {
            if (i == skipped)
                continue;
            if (!pill(i) || !pill(i)->isVisible() || pill(i)->geometry().isEmpty())
                return false;
        }
        // The add pill last, off the corner once placed, and nothing gliding.
        const QRect add = bar.addPill()->geometry();
        return !add.isEmpty() && add.topLeft() != QPoint(0, 0) && runningMotions(const_cast<CollectionBar *>(&bar)).isEmpty();
    }
    CollectionPill *pill(int index) const { return bar.pill(settings.bookmarks().at(index).id); }
    QStringList names() const
    {
        QStringList result;
        for (const BookmarkGroup &group : settings.bookmarks())
            result.append(group.name);
        return result;
    }
    // The collections as a fresh read of the defaults file finds them.
    QStringList storedNames()
    {
        defaults.flush();
        Defaults reread(file);
        QStringList result;
        for (const BookmarkGroup &group :
             BookmarkGroup::decodeList(reread.data(QStringLiteral("bookmarks")).value_or(QByteArray())).value_or(QList<BookmarkGroup>{}))
            result.append(group.name);
        return result;
    }
    void mouse(QWidget *widget, QEvent::Type type, QPoint local, Qt::MouseButton button = Qt::LeftButton)
    {
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
        QMouseEvent event(type, local, widget->mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : button,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
};

// Puts every running motion under the object at a time since it started and lets the window lay
// itself out again, as it would before drawing that frame.
void motionsAt(QObject *root, int milliseconds)
{
    for (QVariantAnimation *animation : root->findChildren<QVariantAnimation *>()) {
        if (animation->state() == QAbstractAnimation::Running)
            animation->setCurrentTime(milliseconds);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

} // namespace

TEST(CollectionBarInWindow, DraggingAPillMovesTheCollectionInTheStoredList)
{
    Window w(600);
    CollectionPill *drums = w.pill(0);
    const QRect keys = w.pill(2)->geometry();
    const QPoint start = drums->rect().center();
    // Left of Keys' centre: the gap opens between Bass and Keys.
    const QPoint target = drums->mapFrom(&w.bar, QPoint(keys.center().x() - 6, keys.center().y()));
    w.mouse(drums, QEvent::MouseButtonPress, start);
    w.mouse(drums, QEvent::MouseMove, start + QPoint(4, 0)); // under 8 px: no drag yet
    EXPECT_FALSE(w.bar.model().draggingID());
    w.mouse(drums, QEvent::MouseMove, target);
    const int gapX = CollectionBar::padding + w.pill(1)->width() + CollectionBar::spacing;
    EXPECT_TRUE(Window::waitFor([&] { return w.bar.flow().gapGeometry() && w.bar.flow().gapGeometry()->x() == gapX; }));
    ASSERT_EQ(w.bar.model().draggingID(), w.settings.bookmarks().at(0).id);
    EXPECT_EQ(w.bar.model().dropTargetIndex(), 2);
    ASSERT_TRUE(w.bar.flow().gapGeometry());
    EXPECT_EQ(w.bar.flow().gapGeometry()->x(), gapX);
    w.mouse(drums, QEvent::MouseButtonRelease, drums->mapFrom(&w.bar, QPoint(keys.center().x() - 6, keys.center().y())));
    EXPECT_TRUE(Window::waitFor([&] { return !w.bar.flow().gapGeometry() && w.names().at(0) == "Bass"; }));

    EXPECT_EQ(w.names(), (QStringList{"Bass", "Drums", "Keys", "Vocals"}));
    EXPECT_EQ(w.storedNames(), w.names());
    EXPECT_FALSE(w.bar.flow().gapGeometry());
    EXPECT_EQ(w.settings.selectedGroup(), 1); // the dragged collection is selected
}

TEST(CollectionBarInWindow, TheDraggedPillIsLiftedAndSettlesWhenDropped)
{
    Window w(600);
    CollectionPill *drums = w.pill(0);
    const QPoint start = drums->rect().center();
    // Columns of the pill's row, just past its own rectangle, that something is drawn on.
    const QImage resting = w.bar.grab().toImage();
    auto drawnBeside = [&] {
        const QImage image = w.bar.grab().toImage();
        const QRect frame = drums->geometry();
        int columns = 0;
        for (int x = frame.right() + 1; x <= frame.right() + 3; ++x)
            columns += image.pixelColor(x, frame.center().y()) != resting.pixelColor(x, frame.center().y()) ? 1 : 0;
        return columns;
    };

    w.mouse(drums, QEvent::MouseButtonPress, start);
    w.mouse(drums, QEvent::MouseMove, start + QPoint(0, 9));
    ASSERT_TRUE(Window::waitFor([&] { return w.bar.model().draggingID() && drawnBeside() == 3; }));
    EXPECT_DOUBLE_EQ(drums->lift()->scale(), LiftEffect::liftedScale);
    EXPECT_NEAR(drums->lift()->shadowOpacity(), 0.35, 0.01);
    EXPECT_EQ(drawnBeside(), 3);

    w.mouse(drums, QEvent::MouseButtonRelease, start + QPoint(0, 9));
    const QPoint home(CollectionBar::padding, CollectionBar::padding);
    // The settling motions start on later turns of the event loop; each is run to its end.
    EXPECT_TRUE(Window::waitFor([&] {
        finishAnimations(&w.bar);
        return !drums->lift()->isEnabled() && drums->geometry().topLeft() == home;
    }));
    EXPECT_DOUBLE_EQ(drums->lift()->scale(), 1.0);
    EXPECT_EQ(drums->lift()->shadowOpacity(), 0.0);
    EXPECT_FALSE(drums->lift()->isEnabled());
    EXPECT_EQ(drums->geometry().topLeft(), QPoint(CollectionBar::padding, CollectionBar::padding));
}

TEST(CollectionBarInWindow, APillDraggedDownIsDrawnWholeWithItsShadowBelowTheBar)
{
    // The bar at the top of a screen that goes on below it.
    QWidget screen;
    Window w(600);
    w.bar.setParent(&screen);
    w.bar.move(0, 0);
    screen.resize(600, w.bar.height() + 100);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    ASSERT_TRUE(Window::waitFor([&] { return w.isLaidOut(); }));
    CollectionPill *drums = w.pill(0);
    const QRect frame(drums->mapTo(&screen, QPoint(0, 0)), drums->size());
    const QImage resting = screen.grab().toImage();

    // Moved down until its top lies below the bar's bottom edge.
    const int down = w.bar.height() + 4 - frame.top();
    const QPoint start = drums->rect().center();
    w.mouse(drums, QEvent::MouseButtonPress, start);
    w.mouse(drums, QEvent::MouseMove, start + QPoint(0, down));
    const QRect moved = frame.translated(0, down);
    EXPECT_TRUE(Window::waitFor(
        [&] { return screen.grab().toImage().pixelColor(moved.center()) != resting.pixelColor(moved.center()); }));
    ASSERT_TRUE(w.bar.model().draggingID());
    const QImage dragged = screen.grab().toImage();
    ASSERT_GT(moved.top(), w.bar.height());
    for (const QPoint face : {moved.center(), moved.topLeft() + QPoint(4, 3), moved.bottomRight() - QPoint(4, 3)})
        EXPECT_NE(dragged.pixelColor(face), resting.pixelColor(face)) << face.x() << "," << face.y();
    // Its shadow falls below it.
    const QPoint shadow(moved.center().x(), moved.bottom() + 5);
    EXPECT_LT(dragged.pixelColor(shadow).lightness(), resting.pixelColor(shadow).lightness());
    // Nothing of it is left in its place in the bar.
    EXPECT_NE(dragged.pixelColor(frame.center()), resting.pixelColor(frame.center()));

    w.mouse(drums, QEvent::MouseButtonRelease, start + QPoint(0, down));
    EXPECT_TRUE(Window::waitFor([&] {
        finishAnimations(&screen);
        const QImage image = screen.grab().toImage();
        return image.pixelColor(moved.center()) == resting.pixelColor(moved.center())
            && image.pixelColor(frame.center()) == resting.pixelColor(frame.center());
    }));
    const QImage settled = screen.grab().toImage();
    EXPECT_EQ(settled.pixelColor(moved.center()), resting.pixelColor(moved.center()));
    EXPECT_EQ(settled.pixelColor(shadow), resting.pixelColor(shadow));
    EXPECT_EQ(settled.pixelColor(frame.center()), resting.pixelColor(frame.center()));
}

TEST(CollectionBarInWindow, PillsWrapAndKeepTheirSizes)
{
    Window w(200);
    EXPECT_TRUE(Window::waitFor([&] { return w.bar.addPill()->geometry().top() > w.pill(0)->geometry().top(); }));
    const QRect first = w.pill(0)->geometry();
    EXPECT_EQ(first.topLeft(), QPoint(CollectionBar::padding, CollectionBar::padding));
    EXPECT_EQ(first.height(), CollectionPill::pillHeight);
    EXPECT_GT(w.bar.heightForWidth(200), w.bar.heightForWidth(600));
    const QRect add = w.bar.addPill()->geometry();
    EXPECT_EQ(add.size(), QSize(27, 28));
    EXPECT_GT(add.top(), first.top()); // wrapped onto a later row, still last
}

TEST(CollectionBarInWindow, RenameByDoubleClickAndRecolourFromTheDot)
{
    Window w(600);
    CollectionPill *bass = w.pill(1);
    const QPoint name(bass->width() - 20, bass->height() / 2);
    w.mouse(bass, QEvent::MouseButtonPress, name);
    w.mouse(bass, QEvent::MouseButtonRelease, name);
    w.mouse(bass, QEvent::MouseButtonDblClick, name);
    w.mouse(bass, QEvent::MouseButtonRelease, name);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.bar.model().isEditing() && bass->nameField(); }, 10000));
    QLineEdit *field = bass->nameField();
    field->selectAll();
    QTest::keyClicks(field, "  Low End ");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(Window::waitFor([&] { return w.names().at(1) == "Low End" && !bass->nameField(); }));
    EXPECT_EQ(w.names().at(1), "Low End");
    EXPECT_FALSE(bass->nameField());
    EXPECT_EQ(w.storedNames().at(1), "Low End");

    CollectionPill *keys = w.pill(2);
    const QPoint dot = keys->leadingMarkRect().center();
    w.mouse(keys, QEvent::MouseButtonPress, dot);
    w.mouse(keys, QEvent::MouseButtonRelease, dot);
    w.mouse(keys, QEvent::MouseButtonDblClick, dot);
    w.mouse(keys, QEvent::MouseButtonRelease, dot);
    ASSERT_TRUE(Window::waitFor([&] { return w.bar.colorPopover() != nullptr; }));
    EXPECT_FALSE(w.bar.model().editingGroupID());
    ASSERT_TRUE(w.bar.colorPopover());
    auto *picker = w.bar.colorPopover()->findChild<GroupColorPicker *>();
    ASSERT_TRUE(picker);
    const QPoint swatch = picker->swatchRect(8).center();
    w.mouse(picker, QEvent::MouseButtonPress, swatch);
    w.mouse(picker, QEvent::MouseButtonRelease, swatch);
    EXPECT_TRUE(Window::waitFor([&] { return w.settings.bookmarks().at(2).colorHex == "7270F0" && !w.bar.colorPopover(); }));
    EXPECT_EQ(w.settings.bookmarks().at(2).colorHex, "7270F0");
    EXPECT_FALSE(w.bar.colorPopover());
}

TEST(CollectionBarInWindow, ClicksOnTheBarKeepTheNewCollectionsNameFieldWhileItIsEmpty)
{
    // The bar sits in a screen that takes the keyboard focus on a click, as the browser does.
    struct Case {
        const char *what;
        std::function<QWidget *(CollectionBar &, CollectionPill &)> target;
        std::function<QPoint(QWidget *)> point;
    };
    const std::vector<Case> cases = {
        {"its colour dot", [](CollectionBar &, CollectionPill &pill) -> QWidget * { return &pill; },
         [](QWidget *pill) { return static_cast<CollectionPill *>(pill)->leadingMarkRect().center(); }},
        {"its trailing edge", [](CollectionBar &, CollectionPill &pill) -> QWidget * { return &pill; },
         [](QWidget *pill) { return QPoint(pill->width() - 2, pill->height() / 2); }},
        {"the add pill", [](CollectionBar &bar, CollectionPill &) -> QWidget * { return bar.addPill(); },
         [](QWidget *add) { return add->rect().center(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Defaults defaults{dir.filePath(QStringLiteral("defaults.plist"))};
        UserSettings settings{defaults};
        MissingFileTracker missing;
        HiddenFileManager hidden{defaults, missing};
        PopUpPresenter popUps;
        QWidget screen;
        screen.setFocusPolicy(Qt::StrongFocus);
        auto *bar = new CollectionBar(settings, hidden, popUps, {}, &screen);
        settings.setBookmarks({{Uuid::random(), QStringLiteral("Drums"), {}, QStringLiteral("EF5356")}});
        settings.setSelectedGroup(0);
        screen.resize(500, 200);
        bar->setGeometry(0, 0, 500, bar->heightForWidth(500));
        screen.show();
        QApplication::setActiveWindow(&screen);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
        screen.setFocus();

        QTest::mouseClick(bar->addPill(), Qt::LeftButton, {}, bar->addPill()->rect().center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return bar->model().isEditing(); }, 10000));
        ASSERT_EQ(settings.bookmarks().size(), 2);
        const QUuid added = settings.bookmarks().last().id;
        CollectionPill *pill = bar->pill(added);
        ASSERT_TRUE(pill && pill->nameField());
        ASSERT_TRUE(QTest::qWaitFor([&] { return pill->nameField()->hasFocus(); }, 10000));

        QWidget *target = c.target(*bar, *pill);
        QTest::mouseClick(target, Qt::LeftButton, {}, c.point(target));
        QTest::qWait(30);
        ASSERT_EQ(settings.bookmarks().size(), 2);
        EXPECT_EQ(settings.bookmarks().last().id, added);
        EXPECT_EQ(bar->model().editingGroupID(), added);
        EXPECT_EQ(settings.selectedGroup(), 1);
        ASSERT_TRUE(pill->nameField());
        EXPECT_TRUE(pill->nameField()->hasFocus());

        // The naming goes on where it was.
        QTest::keyClicks(pill->nameField(), "pads");
        QTest::keyClick(pill->nameField(), Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return settings.bookmarks().last().name == "Pads"; }, 10000));
        EXPECT_FALSE(bar->model().editingGroupID());
    }
}

TEST(CollectionBarInWindow, TheColourPickerOfTheFirstPillOpensOnTheScreenPointingAtThePill)
{
    Window w(320);
    w.bar.move(0, 40); // the window at the screen's left edge
    ASSERT_TRUE(Window::waitFor([&] { return w.bar.pos() == QPoint(0, 40); }));
    CollectionPill *drums = w.pill(0);
    w.bar.model().openColorPicker(w.settings.bookmarks().at(0).id);
    ASSERT_TRUE(Window::waitFor([&] { return w.bar.colorPopover() && w.bar.colorPopover()->isVisible(); }));
    auto *popover = qobject_cast<PopoverFrame *>(w.bar.colorPopover());
    ASSERT_TRUE(popover);
    const QRect screen = drums->screen()->availableGeometry();
    EXPECT_GE(popover->geometry().left(), screen.left());
    EXPECT_TRUE(screen.contains(popover->geometry()));
    // The arrow's tip under the pill's centre, on the card's top edge just below the pill.
    const QPoint pill = drums->mapToGlobal(QPoint(drums->width() / 2, drums->height()));
    EXPECT_TRUE(popover->placement().arrowOnTop);
    EXPECT_EQ(popover->geometry().left() + popover->placement().arrowCenterX, pill.x());
    EXPECT_EQ(popover->geometry().top(), pill.y());
    popover->close();
    EXPECT_TRUE(Window::waitFor([&] { return !w.bar.model().colorPickerTarget(); }));
}

TEST(CollectionBarInWindow, TheHideMarkExplainsItselfAndDeleteIsDrawnAsDestructive)
{
    Window w(600);
    CollectionPill *bass = w.pill(1);
    const QPoint mark = bass->leadingMarkRect().center();
    // Outside hide mode the dot has no help text.
    EXPECT_EQ(bass->toolTipAt(mark), QString());
    w.hidden.toggleHideMode();
    EXPECT_TRUE(Window::waitFor([&] { return bass->toolTipAt(mark) == "Mark as hidden"; }));
    EXPECT_EQ(bass->toolTipAt(QPoint(bass->width() - 10, bass->height() / 2)), QString()); // the name
    w.hidden.setCollectionHidden(true, w.settings.bookmarks().at(1).id);
    EXPECT_TRUE(Window::waitFor([&] { return w.pill(1)->toolTipAt(mark) == "Will be hidden - press H to apply"; }));

    QMenu menu;
    w.pill(2)->fillMenu(menu);
    const QList<QAction *> actions = menu.actions();
    ASSERT_FALSE(actions.isEmpty());
    QAction *remove = actions.last();
    EXPECT_EQ(remove->text(), "Delete");
    EXPECT_TRUE(DestructiveAction::isMarked(remove));
    EXPECT_FALSE(remove->icon().isNull());
    for (QAction *action : actions.mid(0, actions.size() - 1))
        EXPECT_FALSE(DestructiveAction::isMarked(action)) << action->text().toStdString();
}

// A new selection eases both pills into their new look over 0.3 s; the hide mode swaps every
// pill's dot for its hide mark over 0.2 s. Half-way, each pixel stands between its two ends.
TEST(CollectionBarInWindow, PillsEaseIntoANewSelectionAndIntoHideMode)
{
    Window w(600);
    // The bar as drawn, with where each pill stood then.
    struct Frame {
        QImage image;
        std::vector<QPoint> origins;
    };
    // Puts the pills' running motions at a time since they started and draws the bar.
    auto at = [&w](int milliseconds) {
        Frame frame;
        for (int i = 0; i < w.settings.bookmarks().size(); ++i) {
            for (QVariantAnimation *animation : w.pill(i)->findChildren<QVariantAnimation *>()) {
                if (animation->state() == QAbstractAnimation::Running)
                    animation->setCurrentTime(milliseconds);
            }
            frame.origins.push_back(w.pill(i)->geometry().topLeft());
        }
        frame.image = w.bar.grab().toImage();
        return frame;
    };
    auto pixel = [](const Frame &frame, int index, QPoint local) {
        const QPoint point = frame.origins.at(std::size_t(index)) + local;
        return frame.image.pixelColor(point * frame.image.devicePixelRatio());
    };
    auto isBetween = [](const QColor &from, const QColor &middle, const QColor &to) {
        auto within = [](int a, int m, int b) { return m >= std::min(a, b) - 1 && m <= std::max(a, b) + 1; };
        return middle != from && middle != to && within(from.red(), middle.red(), to.red())
            && within(from.green(), middle.green(), to.green()) && within(from.blue(), middle.blue(), to.blue());
    };
    auto isMoving = [&w](int index) { return !runningMotions(w.pill(index)).isEmpty(); };

    // In the fill, clear of the name and the outline.
    const QPoint fill(4, 4);
    w.settings.setSelectedGroup(1);
    ASSERT_TRUE(Window::waitFor([&] { return isMoving(0) && isMoving(1); }));
    const Frame start = at(0);
    const Frame half = at(150);
    const Frame end = at(300);
    EXPECT_FALSE(isMoving(0) || isMoving(1));
    for (const int index : {0, 1}) {
        SCOPED_TRACE(index == 0 ? "leaving" : "arriving");
        EXPECT_TRUE(isBetween(pixel(start, index, fill), pixel(half, index, fill), pixel(end, index, fill)))
            << pixel(start, index, fill).name().toStdString() << " " << pixel(half, index, fill).name().toStdString()
            << " " << pixel(end, index, fill).name().toStdString();
    }
    EXPECT_EQ(pixel(start, 0, fill), pixel(end, 1, fill));
    EXPECT_EQ(pixel(start, 1, fill), pixel(end, 0, fill));

    // Inside the hide mark's box, left of the dot: the pill's fill, then the mark's.
    const QPoint markSide(8, CollectionPill::pillHeight / 2);
    w.hidden.toggleHideMode();
    ASSERT_TRUE(Window::waitFor([&] { return isMoving(0) && isMoving(3); }));
    const Frame before = at(0);
    const Frame fading = at(100);
    const Frame after = at(200);
    for (int index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(isMoving(index));
        EXPECT_TRUE(isBetween(pixel(before, index, markSide), pixel(fading, index, markSide),
                              pixel(after, index, markSide)))
            << pixel(before, index, markSide).name().toStdString() << " "
            << pixel(fading, index, markSide).name().toStdString() << " "
            << pixel(after, index, markSide).name().toStdString();
    }
}

// Entering hide mode, the pill of a hidden collection fades in while it grows from 85 % and the
// pills after it glide aside; every pill glides to its new width (hide mark for dot) rather than
// jumping. Leaving, the pill shrinks and fades where it stood while the others close up. A second
// press half-way turns every motion from where it stands.
// A bar built with its collections before it is first shown moves its pills at the first change
// after that showing, as at every later one.
TEST(CollectionBarInWindow, TheFirstChangeAfterTheBarIsShownMoves)
{
    TempDir dir;
    Defaults defaults{dir.filePath(QStringLiteral("defaults.plist"))};
    UserSettings settings{defaults};
    MissingFileTracker missing;
    HiddenFileManager hidden{defaults, missing};
    PopUpPresenter popUps;
    QList<BookmarkGroup> groups;
    for (const char *name : {"Drums", "Bass", "Keys"})
        groups.append({Uuid::random(), QString::fromLatin1(name), {}, QStringLiteral("EF5356")});
    settings.setBookmarks(groups);
    settings.setSelectedGroup(0);
    hidden.setCollectionHidden(true, groups.at(1).id);
    CollectionBar bar{settings, hidden, popUps, {}};
    bar.resize(600, bar.heightForWidth(600));
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    QCoreApplication::processEvents();
    ASSERT_FALSE(bar.pill(groups.at(1).id));

    // The hidden pill comes in from nothing, and the pill after it glides aside.
    hidden.toggleHideMode();
    ASSERT_TRUE(Window::waitFor([&] { return bar.pill(groups.at(1).id) != nullptr; }));
    EXPECT_LT(bar.pill(groups.at(1).id)->presence()->opacity(), 1.0);
    EXPECT_FALSE(runningMotions(bar.pill(groups.at(2).id)).isEmpty());
}

TEST(CollectionBarInWindow, HiddenPillsComeAndGoWithHideModeWhileTheOthersGlide)
{
    Window w(600);
    const QUuid keysID = w.settings.bookmarks().at(2).id;
    w.hidden.setCollectionHidden(true, keysID);
    ASSERT_TRUE(Window::waitFor([&] { return !w.bar.pill(keysID) && w.isLaidOutWithout(2); }));
    // The motions move only as the test puts them at a time.
    const FrozenAnimationClock frozen;
    // Puts every running motion of the bar at a time since it started.
    auto at = [&w](int milliseconds) {
        for (QVariantAnimation *animation : w.bar.findChildren<QVariantAnimation *>()) {
            if (animation->state() == QAbstractAnimation::Running)
                animation->setCurrentTime(milliseconds);
        }
    };
    auto isGliding = [](QWidget *widget) {
        return !widget->findChildren<QPropertyAnimation *>(Qt::FindDirectChildrenOnly).isEmpty();
    };
    auto strictlyBetween = [](int a, int m, int b) { return m > std::min(a, b) && m < std::max(a, b); };
    // The widget's glide heads for the frame (a glide started by the layout, not an older one).
    auto glidesTo = [](QWidget *widget, const QRect &frame) {
        const auto glides = widget->findChildren<QPropertyAnimation *>(Qt::FindDirectChildrenOnly);
        return glides.size() == 1 && glides.front()->endValue().toRect() == frame;
    };
    CollectionPill *drums = w.pill(0);
    CollectionPill *vocals = w.pill(3);
    const QRect drumsOut = drums->geometry();
    const QRect vocalsOut = vocals->geometry();

    w.hidden.toggleHideMode();
    ASSERT_TRUE(Window::waitFor([&] { return w.bar.pill(keysID) && isGliding(vocals) && isGliding(drums); }));
    QPointer<CollectionPill> keys = w.bar.pill(keysID);
    at(0);
    EXPECT_EQ(keys->presence()->opacity(), 0.0);
    EXPECT_DOUBLE_EQ(keys->presence()->scale(), PillPresence::absentScale);
    EXPECT_EQ(vocals->geometry(), vocalsOut);
    at(100);
    const QRect drumsHalf = drums->geometry();
    const QRect vocalsHalf = vocals->geometry();
    EXPECT_NEAR(keys->presence()->opacity(), 0.5, 0.01);
    EXPECT_NEAR(keys->presence()->scale(), 0.925, 0.002);
    at(200);
    const QRect drumsIn = drums->geometry();
    const QRect vocalsIn = vocals->geometry();
    EXPECT_EQ(keys->presence()->opacity(), 1.0);
    EXPECT_NE(drumsIn.width(), drumsOut.width());
    EXPECT_TRUE(strictlyBetween(drumsOut.width(), drumsHalf.width(), drumsIn.width())) << drumsHalf.width();
    EXPECT_TRUE(strictlyBetween(vocalsOut.x(), vocalsHalf.x(), vocalsIn.x())) << vocalsHalf.x();
    EXPECT_TRUE(strictlyBetween(vocalsOut.width(), vocalsHalf.width(), vocalsIn.width())) << vocalsHalf.width();
    ASSERT_TRUE(Window::waitFor([&] { return runningMotions(&w.bar).isEmpty(); }));
    EXPECT_EQ(vocals->geometry(), vocalsIn);
    const QRect keysIn = keys->geometry();

    w.hidden.toggleHideMode();
    ASSERT_TRUE(Window::waitFor([&] { return !w.bar.pill(keysID) && isGliding(vocals); }));
    ASSERT_TRUE(keys);
    EXPECT_TRUE(keys->isVisible());
    EXPECT_EQ(keys->geometry(), keysIn); // it fades where it stood
    at(100);
    EXPECT_NEAR(keys->presence()->opacity(), 0.5, 0.01);
    EXPECT_TRUE(strictlyBetween(vocalsIn.x(), vocals->geometry().x(), vocalsOut.x())) << vocals->geometry().x();
    at(200);
    EXPECT_EQ(vocals->geometry(), vocalsOut);
    EXPECT_EQ(drums->geometry(), drumsOut);
    EXPECT_TRUE(Window::waitFor([&] { return keys.isNull(); }));

    // Twice in a row: the second press finds everything half-way and turns it back from there.
    w.hidden.toggleHideMode();
    ASSERT_TRUE(Window::waitFor([&] { return w.bar.pill(keysID) && isGliding(vocals); }));
    keys = w.bar.pill(keysID);
    at(100);
    const QRect vocalsTurn = vocals->geometry();
    const double keysTurn = keys->presence()->opacity();
    w.hidden.toggleHideMode();
    ASSERT_TRUE(Window::waitFor([&] { return !w.bar.pill(keysID) && glidesTo(vocals, vocalsOut); }));
    // The turn starts from where the press found them.
    at(0);
    EXPECT_LE(std::abs(vocals->x() - vocalsTurn.x()), 4) << vocals->x() << " " << vocalsTurn.x();
    EXPECT_NEAR(keys->presence()->opacity(), keysTurn, 0.1);
    at(100);
    EXPECT_TRUE(strictlyBetween(vocalsTurn.x(), vocals->x(), vocalsOut.x())) << vocals->x();
    at(200);
    EXPECT_EQ(vocals->geometry(), vocalsOut);
    EXPECT_EQ(keys->presence()->opacity(), 0.0);
    EXPECT_TRUE(Window::waitFor([&] { return keys.isNull(); }));
}

// A click on a pill that glides acts on the pill drawn under the pointer at the press, though it
// has slid on (and narrowed) by the release, unless the pointer moved past the drag distance.
TEST(CollectionBarInWindow, AClickSelectsThePillPressedThoughItGlidesFromUnderThePointer)
{
    struct Case {
        const char *name;
        bool leavingHideMode; // else entering it
        bool onTrailingEdge; // else on its centre
        QPoint moved;
        bool selects;
    };
    const Case cases[] = {
        {"held still", false, false, {0, 0}, true},
        {"moved less than the drag distance", false, false, {3, -3}, true},
        {"on the trailing edge of a narrowing pill", true, true, {0, 0}, true},
        {"moved away past the drag distance", false, false, {0, 12}, false},
        {"moved away past the drag distance, leaving hide mode", true, false, {-12, 0}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Window w(600);
        // Keys comes and goes with hide mode; Vocals, after it, glides aside and back.
        const QUuid keysID = w.settings.bookmarks().at(2).id;
        w.hidden.setCollectionHidden(true, keysID);
        ASSERT_TRUE(Window::waitFor([&] { return !w.bar.pill(keysID) && w.isLaidOutWithout(2); }));
        if (c.leavingHideMode) {
            w.hidden.toggleHideMode();
            ASSERT_TRUE(Window::waitFor([&] { return w.isLaidOut(); }));
        }
        CollectionPill *vocals = w.pill(3);
        auto isGliding = [&] { return !vocals->findChildren<QPropertyAnimation *>(Qt::FindDirectChildrenOnly).isEmpty(); };
        w.hidden.toggleHideMode();
        ASSERT_TRUE(Window::waitFor(isGliding));
        motionsAt(&w.bar, 0);
        const QPoint pressed = c.onTrailingEdge ? QPoint(vocals->width() - 1, vocals->height() / 2) : vocals->rect().center();
        const QPoint pointer = vocals->mapToGlobal(pressed);
        const int pressedWidth = vocals->width();
        w.mouse(vocals, QEvent::MouseButtonPress, pressed);
        motionsAt(&w.bar, 150);
        ASSERT_TRUE(isGliding());
        ASSERT_FALSE(vocals->rect().contains(vocals->mapFromGlobal(pointer))); // it has slid on
        if (c.onTrailingEdge) {
            ASSERT_LT(vocals->width(), pressedWidth);
        }
        w.mouse(vocals, QEvent::MouseButtonRelease, vocals->mapFromGlobal(pointer + c.moved));
        EXPECT_EQ(w.settings.selectedGroup(), c.selects ? 3 : 0);
        EXPECT_FALSE(w.bar.model().draggingID());
    }
}

// At a width where hide mode's marks and a hidden collection's pill take a second row, the bar's
// height glides with its pills both ways and the screen below follows it; no pill that stays in
// the bar is cut by its lower edge. A second press under way turns the height from where it is.
TEST(CollectionBarInWindow, TheBarsHeightGlidesWithItsPillsWhenTheRowsChange)
{
    QWidget screen;
    Window w(600);
    // The last one hidden: showing its pill again lays the bar out at once, every pill before it
    // already back in the bar.
    const QUuid vocalsID = w.settings.bookmarks().at(3).id;
    w.hidden.setCollectionHidden(true, vocalsID);
    ASSERT_TRUE(Window::waitFor([&] { return !w.bar.pill(vocalsID) && w.isLaidOutWithout(3); }));
    // Just wide enough for the pills on one row.
    const int width = w.bar.sizeHint().width();
    auto *column = new QVBoxLayout(&screen);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    w.bar.setParent(&screen);
    column->addWidget(&w.bar);
    auto *below = new QWidget;
    column->addWidget(below, 1);
    screen.resize(width, 300);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    ASSERT_TRUE(Window::waitFor([&] { return w.isLaidOutWithout(3); }));
    const int oneRow = w.bar.height();
    const int twoRows = w.bar.heightForWidth(width) + CollectionPill::pillHeight + CollectionBar::spacing;
    ASSERT_EQ(oneRow, 2 * CollectionBar::padding + CollectionPill::pillHeight);

    // The bar's height at a time of its motions, checking what lies below and the pills that stay.
    auto heightAt = [&](int milliseconds) {
        motionsAt(&w.bar, milliseconds);
        EXPECT_EQ(below->y(), w.bar.height());
        for (QWidget *pill : {static_cast<QWidget *>(w.pill(0)), static_cast<QWidget *>(w.pill(1)),
                              static_cast<QWidget *>(w.pill(2)), static_cast<QWidget *>(w.bar.addPill())})
            EXPECT_LT(pill->geometry().bottom(), w.bar.height()) << milliseconds << " ms";
        return w.bar.height();
    };
    // The add pill changes rows both ways.
    auto isGliding = [&] { return !w.bar.addPill()->findChildren<QPropertyAnimation *>().isEmpty(); };

    for (const bool entering : {true, false}) {
        SCOPED_TRACE(entering ? "entering hide mode" : "leaving hide mode");
        const int from = entering ? oneRow : twoRows;
        const int to = entering ? twoRows : oneRow;
        w.hidden.toggleHideMode();
        ASSERT_TRUE(Window::waitFor([&] { return (w.bar.pill(vocalsID) != nullptr) == entering && isGliding(); }));
        EXPECT_EQ(heightAt(0), from);
        int last = from;
        for (const int ms : {50, 100, 150}) {
            const int height = heightAt(ms);
            EXPECT_TRUE(to > from ? height > last && height < to : height < last && height > to) << ms << " ms: " << height;
            last = height;
        }
        // Eased: a quarter of the time covers less than a quarter of the way.
        motionsAt(&w.bar, 50);
        EXPECT_LT(std::abs(w.bar.height() - from), std::abs(to - from) / 4);
        EXPECT_EQ(heightAt(200), to);
        ASSERT_TRUE(Window::waitFor([&] { return runningMotions(&w.bar).isEmpty(); }));
        EXPECT_EQ(w.bar.height(), to);
    }

    w.hidden.toggleHideMode();
    ASSERT_TRUE(Window::waitFor([&] { return w.bar.pill(vocalsID) && isGliding(); }));
    const int turn = heightAt(100);
    w.hidden.toggleHideMode();
    ASSERT_TRUE(Window::waitFor([&] { return !w.bar.pill(vocalsID); }));
    // The motions ran on for the few milliseconds until the bar took the change.
    EXPECT_LE(std::abs(heightAt(0) - turn), 4) << turn;
    EXPECT_EQ(heightAt(200), oneRow);
}

// Deleting the selected collection: its pill fades and shrinks out where it stood while the
// hidden collection the selection moves onto fades and grows into the bar.
TEST(CollectionBarInWindow, ADeletedCollectionsPillLeavesAndOneTheDeleteBringsInComesIn)
{
    Window w(600);
    const QUuid bassID = w.settings.bookmarks().at(1).id;
    const QUuid keysID = w.settings.bookmarks().at(2).id;
    w.hidden.setCollectionHidden(true, keysID);
    w.settings.setSelectedGroup(1);
    ASSERT_TRUE(Window::waitFor([&] { return !w.bar.pill(keysID) && w.isLaidOutWithout(2); }));
    QPointer<CollectionPill> bass = w.bar.pill(bassID);
    const QRect bassFrame = bass->geometry();

    w.bar.model().deleteCollection(bassID);
    ASSERT_EQ(w.settings.bookmarks().at(w.settings.selectedGroup()).id, keysID);
    ASSERT_TRUE(Window::waitFor([&] { return !w.bar.pill(bassID) && w.bar.pill(keysID); }));
    ASSERT_TRUE(bass);
    QPointer<CollectionPill> keys = w.bar.pill(keysID);
    motionsAt(&w.bar, 0);
    EXPECT_TRUE(bass->isVisible());
    EXPECT_EQ(bass->geometry(), bassFrame);
    EXPECT_EQ(bass->presence()->opacity(), 1.0);
    EXPECT_EQ(keys->presence()->opacity(), 0.0);
    EXPECT_DOUBLE_EQ(keys->presence()->scale(), PillPresence::absentScale);
    // Both along the add-and-remove motion, as a just-added pill grows in.
    const Motion::Timing timing = PillPresence::revealTiming();
    const double share = timing.curve.valueForProgress(100.0 / timing.durationMs);
    motionsAt(&w.bar, 100);
    EXPECT_NEAR(bass->presence()->opacity(), 1.0 - share, 0.01);
    EXPECT_NEAR(bass->presence()->scale(), PillPresence::absentScale + (1.0 - PillPresence::absentScale) * (1.0 - share), 0.002);
    EXPECT_NEAR(keys->presence()->opacity(), share, 0.01);
    motionsAt(&w.bar, timing.durationMs);
    EXPECT_EQ(keys->presence()->opacity(), 1.0);
    EXPECT_DOUBLE_EQ(keys->presence()->scale(), 1.0);
    EXPECT_TRUE(Window::waitFor([&] { return bass.isNull(); }));
}
