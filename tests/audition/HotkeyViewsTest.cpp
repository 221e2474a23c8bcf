/*
 * Drives the hotkey bar, the chord bank, the key picker and the assign menu with synthetic clicks,
 * hovers and menu choices. The views of a test share one hotkey manager: a change made through a
 * view is checked in the manager or the defaults, and a change in the manager is checked on the
 * buttons. Layout arithmetic, key labels and the choice of a dropped file are tested without the
 * fixture. Fades are moved along by hand, whereas audits and triad loads are waited for through
 * their signals.
 */
#include "audition/AudioPlayerManager.h"
#include "audition/HotkeyBatch.h"
#include "audition/HotkeyManager.h"
#include "audition/MIDISamplePlayerAudition.h"
#include "audition/views/AssignToHotkeyMenu.h"
#include "audition/views/BankSlotButton.h"
#include "audition/views/ChordBankBar.h"
#include "audition/views/ChordKeyLabel.h"
#include "audition/views/ChordKeyPickerLayer.h"
#include "audition/views/ChordKeyPickerPopUp.h"
#include "audition/views/HotkeyBarGeometry.h"
#include "audition/views/HotkeyBarView.h"
#include "audition/views/HotkeySetIndicator.h"
#include "audition/views/HotkeySlotButton.h"
#include "editors/PianoKeyGrid.h"
#include "library/metadata/MusicalKey.h"
#include "platform/AppPaths.h"
#include "platform/Defaults.h"
#include "platform/MountTable.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/MediaClock.h"
#include "settings/UserSettings.h"
#include "ui/Palette.h"
#include "Animations.h"
#include "SineWav.h"
#include "TempDir.h"

#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QApplication>
#include <QCursor>
#include <QContextMenuEvent>

#include <gtest/gtest.h>

