/*
 * Checks the browser's keyboard control at two levels. A table test asks TreeKeyboard::actionFor
 * which action a key, its modifiers and its key code stand for, with no tree involved. The
 * handling tests then press keys on a small tree through handleKeyDown and look at the effects:
 * focus, selection, preview entry, hide mode and search. Hotkey and tempo presses end in handlers
 * that only record the call, so these tests play no sound and assign no real hotkey.
 */
#include "browser/tree/TreeKeyboard.h"
#include "TreeOpsFixture.h"

#include <gtest/gtest.h>

using TreeKeyboard::Action;
using TreeKeyboard::KeyAction;

namespace {

constexpr Qt::KeyboardModifiers none = Qt::NoModifier;
// Qt on macOS reports Command as ControlModifier and Control as MetaModifier, so a row with ctrl
// is a Command shortcut there.
constexpr Qt::KeyboardModifier ctrl = Qt::ControlModifier;  // Command
constexpr Qt::KeyboardModifier alt = Qt::AltModifier;       // Option
constexpr Qt::KeyboardModifier meta = Qt::MetaModifier;     // Control
constexpr Qt::KeyboardModifier shift = Qt::ShiftModifier;

} // namespace

TEST(TreeKeyboardMap, EachKeyAsksForTheFirstMatchingRow)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        // The code of the physical key, or 0 when there is none. In the digit rows it runs from 10
        // for the digit 1 to 18 for 9, so slot = code - 10: code 12 is slot 2.
        quint32 scanCode;
        KeyAction expected;
    };
    // Extra modifiers are not treated alike: Command+A still selects all with Shift but not with
    // Option, while the arrows keep their action under the modifiers tried here. An empty expected
    // value means that the key asks for nothing.
    const Case cases[] = {
        {Qt::Key_1, none, 10, {Action::PlayHotkey, 0}},
        {Qt::Key_Exclam, shift, 10, {Action::PlayHotkey, 0}}, // Shift still names the digit
        {Qt::Key_9, none, 18, {Action::PlayHotkey, 8}},
        {Qt::Key_5, none, 0, {Action::PlayHotkey, 4}},        // no key code: read from the key
        {Qt::Key_1, alt, 10, {Action::AssignHotkey, 0}},
        {Qt::Key_3, alt | shift, 12, {Action::AssignHotkey, 2}},
        {Qt::Key_1, meta, 10, {}},
        {Qt::Key_1, ctrl, 10, {}},
        {Qt::Key_1, alt | ctrl, 10, {}},
        {Qt::Key_0, none, 19, {}},
        {Qt::Key_1, Qt::KeypadModifier, 87, {}},
        {Qt::Key_H, none, 43, {Action::ToggleHideMode}},
        {Qt::Key_H, shift, 43, {Action::ToggleHideMode}},
        {Qt::Key_H, alt, 43, {Action::ToggleShowOnlyHidden}},
        {Qt::Key_H, meta, 43, {}},
        {Qt::Key_H, ctrl, 43, {}},
        {Qt::Key_A, ctrl, 38, {Action::SelectAll}},
        {Qt::Key_A, ctrl | shift, 38, {Action::SelectAll}},
        {Qt::Key_A, ctrl | alt, 38, {}},
        {Qt::Key_A, none, 38, {}},
        {Qt::Key_T, none, 28, {Action::TapTempo}},
        {Qt::Key_T, alt, 28, {}},
        {Qt::Key_S, alt, 39, {Action::ToggleSearch}},
        {Qt::Key_S, none, 39, {}},
        {Qt::Key_S, alt | ctrl, 39, {}},
        {Qt::Key_Right, meta | alt, 114, {Action::SkipForward}},
        {Qt::Key_Left, none, 113, {Action::SkipBackward}},
        {Qt::Key_Space, alt, 65, {Action::TogglePlayPause}},
        {Qt::Key_Space, shift, 65, {Action::PlaySelected}},
        {Qt::Key_Up, shift, 111, {Action::SelectPreviousFile}},
        {Qt::Key_Down, meta, 116, {Action::SelectNextFile}},
        {Qt::Key_Down, alt | Qt::KeypadModifier, 116, {Action::SelectNextFile}},
        {Qt::Key_Q, none, 24, {}},
    };
    for (const Case &c : cases) {
        // std::hex stays in force for the rest of the message, so the modifiers are printed in hex
        // as well.
        SCOPED_TRACE(testing::Message() << "key " << std::hex << c.key << " modifiers " << c.modifiers.toInt());
        const KeyAction action = TreeKeyboard::actionFor(c.key, c.modifiers, c.scanCode);
        EXPECT_EQ(int(action.action), int(c.expected.action));
        // The slot is compared for every row, so an action that has no slot must leave it at its
        // default.
        EXPECT_EQ(action.slot, c.expected.slot);
    }
}

