/*
 * Checks which key presses a host widget receives ahead of the window's shortcuts, and which digit
 * key stands for which slot. Two tables test the routing and the digit mapping as plain functions.
 * The remaining tests send key events to a real window and compare three records: keys captured,
 * actions triggered and text typed. They need that window active and the host focused first, which
 * the fixture's constructor sees to.
 */
#include "ui/DigitKeySlotMap.h"
#include "ui/KeyCapture.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

TEST(KeyCapture, RoutesPlainKeysToTheHandlerAndShortcutsToTheMenus)
{
    const Qt::KeyboardModifiers none;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    struct Case {
        const char *what;
        KeyPress press;
        KeyRoute route;
    };
    // Ctrl is captured only with A and no further modifier; other Ctrl combinations stay with the
    // menus. A modifier pressed by itself is recognised by its key, since Alt arrives here with no
    // modifier set. The last two values, where given, override the defaults and describe where the
    // focus is.
    const Case cases[] = {
        {"plain letter", {Qt::Key_J, none}, KeyRoute::Capture},
        {"arrow", {Qt::Key_Down, Qt::KeypadModifier}, KeyRoute::Capture},
        {"shifted", {Qt::Key_H, Qt::ShiftModifier}, KeyRoute::Capture},
        {"alt", {Qt::Key_S, Qt::AltModifier}, KeyRoute::Capture},
        {"ctrl+a", {Qt::Key_A, ctrl}, KeyRoute::Capture},
        {"ctrl+c", {Qt::Key_C, ctrl}, KeyRoute::PassThrough},
        {"ctrl+q", {Qt::Key_Q, ctrl}, KeyRoute::PassThrough},
        {"ctrl+shift+a", {Qt::Key_A, ctrl | Qt::ShiftModifier}, KeyRoute::PassThrough},
        {"ctrl+alt+a", {Qt::Key_A, ctrl | Qt::AltModifier}, KeyRoute::PassThrough},
        {"ctrl+meta+a", {Qt::Key_A, ctrl | Qt::MetaModifier}, KeyRoute::PassThrough},
        {"text field", {Qt::Key_J, none, true, true}, KeyRoute::PassThrough},
        {"ctrl+a in text field", {Qt::Key_A, ctrl, true, true}, KeyRoute::PassThrough},
        {"host left its window", {Qt::Key_J, none, false, false}, KeyRoute::PassThrough},
        {"shift on its own", {Qt::Key_Shift, Qt::ShiftModifier}, KeyRoute::PassThrough},
        {"alt on its own", {Qt::Key_Alt, none}, KeyRoute::PassThrough},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(KeyCapture::route(c.press), c.route);
    }
}

TEST(DigitKeySlot, ReadsThePhysicalDigitKey)
{
    struct Case {
        quint32 scanCode;
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<int> slot;
    };
    // Key codes 10 to 18 are the digits 1 to 9, so the slot is the code less 10: 14 gives 4,
    // whatever character the layout puts there. Code 0 falls back to the character, where @ with
    // Shift counts as 2 and gives slot 1. The 0 key and the keypad have no slot.
    const Case cases[] = {
        {10, Qt::Key_1, {}, 0},
        {18, Qt::Key_9, {}, 8},
        {14, Qt::Key_Dollar, Qt::ShiftModifier, 4},   // Shift+5 on a US keyboard
        {10, Qt::Key_Ampersand, {}, 0},               // the 1 key of a French keyboard
        {12, Qt::Key_3, Qt::AltModifier, 2},
        {19, Qt::Key_0, {}, std::nullopt},
        {87, Qt::Key_1, Qt::KeypadModifier, std::nullopt},
        {38, Qt::Key_A, {}, std::nullopt},
        {0, Qt::Key_7, {}, 6},                        // no key code: the key's character
        {0, Qt::Key_At, Qt::ShiftModifier, 1},
        {0, Qt::Key_0, {}, std::nullopt},
        {0, Qt::Key_5, Qt::KeypadModifier, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.scanCode) + "/" + std::to_string(c.key));
        EXPECT_EQ(digitKeySlot(c.scanCode, c.key, c.modifiers), c.slot);
    }
}