namespace {

QStringList titles(const QList<HotkeyBatch::Entry> &entries)
{
    QStringList made;
    for (const HotkeyBatch::Entry &entry : entries)
        made << entry.title;
    return made;
}

// Turns a menu into a list that can be compared at once: a separator becomes "--", and a checked
// action gets an asterisk, so "A*" is the bank in use.
QStringList actionTexts(const QMenu &menu)
{
    QStringList texts;
    for (const QAction *action : menu.actions())
        texts << (action->isSeparator() ? QStringLiteral("--") : action->text() + (action->isChecked() ? "*" : ""));
    return texts;
}

// Matches the whole text and gives null without a match. Submenus are not searched, so a bank has
// to be looked up in the "Banks" submenu itself.
QAction *actionNamed(const QMenu &menu, const QString &text)
{
    for (QAction *action : menu.actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

TEST(HotkeyBarGeometry, CentresTheHoverLabelOverItsSlotInsideTheBar)
{
    // At a width of 400, 325 is left for the nine slots, about 36.11 each. The first centre,
    // 48.06, is half a slot past 30, where the slots begin.
    EXPECT_NEAR(HotkeyBarGeometry::slotWidth(400), 325.0 / 9, 1e-9);
    EXPECT_NEAR(HotkeyBarGeometry::slotCentre(400, 0), 48.06, 0.01);
    // A label 100 wide centred on the first slot would begin at about -2, so it is moved in until
    // 4 is left at the edge: 4 + 50 = 54, and 400 - 4 - 50 = 346 at the other end.
    EXPECT_NEAR(HotkeyBarGeometry::labelCentre(400, HotkeyBarGeometry::slotCentre(400, 0), 100), 54, 1e-9);
    EXPECT_NEAR(HotkeyBarGeometry::labelCentre(400, HotkeyBarGeometry::slotCentre(400, 8), 100), 346, 1e-9);
    // In the middle of the bar there is room on both sides, so the label stays right above its
    // slot.
    EXPECT_NEAR(HotkeyBarGeometry::labelCentre(400, 200, 60), 200, 1e-9);
    // A label of 395 cannot keep 4 free on both sides of 400, so it is centred in the bar,
    // wherever its slot is.
    EXPECT_NEAR(HotkeyBarGeometry::labelCentre(400, 48, 395), 200, 1e-9);
}

TEST(ChordKeyLabel, NamesEveryKeyInBothModesAndTheGridSpellsItsKeys)
{
    // The key label spells major keys with flats and minor keys with the usual sharps.
    const char *major[] = {"C", "D♭", "D", "E♭", "E", "F", "G♭", "G", "A♭", "A", "B♭", "B"};
    const char *minor[] = {"C", "C♯", "D", "E♭", "E", "F", "F♯", "G", "G♯", "A", "B♭", "B"};
    for (int pitch = 0; pitch < 12; ++pitch) {
        EXPECT_EQ(ChordKeyLabel::text(pitch, false, false), QString::fromUtf8(major[pitch]) + " Major");
        EXPECT_EQ(ChordKeyLabel::text(pitch, false, true), QString::fromUtf8(major[pitch]) + " Maj");
        EXPECT_EQ(ChordKeyLabel::text(pitch, true, false), QString::fromUtf8(minor[pitch]) + " Minor");
        EXPECT_EQ(ChordKeyLabel::text(pitch, true, true), QString::fromUtf8(minor[pitch]) + " Min");
        // The picker's grid names its keys in the automatic spelling of the chosen mode.
        EXPECT_EQ(MusicalKey::noteName(pitch, true, KeySpelling::Auto),
                  QString::fromUtf8(minor[pitch]).replace("♯", "#").replace("♭", "b"));
    }
    const QString full = ChordKeyLabel::text(10, true, false);
    // The full name is kept at exactly its own width and gives way to the short one as soon as a
    // single unit is lacking.
    EXPECT_EQ(ChordKeyLabel::fitting(10, true, ChordKeyLabel::width(full)), QString::fromUtf8("B♭ Minor"));
    EXPECT_EQ(ChordKeyLabel::fitting(10, true, ChordKeyLabel::width(full) - 1), QString::fromUtf8("B♭ Min"));
}

TEST(HotkeySlotButton, TakesTheFirstDroppedFileWhenItIsAudioOrMIDI)
{
    auto url = [](const char *path) { return QUrl::fromLocalFile(QString::fromUtf8(path)); };
    struct Case {
        QList<QUrl> urls;
        std::optional<QString> expected;
    };
    // Only the first local file decides. A web address is passed over, so the b.mp3 behind it is
    // taken, but a text file is not, so the b.wav behind it is refused along with it. The
    // extension may be in either case, and a name without one, as a folder has, is refused.
    const Case cases[] = {
        {{url("/s/a.wav"), url("/s/b.wav"), url("/s/c.wav")}, QStringLiteral("/s/a.wav")},
        {{url("/s/Kick.WAV")}, QStringLiteral("/s/Kick.WAV")},
        {{url("/s/Song.midi")}, QStringLiteral("/s/Song.midi")},
        {{QUrl("https://example.org/x.wav"), url("/s/b.mp3")}, QStringLiteral("/s/b.mp3")},
        {{url("/s/notes.txt"), url("/s/b.wav")}, std::nullopt},
        {{url("/s/Drums")}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HotkeySlotButton::acceptedDrop(c.urls), c.expected) << c.urls.value(0).toString().toStdString();
}

// The views over a private manager, player and sampler, with a small key folder of triads.
class HotkeyViewsTest : public ::testing::Test {
protected:
    HotkeyViewsTest()
    {
        // Three of the seven degrees have a file, which leaves gaps for the chord bank to show.
        for (const char *name : {"I - C.mid", "IV - F.mid", "V - G.mid"})
            resources.writeFile(QStringLiteral("ChordTriads/Major/C/") + QString::fromUtf8(name), "x");
        MountTable::setOverrideForTesting(MountTable(QStringList{QStringLiteral("/")}));
    }
    ~HotkeyViewsTest() override { MountTable::setOverrideForTesting(std::nullopt); }

    // Writes a real sound file, for tests in which the player has to open it; elsewhere a path
    // that does not exist is enough.
    QString wav(const QString &name)
    {
        const QString path = dir.filePath(name);
        writeSineWav(path, 0.5);
        return path;
    }

    // Call this straight after the change that starts the load. The spy sees only signals sent
    // from then on, so running the event loop in between could lose the one it waits for.
    void waitForTriads()
    {
        QSignalSpy triads(&hotkeys, &HotkeyManager::chordTriadsChanged);
        ASSERT_TRUE(triads.wait(5000));
    }

    // Later members are built from earlier ones: the sampler from output and clock, the player
    // from settings, output and sampler. The views are locals of the tests or children of such
    // locals, so they go before the objects they show.
    TempDir dir;
    TempDir resources;
    Defaults defaults{dir.filePath("defaults.plist")};
    UserSettings settings{defaults};
    NotificationCenter notifications;
    HotkeyManager hotkeys{defaults, settings, notifications, HotkeyManager::Options{resources.path(), {}}};
    AudioOutput output{AudioOutput::Backend::Manual};
    ManualClock clock;
    MIDISamplePlayer::Audition audition{output, clock, NoteScheduler::Mode::Manual,
                                        AppPaths::resourcesDir() + "/SoundFonts"};
    AudioPlayerManager player{settings, output, audition};
};

TEST_F(HotkeyViewsTest, TheAssignMenuOffersSlotsOrRunsAndAssignsInOrder)
{
    // Entries for a single file carry the slot labels, so a filled slot shows what would be
    // replaced.
    hotkeys.assign("/s/Kick.wav", 0);
    EXPECT_EQ(titles(HotkeyBatch::entries(hotkeys, 1)),
              QStringList({"1  \u00B7  Kick.wav", "2", "3", "4", "5", "6", "7", "8", "9"}));
    EXPECT_EQ(titles(HotkeyBatch::entries(hotkeys, 0)).size(), 9);
    // Several files are offered as runs of their own length: 9 - 3 + 1 = 7 runs for three files, 5
    // for five. Twelve files exceed a bank, which leaves the single run 1-9.
    EXPECT_EQ(titles(HotkeyBatch::entries(hotkeys, 3)), QStringList({"1-3", "2-4", "3-5", "4-6", "5-7", "6-8", "7-9"}));
    EXPECT_EQ(titles(HotkeyBatch::entries(hotkeys, 5)), QStringList({"1-5", "2-6", "3-7", "4-8", "5-9"}));
    EXPECT_EQ(titles(HotkeyBatch::entries(hotkeys, 12)), QStringList({"1-9"}));

    QStringList five;
    for (int i = 0; i < 5; ++i)
        five << QStringLiteral("/s/%1.wav").arg(i);
    int completions = 0;
    QMenu menu;
    QMenu *submenu = AssignToHotkeyMenu::addTo(menu, hotkeys, five, [&] { ++completions; });
    EXPECT_EQ(submenu->title(), "Assign hotkey");
    // The run 3-7 begins at index 2, so the five files fill slots 2 to 6 in their order and the
    // kick in slot 0 stays.
    actionNamed(*submenu, "3-7")->trigger();
    EXPECT_EQ(hotkeys.activeBank(), HotkeyBank({"/s/Kick.wav", "", "/s/0.wav", "/s/1.wav", "/s/2.wav", "/s/3.wav",
                                           "/s/4.wav"}));
    EXPECT_EQ(completions, 1);

    QStringList twelve;
    for (int i = 0; i < 12; ++i)
        twelve << QStringLiteral("/t/%1.wav").arg(i);
    // Twelve files from slot 0 fill the nine slots, and the last three are dropped.
    HotkeyBatch::assign(hotkeys, twelve, 0);
    EXPECT_EQ(hotkeys.activeBank()[8], "/t/8.wav");
    // Starts outside 0 to 8 assign nothing at all. Taken literally, a start of -1 would put
    // "/t/1.wav" into slot 0, which the check below rules out.
    HotkeyBatch::assign(hotkeys, twelve, 9);
    HotkeyBatch::assign(hotkeys, twelve, -1);
    EXPECT_EQ(hotkeys.activeBank()[0], "/t/0.wav");

    // No files: nothing is assigned, the completion still runs.
    QMenu empty;
    AssignToHotkeyMenu::addTo(empty, hotkeys, {}, [&] { ++completions; })->actions().first()->trigger();
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(hotkeys.activeBank()[0], "/t/0.wav");
}

TEST_F(HotkeyViewsTest, TheBarShowsSlotStatesAndSwitchesBanksFromItsMenu)
{
    const QString kick = wav("kick.wav");
    hotkeys.assign(kick, 0);
    hotkeys.assign("/media/user/Ext/snare.wav", 1);
    HotkeyBarView bar(hotkeys, player, audition, settings);
    bar.resize(400, HotkeyBarView::barHeight);
    bar.show();
    // Missing marks come from an audit, so the colours are read only once it has finished. The
    // snare lies on a drive that is not in the mount table; the bar is already visible and has to
    // pick the mark up by itself.
    QSignalSpy audited(&hotkeys, &HotkeyManager::auditFinished);
    hotkeys.refreshMissingSlots();
    ASSERT_TRUE(audited.wait(5000));

    EXPECT_EQ(bar.slotButton(0)->labelColor(), Palette::greyC9);
    EXPECT_EQ(bar.slotButton(1)->labelColor(), Palette::warningRed);
    EXPECT_EQ(bar.slotButton(2)->labelColor(), Palette::grey66);
    EXPECT_EQ(bar.slotButton(2)->toolTip(), "Drop a sample here");
    EXPECT_TRUE(bar.slotButton(0)->toolTip().isEmpty());
    // The node gets a new id, so the slot cannot recognise its file by that.
    player.play(FileNode{QUuid::createUuid(), "kick.wav", std::nullopt, kick});
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar.slotButton(0)->isCurrentFile(); }, 10000));
    EXPECT_EQ(bar.slotButton(0)->labelColor(), Palette::themeColor(settings));

    // A click triggers the slot, an empty one too.
    QSignalSpy triggered(&bar, &HotkeyBarView::triggered);
    QTest::mouseClick(bar.slotButton(4), Qt::LeftButton);
    ASSERT_EQ(triggered.count(), 1);
    EXPECT_EQ(triggered.first().first().toInt(), 4);

    // Hovering a filled slot names its file, without its extension when those are hidden.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(bar.slotButton(0), &enter);
    EXPECT_EQ(bar.hoverText(), "kick.wav");
    // The setting changes while the pointer stays put: the text has to follow without another
    // hover event.
    settings.setHideFileExtensions(true);
    EXPECT_EQ(bar.hoverText(), "kick");
    ASSERT_TRUE(bar.hoverLabel());
    EXPECT_TRUE(bar.hoverLabel()->isVisible());

    QMenu menu;
    HotkeySetIndicator::populateModeMenu(menu, hotkeys);
    EXPECT_EQ(actionTexts(menu), QStringList({"Banks", "Chords"}));
    QMenu *banks = menu.actions().first()->menu();
    EXPECT_EQ(actionTexts(*banks), QStringList({"Collection", "--", "A*", "B", "C", "D", "E"}));
    // Choosing the bank already in use still leaves its letter in the defaults.
    actionNamed(*banks, "A")->trigger();
    EXPECT_EQ(defaults.string("hotkeyMode"), "A");
    actionNamed(*banks, "C")->trigger();
    EXPECT_EQ(hotkeys.mode(), HotkeyMode::global(2));
    // Bank C has no files, so the button that showed the kick is empty at once.
    EXPECT_EQ(bar.slotButton(0)->path(), QString());

    QMenu context;
    HotkeySetIndicator::populateContextMenu(context, hotkeys);
    EXPECT_EQ(actionTexts(context), QStringList({"Clear all"}));
    actionNamed(menu, "Chords")->trigger();
    QMenu none;
    // The context menu is filled anew for the current mode. In chords mode no bank of samples is
    // on show, so there is nothing to clear.
    HotkeySetIndicator::populateContextMenu(none, hotkeys);
    EXPECT_TRUE(none.isEmpty());
    // The chord bank takes the place of the nine slots as soon as the mode changes, without the
    // event loop having to run.
    ASSERT_TRUE(bar.chordBank());
    EXPECT_FALSE(bar.slotButton(0)->isVisible());
}

TEST_F(HotkeyViewsTest, TheChordBankShowsTheKeysTriadsAndKeepsTheSamplerWarmWhileShown)
{
    hotkeys.chooseMode(HotkeyMode::chords());
    // The triads load in the background, so the bank is built only after they have arrived.
    waitForTriads();
    auto bank = std::make_unique<ChordBankBar>(hotkeys, player, audition, settings, 5);
    QStringList labels;
    for (int degree = 0; degree < ChordBankBar::chordSlotCount; ++degree)
        labels << bank->slotButton(degree)->label();
    // A degree without a file shows a dash and keeps its place, so IV is still the fourth button.
    EXPECT_EQ(labels, QStringList({"I", "–", "–", "IV", "V", "–", "–"}));
    EXPECT_EQ(bank->slotButton(1)->labelColor(), Palette::grey66);
    EXPECT_EQ(bank->keyButton()->toolTip(), "Change key");

    EXPECT_FALSE(audition.keepWarm());
    // Two rounds, to show that the bank warms the sampler again after hiding has let it go.
    for (int round = 0; round < 2; ++round) {
        bank->show();
        EXPECT_TRUE(audition.keepWarm());
        EXPECT_FALSE(audition.isIdleStopPending());
        bank->hide();
        EXPECT_FALSE(audition.keepWarm());
    }
    bank->show();
    QSignalSpy edit(bank.get(), &ChordBankBar::editKeyRequested);
    QTest::mouseClick(bank->keyButton(), Qt::LeftButton);
    EXPECT_EQ(edit.count(), 1);
    // Destroyed while still visible, the bank has to let go of the sampler itself: by the time
    // QWidget's destructor runs, a hideEvent override of the derived class is no longer reached.
    bank.reset();
    EXPECT_FALSE(audition.keepWarm());

    // A key whose folder is missing leaves all seven slots empty.
    hotkeys.setChordKey(3, false);
    waitForTriads();
    ChordBankBar empty(hotkeys, player, audition, settings, 5);
    for (int degree = 0; degree < ChordBankBar::chordSlotCount; ++degree)
        EXPECT_TRUE(empty.slotButton(degree)->path().isEmpty());
}

TEST_F(HotkeyViewsTest, ThePickerSetsTheChordKeyAndStaysOpen)
{
    // Set before the layer exists, so the card has to read its first state from the manager. The
    // hotkeys are not in chords mode here; the key can be set regardless.
    hotkeys.setChordKey(0, true);
    QWidget screen;
    screen.resize(600, 500);
    ChordKeyPickerLayer layer(hotkeys, settings, &screen);
    screen.show();
    QSignalSpy close(&layer, &ChordKeyPickerLayer::closeRequested);
    ChordKeyPickerPopUp *card = layer.card();
    EXPECT_TRUE(card->minorButton()->isChecked());

    // The black key between F and G: F♯ minor.
    PianoKeyGrid *grid = card->keyGrid();
    EXPECT_EQ(grid->label(6), "F#");
    // The key's rectangle is in the grid's own coordinates, which is what mouseClick expects for
    // its target.
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->keyRect(6).center().toPoint());
    EXPECT_EQ(hotkeys.chordPitchClass(), 6);
    EXPECT_TRUE(hotkeys.chordIsMinor());
    EXPECT_EQ(defaults.integer("hotkeyChordPitch"), 6);