namespace {

// R (expanded): F1 (expanded): f1; F2 (expanded, empty); f2; f3.  Drawn: R F1 f1 F2 f2 f3.
struct KeyTree : TreeOpsFixture {
    LightweightNode root = folderRow("/lib/R");
    LightweightNode folder1 = folderRow("/lib/R/F1");
    LightweightNode folder2 = folderRow("/lib/R/F2");
    LightweightNode f1 = fileRow("/lib/R/F1/one.wav");
    LightweightNode f2 = fileRow("/lib/R/two.wav");
    LightweightNode f3 = fileRow("/lib/R/three.wav");
    QList<std::pair<QString, int>> assigned;
    QList<int> played;
    int taps = 0;

    KeyTree()
    {
        state->tree().setRootNodes({root});
        // F2 gets an entry with an empty list, so it is an expanded folder with no rows below it,
        // which the arrows have to step over.
        state->tree().setNodeChildren({{root.id, {folder1, folder2, f2, f3}}, {folder1.id, {f1}}, {folder2.id, {}}});
        state->tree().setExpandedFolders({root.id, folder1.id, folder2.id});
        tree->setHotkeyHandlers([this](int slot) { played.append(slot); },
                                [this](const QString &path, int slot) { assigned.append({path, slot}); });
        tree->setTapTempo([this] { ++taps; });
    }
    // No key code is passed on, so a digit is read from the key itself. The result tells whether
    // the key was taken, not whether anything changed.
    bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        return tree->handleKeyDown(key, modifiers);
    }
};

} // namespace

TEST(TreeKeyboardHandling, ArrowsWalkTheFileRowsWithoutWrapping)
{
    KeyTree t;
    EXPECT_TRUE(t.press(Qt::Key_Up)); // nothing selected: Up does nothing
    EXPECT_FALSE(t.state->tree().selectedNodeId());

    // With nothing selected, Down goes to the first file row, passing the folders R and F1. The
    // move also sets the scroll target, the preview entry and the selection remembered for
    // collection A.
    t.press(Qt::Key_Down);
    EXPECT_EQ(t.state->tree().selectedNodeId(), t.f1.id);
    EXPECT_EQ(t.state->tree().scrollTarget(), t.f1.id);
    EXPECT_EQ(t.state->tree().selectedFile()->path, t.f1.path);
    EXPECT_EQ(t.state->groupCache().value(t.a).selectedNodeId, t.f1.id);

    // The next step starts from the focused row f1, not from the added f3: Down gives f2 and
    // empties the multi-selection. Starting from f3, the last file row, it would stay there.
    t.state->addToSelection(t.f3.id);
    t.press(Qt::Key_Down, Qt::ShiftModifier); // over the empty folder F2
    EXPECT_EQ(t.state->tree().selectedNodeId(), t.f2.id);
    EXPECT_TRUE(t.state->tree().selectedNodeIds().isEmpty());
    t.press(Qt::Key_Down);
    t.press(Qt::Key_Down); // the last file row: stays
    EXPECT_EQ(t.state->tree().selectedNodeId(), t.f3.id);

    t.press(Qt::Key_Up);
    t.press(Qt::Key_Up);
    t.press(Qt::Key_Up); // only folders above the first file row
    EXPECT_EQ(t.state->tree().selectedNodeId(), t.f1.id);
}

