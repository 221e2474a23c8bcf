/*
 * Checks which of two widgets counts as drawn over the other, and where typed keys go once an
 * overlay is shown in front of a text field. The first test builds a widget tree and compares
 * pairs from it. The second registers a hidden card as an overlay, then types into the same window
 * with the card hidden, shown and hidden again.
 */
#include "ui/OverlayKeyGuard.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A card that keeps the keys it is given.
class KeyRecorder : public QWidget {
public:
    using QWidget::QWidget;
    QList<int> keys;

protected:
    // Accepting the event stops Qt from passing it on to the parent window. The key code is kept
    // rather than the text, so a typed "z" is recorded as Qt::Key_Z.
    void keyPressEvent(QKeyEvent *event) override
    {
        keys.append(event->key());
        event->accept();
    }
};

} // namespace

TEST(OverlayKeyGuard, TellsWhatIsDrawnOverWhat)
{
    QWidget window;
    auto *screen = new QWidget(&window);
    auto *list = new QWidget(screen);
    auto *field = new QLineEdit(screen);
    auto *card = new QWidget(screen);
    auto *cardField = new QLineEdit(card);
    auto *layer = new QWidget(&window);
    auto *button = new QWidget(screen);
    QWidget otherWindow;
    struct Case {
        const char *what;
        const QWidget *upper;
        const QWidget *lower;
        bool above;
    };
    // Qt stacks siblings in the order they are created, later ones on top. Inside the screen that
    // gives list, field, card, button from bottom to top, and the layer lies over the whole screen
    // because it was added to the window after it.
    const Case cases[] = {
        {"card over an earlier sibling", card, list, true},
        {"card over a sibling's child", card, field, true},
        {"card over its own parent", card, screen, true},
        {"not over its own child", card, cardField, false},
        {"not over a sibling raised after it", card, button, false},
        {"earlier sibling under the card", list, card, false},
        {"window layer over the screen's widgets", layer, cardField, true},
        {"screen's widgets under the later layer", cardField, layer, false},
        {"itself", card, card, false},
        {"another window", card, &otherWindow, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(OverlayKeyGuard::isStackedAbove(c.upper, c.lower), c.above);
    }
    card->raise(); // now over the button too
    EXPECT_TRUE(OverlayKeyGuard::isStackedAbove(card, button));
}

TEST(OverlayKeyGuard, KeysForWhatAnOverlayCoversGoToTheOverlay)
{
    QWidget window;
    auto *search = new QLineEdit(&window);
    auto *card = new KeyRecorder(&window);
    auto *cardField = new QLineEdit(card);
    int shortcuts = 0;
    auto *find = new QAction(&window);
    find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    QObject::connect(find, &QAction::triggered, [&shortcuts] { ++shortcuts; });
    window.addAction(find);
    search->setGeometry(0, 0, 200, 24);
    card->setGeometry(0, 40, 200, 60);
    cardField->setGeometry(10, 10, 180, 24);
    card->hide();
    // Registered while still hidden: the "kick" typed below must reach the field, so a hidden
    // overlay may not take keys.
    OverlayKeyGuard::shared().addOverlay(card);
    window.resize(200, 120);
    window.show();
    QApplication::setActiveWindow(&window);
    // Focus and the action's window-wide shortcut both need an active window, so the test stops
    // here if it has none.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    search->setFocus();
    QTest::keyClicks(search, "kick");
    ASSERT_EQ(search->text(), "kick");

    // Shown: the covered field types nothing and the card sees the keys; shortcuts still work.
    card->show();
    // The events are sent to the search field itself, so the card can receive them by redirection
    // alone. The two do not overlap (the field ends above y 24, the card starts at 40), so
    // touching areas are not what counts.
    QTest::keyClicks(search, " 1z");
    QTest::keyClick(search, Qt::Key_Down);
    EXPECT_EQ(search->text(), "kick");
    EXPECT_EQ(card->keys, (QList<int>{Qt::Key_Space, Qt::Key_1, Qt::Key_Z, Qt::Key_Down}));
    QTest::keyClick(search, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(shortcuts, 1);

    // The card's own field types as usual.
    cardField->setFocus();
    QTest::keyClicks(cardField, "Pads");
    EXPECT_EQ(cardField->text(), "Pads");

    // Gone again: the field behind types again.
    card->hide();
    search->setFocus();
    // Puts the cursor at the end with nothing selected, so that the "s" is appended instead of
    // replacing text.
    search->end(false);
    QTest::keyClicks(search, "s");
    EXPECT_EQ(search->text(), "kicks");
}