    // A click on the mode already chosen must leave it checked; a plain checkable button would
    // switch itself off.
    QTest::mouseClick(card->minorButton(), Qt::LeftButton);
    EXPECT_TRUE(hotkeys.chordIsMinor());
    EXPECT_TRUE(card->minorButton()->isChecked());
    // Changing the mode keeps the pitch, so F# minor becomes the major key on pitch 6.
    QTest::mouseClick(card->majorButton(), Qt::LeftButton);
    EXPECT_EQ(hotkeys.chordPitchClass(), 6);
    EXPECT_FALSE(hotkeys.chordIsMinor());
    EXPECT_TRUE(card->majorButton()->isChecked());
    EXPECT_FALSE(card->minorButton()->isChecked());
    // Three choices so far, and none of them asked for the picker to close.
    EXPECT_EQ(close.count(), 0);

    // The card sits at the bottom trailing corner; the backdrop around it closes the picker.
    const QRect cardInScreen = card->cardRect().translated(card->pos());
    // QRect::right() and bottom() name the last pixel inside, so 1 is added to get the edge that
    // the padding is measured from.
    EXPECT_EQ(cardInScreen.right() + 1, 600 - ChordKeyPickerLayer::trailingPadding);
    EXPECT_EQ(cardInScreen.bottom() + 1, 500 - ChordKeyPickerLayer::bottomPadding);
    // The floating label copies the frame of the key button, so it stays hidden until that frame
    // is known.
    EXPECT_FALSE(layer.floatingLabel()->isVisible());
    layer.setKeyButtonFrame(QRect(500, 470, 60, 24));
    EXPECT_TRUE(layer.floatingLabel()->isVisible());
    EXPECT_EQ(layer.floatingLabel()->geometry(), QRect(500, 470, 60, 24));
    QTest::mouseClick(&layer, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(close.count(), 1);
}

TEST_F(HotkeyViewsTest, TheDropOutlineAndThePickerFadeInAndOut)
{
    // The slot's outline fades to 0.75 while files hover over it, and away again.
    BankSlotButton slot(0, player, settings);
    slot.resize(40, BankSlotButton::height);
    slot.show();
    slot.setDropHighlighted(true);
    // The fade starts from nothing; switching the highlight on must not make the outline jump.
    EXPECT_EQ(slot.dropOutlineAlpha(), 0.0);
    // The animation is found as a child object, so it has to keep the slot as its parent.
    auto *outline = slot.findChild<QVariantAnimation *>();
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(outline->duration(), BankSlotButton::dropOutlineMs);
    // Half the time gives half the opacity: 0.75 / 2 = 0.375.
    outline->setCurrentTime(BankSlotButton::dropOutlineMs / 2);
    EXPECT_NEAR(slot.dropOutlineAlpha(), BankSlotButton::dropOutlineOpacity / 2, 1e-6);
    finishAnimations(&slot);
    EXPECT_DOUBLE_EQ(slot.dropOutlineAlpha(), BankSlotButton::dropOutlineOpacity);
    slot.setDropHighlighted(false);
    finishAnimations(&slot);
    EXPECT_EQ(slot.dropOutlineAlpha(), 0.0);

    // The picker's backdrop and card fade in; closing hides the label and stops clicks at once.
    QWidget screen;
    screen.resize(600, 500);
    // Owned by its parent, the screen, and so deleted together with it.
    auto *layer = new ChordKeyPickerLayer(hotkeys, settings, &screen);
    screen.show();
    QSignalSpy dismissed(layer, &ChordKeyPickerLayer::dismissed);
    // The cast presumes that the card has an opacity effect installed throughout, also when fully
    // shown.
    auto cardOpacity = [&] {
        return static_cast<QGraphicsOpacityEffect *>(layer->card()->graphicsEffect())->opacity();
    };
    EXPECT_EQ(layer->presence(), 0.0);
    finishAnimations(layer);
    EXPECT_EQ(layer->presence(), 1.0);
    EXPECT_EQ(cardOpacity(), 1.0);
    layer->setKeyButtonFrame(QRect(500, 470, 60, 24));
    EXPECT_TRUE(layer->floatingLabel()->isVisible());

    layer->setOpen(false);
    EXPECT_FALSE(layer->floatingLabel()->isVisible());
    EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The fade is the one animation running: the card's key grid holds idle ones of its own.
    QVariantAnimation *fade = nullptr;
    for (QVariantAnimation *animation : layer->findChildren<QVariantAnimation *>())
        if (animation->state() == QAbstractAnimation::Running)
            fade = animation;
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->duration(), ChordKeyPickerLayer::fadeMs);
    fade->setCurrentTime(ChordKeyPickerLayer::fadeMs / 2);
    const double halfway = layer->presence();
    EXPECT_NEAR(halfway, 0.5, 1e-6);
    // Card and backdrop fade as one: the card's opacity equals the layer's presence on the way,
    // not just at the ends.
    EXPECT_DOUBLE_EQ(cardOpacity(), halfway);
    // Opened again on the way out, it turns around where it stands.
    layer->setOpen(true);
    EXPECT_DOUBLE_EQ(layer->presence(), halfway);
    EXPECT_TRUE(layer->floatingLabel()->isVisible());
    finishAnimations(layer);
    EXPECT_EQ(layer->presence(), 1.0);
    // The signal belongs to a fade out that has run to its end. The one turned around halfway must
    // not send it, or an open picker would be reported as dismissed.
    EXPECT_EQ(dismissed.count(), 0);