TEST(TreeKeyboardHandling, ArrowsWalkTheResultsWhileASearchShowsSome)
{
    const LightweightNode r1 = fileRow("/lib/x/r1.wav");
    const LightweightNode r2 = fileRow("/lib/x/r2.wav");
    const LightweightNode r3 = fileRow("/lib/y/r3.wav");
    const QList<LightweightNode> made{r1, r2, r3};
    QList<FileInfo> files;
    // indexedFile derives the id from the path, as fileRow does, so the ids of r1 to r3 hold for
    // all three forms.
    for (const LightweightNode &row : made)
        files.append(indexedFile(row.path));
    // Rows made elsewhere, and the compact rows a search publishes, seen in another order.
    const QList<SearchResultRows> forms{SearchResultRows(made), SearchResultRows(FileRows::fromInfos(files)),
                                        SearchResultRows(FileRows::fromInfos({files.at(2), files.at(1), files.at(0)})).picked({2, 1, 0})};
    // The third form stores r3, r2, r1 and picks 2, 1, 0, so it shows r1, r2, r3 like the others.
    // A walk in stored order would start at r3 and fail the first check.
    for (const SearchResultRows &rows : forms) {
        KeyTree t;
        t.state->setSearchText("r");
        t.state->setSearchResults(rows);
        t.state->tree().setScrollTarget(std::nullopt);
        t.press(Qt::Key_Down); // nothing focused: the first file
        EXPECT_EQ(t.state->tree().selectedNodeId(), r1.id);
        t.press(Qt::Key_Down);
        EXPECT_EQ(t.state->tree().selectedNodeId(), r2.id);
        EXPECT_EQ(t.state->tree().selectedFile()->path, r2.path);

        // A hidden row is passed over; at either end the focus stays.
        t.hidden.setHiddenPaths({r2.path});
        // The focus goes back to r1, so the next Down has the hidden r2 directly in its way and
        // must reach r3 in one step.
        t.state->tree().setSelectedNodeId(r1.id);
        t.press(Qt::Key_Down);
        EXPECT_EQ(t.state->tree().selectedNodeId(), r3.id);
        t.press(Qt::Key_Down);
        EXPECT_EQ(t.state->tree().selectedNodeId(), r3.id);
        t.press(Qt::Key_Up);
        EXPECT_EQ(t.state->tree().selectedNodeId(), r1.id);
        t.press(Qt::Key_Up);
        EXPECT_EQ(t.state->tree().selectedNodeId(), r1.id);
        t.state->setSearchText({});
    }
}

TEST(TreeKeyboardHandling, DigitsHotkeysAndOtherKeys)
{
    KeyTree t;
    t.press(Qt::Key_3);
    EXPECT_EQ(t.played, QList<int>{2});

    t.state->tree().setSelectedNodeId(t.f2.id);
    t.press(Qt::Key_1, Qt::AltModifier);
    // Setting the focused node does not set the preview entry, so Option+2 finds no file to assign
    // and the list keeps its single pair, f2 with slot 0.
    t.state->tree().setSelectedNodeId(t.folder1.id); // a folder: the previewed file, and there is none
    t.press(Qt::Key_2, Qt::AltModifier);
    EXPECT_EQ(t.assigned, (QList<std::pair<QString, int>>{{t.f2.path, 0}}));

    t.press(Qt::Key_T);
    EXPECT_EQ(t.taps, 1);
    t.press(Qt::Key_H);
    EXPECT_TRUE(t.hidden.isHideModeActive());
    t.press(Qt::Key_H, Qt::AltModifier);
    EXPECT_TRUE(t.hidden.isShowOnlyHiddenActive());
    t.press(Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(t.state->showSearch());
    // A key with no action is reported as not taken, unlike Up with nothing selected, which is
    // taken and changes nothing.
    EXPECT_FALSE(t.press(Qt::Key_Q));
}

TEST(TreeKeyboardHandling, SpaceOnAFolderOrUnknownRowDoesNothing)
{
    KeyTree t;
    t.state->tree().setSelectedNodeId(t.folder1.id);
    t.press(Qt::Key_Space);
    // A fresh id belongs to no row, as when the focused row has gone from the tree.
    t.state->tree().setSelectedNodeId(QUuid::createUuid());
    t.press(Qt::Key_Space);
    EXPECT_FALSE(t.state->tree().selectedFile()); // Space never changes the preview entry
}

TEST(TreeKeyboardHandling, CtrlASelectsTheVisibleRows)
{
    KeyTree t;
    t.press(Qt::Key_A, Qt::ControlModifier);
    // Folders count as well as files: R, F1, f1, F2, f2 and f3 make 6.
    EXPECT_EQ(t.state->tree().selectedNodeIds().size(), 6);
}