namespace {

// A window with a host widget, a text field and two shortcuts.
struct Window {
    // Declared first because the actions take it as their parent, and destroyed last, after the
    // capture that watches the host.
    QWidget window;
    QWidget *host = new QWidget;
    QLineEdit *field = new QLineEdit;
    QAction *copy = new QAction(&window);
    QAction *plainJ = new QAction(&window);
    int copies = 0;
    int plainJs = 0;
    QList<int> captured;
    // Holds this, so the object must stay where it was built; captured is declared earlier and is
    // ready before any key arrives.
    KeyCapture capture{host, [this](QKeyEvent *event) { captured.append(event->key()); }};

    Window()
    {
        auto *column = new QVBoxLayout(&window);
        column->addWidget(host);
        column->addWidget(field);
        host->setFocusPolicy(Qt::StrongFocus);
        copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
        plainJ->setShortcut(QKeySequence(Qt::Key_J));
        window.addAction(copy);
        window.addAction(plainJ);
        QObject::connect(copy, &QAction::triggered, [this] { ++copies; });
        QObject::connect(plainJ, &QAction::triggered, [this] { ++plainJs; });
        window.show();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        host->setFocus();
    }
};

} // namespace

TEST(KeyCapture, TakesKeysBeforeShortcutsButLeavesCtrlShortcutsAndTextFields)
{
    Window w;
    w.capture.setEnabled(true);
    w.capture.setEnabled(true);
    // J is also plainJ's shortcut, so a count of 0 there shows the capture came first.
    // Ctrl+Shift+A passes through and has no action to trigger.
    QTest::keyClick(w.host, Qt::Key_J);
    QTest::keyClick(w.host, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w.host, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(w.host, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    // Enabled twice, still one capture: each key arrives once.
    EXPECT_EQ(w.captured, (QList<int>{Qt::Key_J, Qt::Key_A}));
    EXPECT_EQ(w.plainJs, 0);
    EXPECT_EQ(w.copies, 1);

    // The j in "jam" must reach the field as text, neither captured nor taken as the shortcut; the
    // list stays at its two keys.
    w.field->setFocus();
    QTest::keyClicks(w.field, "jam");
    EXPECT_EQ(w.field->text(), "jam");
    EXPECT_EQ(w.captured.size(), 2);

    w.host->setFocus();
    // Once disabled, J triggers its shortcut again. Calls do not add up: after two disables, one
    // enable is enough to capture K.
    w.capture.setEnabled(false);
    w.capture.setEnabled(false);
    QTest::keyClick(w.host, Qt::Key_J);
    EXPECT_EQ(w.captured.size(), 2);
    EXPECT_EQ(w.plainJs, 1);
    w.capture.setEnabled(true);
    QTest::keyClick(w.host, Qt::Key_K);
    EXPECT_EQ(w.captured.size(), 3);
}

TEST(KeyCapture, LeavesKeysAloneOnceItsHostIsGone)
{
    Window w;
    w.capture.setEnabled(true);
    // The host still exists here and the capture is still enabled, but its window is hidden.
    w.window.hide();
    QTest::keyClick(w.host, Qt::Key_J);
    EXPECT_TRUE(w.captured.isEmpty());

    // Other windows are not watched.
    QLineEdit other;
    other.show();
    w.window.show();
    QTest::keyClick(&other, Qt::Key_J);
    EXPECT_TRUE(w.captured.isEmpty());

    // The host dies before the capture, which is still enabled and must cope with the next key.
    // Deleting it also takes it out of the window's children, so it is not deleted twice.
    delete w.host;
    w.host = nullptr;
    QTest::keyClick(w.field, Qt::Key_J);
    EXPECT_TRUE(w.captured.isEmpty());
}