    layer->setOpen(false);
    finishAnimations(layer);
    EXPECT_EQ(layer->presence(), 0.0);
    EXPECT_EQ(dismissed.count(), 1);
}

} // namespace

TEST_F(HotkeyViewsTest, ChoosingLocateAwayFromTheSlotEndsItsHoverLabel)
{
    hotkeys.assign(wav("kick.wav"), 0);
    HotkeyBarView bar(hotkeys, player, audition, settings);
    bar.resize(400, HotkeyBarView::barHeight);
    bar.show();
    // The menu needs a window that is really on screen, as the positions below are mapped to
    // global coordinates.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    HotkeySlotButton *slot = bar.slotButton(0);
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(slot, &enter);
    ASSERT_EQ(bar.hoverText(), "kick.wav");

    // The menu opens under the pointer; "Locate" is chosen with the pointer over the menu.
    QSignalSpy located(&bar, &HotkeyBarView::locateRequested);
    // The context menu runs its own event loop inside sendEvent() below, which returns only when
    // the menu closes. The choice is therefore queued first and carried out from within that loop,
    // where the menu is the active popup.
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        // Puts the pointer 40 below the slot, so it is no longer over it when the menu closes and
        // nothing there keeps the hover alive.
        QCursor::setPos(slot->mapToGlobal(QPoint(slot->width() / 2, slot->rect().height() + 40)));
        for (QAction *action : menu->actions()) {
            if (action->text() == "Locate")
                action->trigger();
        }
        // Unlike a click, trigger() does not close the menu; without this call its loop would keep
        // the test waiting.
        menu->close();
    });
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(4, 4), slot->mapToGlobal(QPoint(4, 4)));
    QCoreApplication::sendEvent(slot, &menuEvent);
    EXPECT_EQ(located.count(), 1);
    EXPECT_EQ(bar.hoverText(), QString());
    // Either outcome will do: the label may have been removed or merely hidden.
    EXPECT_FALSE(bar.hoverLabel() && bar.hoverLabel()->isVisible());
}
