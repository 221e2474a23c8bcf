/*
 * Drives a whole browser screen with synthetic taps, clicks, key events and drops, then checks the
 * state, the player, the overlay flags and the painted pixels. The main fixture writes a few tiny
 * files into a temporary directory, builds an index over them and reaches the widgets through the
 * view's accessors. Indexing and searching finish in their own time, so tests that depend on them
 * first wait for the index and then poll with a time limit before they assert. Tags, metadata
 * overrides, hidden paths and missing folders live in process-wide stores, so a test that changes
 * them has to mind what it leaves behind. Three tests do without the fixture and examine the
 * search strip, the keyboard conditions and the loading overlay on their own.
 */
#include "browser/screen/views/BrowserView.h"

#include "audition/HotkeyManager.h"
#include "audition/views/ChordBankBar.h"
#include "audition/views/ChordKeyPickerLayer.h"
#include "audition/views/ChordKeyPickerPopUp.h"
#include "audition/views/HotkeyBarView.h"
#include "browser/screen/overlays/BrowserLoadingOverlay.h"
#include "audition/views/HotkeySlotButton.h"
#include "browser/screen/views/BrowserBottomStrip.h"
#include "browser/screen/views/BrowserEditorHost.h"
#include "browser/screen/views/BrowserHeader.h"
#include "browser/screen/views/FilterChipsView.h"
#include "browser/screen/views/IconStackButton.h"
#include "browser/screen/views/OverlayBackdrop.h"
#include "browser/screen/views/SearchPlaceholderView.h"
#include "browser/screen/views/SearchStripView.h"
#include "browser/screen/views/SearchResultListView.h"
#include "editors/EditorCard.h"
#include "editors/EditorControls.h"
#include "editors/MetadataEditPopUp.h"
#include "editors/PianoKeyGrid.h"
#include "editors/SearchFilterPanel.h"
#include "editors/TagEditPopUp.h"
#include "editors/TagGridView.h"
#include "library/annotations/MetadataOverrideStore.h"
#include "library/annotations/TagStore.h"

#include "library/store/CacheIndexStore.h"
#include "browser/tree/views/CollectionSections.h"
#include "platform/Defaults.h"
#include "indexing/LibraryIndexManager.h"
#include "upkeep/MissingFileTracker.h"
#include "ui/OverlayStatus.h"
#include "ui/Palette.h"
#include "ui/PopUpPresenter.h"
#include "settings/SyncSettings.h"
#include "ShownRows.h"
#include "TempDir.h"
#include "browser/tree/views/TreeListView.h"
#include "settings/UserSettings.h"

#include "upkeep/HiddenFileManager.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// The screen over a private index of one collection: Drums/Kicks with two files.
class BrowserViewTest : public ::testing::Test {
protected:
    // loops: files "Loop 01.wav" onwards in Drums/Keys/Loops.
    explicit BrowserViewTest(int loops = 0)
    {
        // A new screen takes the run's last search text and filters: each test starts clean.
        SearchPipeline::lastSearchText.clear();
        SharedSearchState::filters = {};
        dir.writeFile(QStringLiteral("Drums/Kicks/Kick A.wav"), "x");
        dir.writeFile(QStringLiteral("Drums/Kicks/Kick B.wav"), "x");
        // The files hold a single "x", so a key can come from the name alone. The filter test
        // relies on these three: "Am" and "C major" are relatives and match together, "E minor"
        // must stay out.
        dir.writeFile(QStringLiteral("Drums/Keys/Pad Am.wav"), "x");
        dir.writeFile(QStringLiteral("Drums/Keys/Lead C major.wav"), "x");
        dir.writeFile(QStringLiteral("Drums/Keys/Bass E minor.wav"), "x");
        // The number is padded to two digits, so i = 7 gives "Loop 07.wav". Names then sort in
        // number order, and a search for "loop 59" has one match.
        for (int i = 1; i <= loops; ++i)
            dir.writeFile(QStringLiteral("Drums/Keys/Loops/Loop %1.wav").arg(i, 2, 10, QChar(u'0')), "x");
        // Position 0 is the collection whose list the helpers below read through
        // sections().list(0).
        settings.addRoot(dir.filePath(QStringLiteral("Drums")), 0);
        // A new screen takes the search of the last one: each test starts from none.
        SharedSearchState::filters = {};
        SearchPipeline::lastSearchText.clear();
        syncSettings.setUseCacheFirstLaunch(true);
        // The index is stored inside the test's own directory, so a test starts without the index
        // of the one before it.
        manager = std::make_unique<LibraryIndexManager>(
            std::make_unique<CacheIndexStore>(dir.filePath(QStringLiteral("SearchIndex.json"))), syncSettings, tracker);
        // The screen receives references to fixture members, which therefore have to outlive it.
        view = std::make_unique<BrowserView>(settings, overlays, *manager, hotkeys);
        view->resize(320, 700);
        view->show();
    }

    ~BrowserViewTest() override
    {
        // The screen goes first because it was built on a reference to the manager. The manager's
        // store jobs are then waited for while the directory that holds the index file still
        // exists.
        view.reset();
        manager->waitForStoreJobs();
    }

    // This is a reference into the live list, not a copy. Copy a row or its id out before anything
    // that may refresh the rows.
    const std::vector<TreeRow> &rows() const { return view->sections().list(0)->rows(); }

    // Empty while the row is not drawn, for example while its folder is closed or its listing has
    // not arrived.
    std::optional<TreeRow> row(const QString &name) const
    {
        return shownRow(rows(), name);
    }

    // Waits until the named row is drawn (the index and the folder listings run on workers).
    TreeRow waitForRow(const QString &name)
    {
        // A timeout records a failure but does not stop the test: the caller then carries on with
        // a default TreeRow, so later failures in the same test may only follow from this one.
        EXPECT_TRUE(QTest::qWaitFor([&] { return row(name).has_value(); }, 10000)) << name.toStdString();
        return row(name).value_or(TreeRow{});
    }

    // The names of the published rows of the shown collection, sorted.
    QStringList resultNames() const
    {
        // Reads the results from the state, not from the drawn list, so it can be used before the
        // rows are refreshed. Sorting keeps the comparisons independent of the order in which the
        // search ranks its hits.
        QStringList names;
        for (const LightweightNode &node : view->state().tree().searchResults())
            names << node.name;
        names.sort();
        return names;
    }

    // Emits the list's signal directly, so neither the row's position nor the scroll offset
    // matters. It waits for the row first, which lets calls be chained: tapping "Drums" and then
    // "Kicks" works although the second row appears later. The first of the three flags adds to
    // the selection when set, as the row menu test does.
    void tap(const QString &name)
    {
        emit view->sections().list(0)->nodeTapped(waitForRow(name).node, false, false, false);
    }

    // Members are built from top to bottom and destroyed in reverse. The directory comes first so
    // that it outlasts everything that keeps a file in it, and the defaults come before the
    // settings and hotkeys that are constructed from them.
    TempDir dir;
    Defaults defaults{dir.filePath(QStringLiteral("defaults.plist"))};
    UserSettings settings{defaults};
    SyncSettings syncSettings{defaults};
    // Belongs to this fixture and goes to the index manager. The missing-items test works on
    // MissingFileTracker::shared() instead.
    MissingFileTracker tracker;
    // The screen does not know this presenter until a test passes it to setRowMenuHooks.
    PopUpPresenter popUps;
    OverlayStatus overlays;
    NotificationCenter notifications;
    HotkeyManager hotkeys{defaults, settings, notifications};
    std::unique_ptr<LibraryIndexManager> manager;
    std::unique_ptr<BrowserView> view;
};

// Follows one file from the tree to the player. Selection in the state and the player's file
// change at once with the tap, while the drawn row's isSelected flag comes with a later refresh
// and has to be waited for.
TEST_F(BrowserViewTest, OpensFoldersPlaysAClickedFileAndWalksTheFilesWithTheArrowKeys)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager->hasData() && !manager->isInitializing(); }, 10000));
    tap(QStringLiteral("Drums"));
    tap(QStringLiteral("Kicks"));
    waitForRow(QStringLiteral("Kick B.wav"));

    tap(QStringLiteral("Kick A.wav"));
    ASSERT_TRUE(view->state().tree().selectedFile().has_value());
    EXPECT_EQ(view->player().currentFile().path(), dir.filePath(QStringLiteral("Drums/Kicks/Kick A.wav")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return row(QStringLiteral("Kick A.wav"))->isSelected; }, 10000));

    // Sent straight to the screen, so the test does not depend on which widget has the keyboard
    // focus.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &down);
    EXPECT_EQ(view->player().currentFile().path(), dir.filePath(QStringLiteral("Drums/Kicks/Kick B.wav")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return row(QStringLiteral("Kick B.wav"))->isSelected; }, 10000));
    // Needs no wait of its own: the rows already show Kick B as selected, so they come from a
    // refresh after the key press.
    EXPECT_FALSE(row(QStringLiteral("Kick A.wav"))->isSelected);
}

TEST_F(BrowserViewTest, KeysAreLeftAloneWhileAnOverlayOwnsTheKeyboard)
{
    // Setting the flag is enough to open the panel, as the backdrop test shows, so no click on the
    // filter button is needed.
    overlays.setIsFilterPanelOpen(true);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &down);
    // A QKeyEvent starts out accepted. Finding it ignored shows that the screen passed the key on
    // instead of using it.
    EXPECT_FALSE(down.isAccepted());
}

TEST_F(BrowserViewTest, DigitKeysPlayTheHotkeySlotsAndDroppedFilesFillThem)
{
    const QString kick = dir.filePath(QStringLiteral("Drums/Kicks/Kick A.wav"));
    const QString other = dir.filePath(QStringLiteral("Drums/Kicks/Kick B.wav"));
    // Slots count from 0 and the keys from 1: index 2 answers to "3", and index 4 below is the
    // slot labelled 5.
    hotkeys.assign(kick, 2);

    // "3" by its key code on the main row plays the third slot, which becomes the selected file.
    QKeyEvent three(QEvent::KeyPress, Qt::Key_3, Qt::NoModifier, 12, 0, 0, QStringLiteral("3"));
    QCoreApplication::sendEvent(view.get(), &three);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->player().currentFile().path() == kick; }, 10000));
    ASSERT_TRUE(view->state().tree().selectedFile().has_value());
    EXPECT_EQ(view->state().tree().selectedFile()->path, kick);
    // An empty slot neither stops the preview nor changes the selection.
    QKeyEvent four(QEvent::KeyPress, Qt::Key_4, Qt::NoModifier, 13, 0, 0, QStringLiteral("4"));
    // Slot 3 was left empty, so the player must still hold the file started by the key before.
    QCoreApplication::sendEvent(view.get(), &four);
    EXPECT_EQ(view->player().currentFile().path(), kick);

    // Dropping two files on the slot labelled 5 puts the first into it.
    HotkeySlotButton *slot = view->bottomStrip().hotkeyBar()->slotButton(4);
    QMimeData mime;
    // The order of the URLs matters: Kick B comes first and must be the one that lands in the
    // slot. Kick A is already in slot 2, so a wrong pick would show.
    mime.setUrls({QUrl::fromLocalFile(other), QUrl::fromLocalFile(kick)});
    const QPoint at = slot->rect().center();
    // A drop is preceded by an accepted enter event in Qt, so the test sends the same pair in the
    // same order.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(slot, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(slot, &drop);
    // The assignment is checked in three places: the active bank in the manager, the path the
    // button shows, and the stored defaults, where the first entry of the array is itself a list
    // with one path per slot.
    EXPECT_TRUE(QTest::qWaitFor([&] { return hotkeys.activeBank()[4] == other; }, 10000));
    EXPECT_EQ(slot->path(), other);
    EXPECT_EQ(defaults.array(QStringLiteral("hotkeyGlobalSets"))->first().toList().value(4).toString(), other);

    // A click on the slot plays it like its key.
    QTest::mouseClick(slot, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->player().currentFile().path() == other; }, 10000));
}

TEST_F(BrowserViewTest, TheFilterButtonOpensThePanelOverTheScreensFilters)
{
    // The key filter is later checked through real results, which need a filled index.
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager->hasData() && !manager->isInitializing(); }, 10000));
    // The filter button is there while the search strip is shown.
    EXPECT_FALSE(view->filterButton()->isVisible());
    QTest::mouseClick(view->header().toggleButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->filterButton()->isVisible(); }, 10000));
    QTest::mouseClick(view->filterButton(), Qt::LeftButton);
    SearchFilterPanel *panel = view->editors().filterPanel();
    ASSERT_TRUE(panel && panel->isVisible());
    EXPECT_TRUE(overlays.isFilterPanelOpen());

    PianoKeyGrid *grid = panel->keyGrid();
    // Keys are numbered in semitones from C = 0, so 9 is A: C 0, D 2, E 4, F 5, G 7, A 9. The
    // click goes to the middle of that key's rectangle in the grid's own coordinates.
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->keyRect(9).center().toPoint());
    QTest::mouseClick(panel->modeButton(true), Qt::LeftButton);
    QTest::mouseClick(panel->relativeToggle(), Qt::LeftButton);
    QLineEdit *min = panel->bpmField(SearchFilterPanelModel::BPMField::min);
    min->setFocus();
    // The field takes one character after another, and the state must follow without Return or a
    // save button.
    QTest::keyClicks(min, "90");
    EXPECT_EQ(view->state().searchFilters().key, (KeyFilter{9, true, true}));
    EXPECT_EQ(view->state().searchFilters().minBPM, 90);

    // The search follows: A minor with its relative C major, once the BPM bound is gone.
    min->clear();
    EXPECT_EQ(view->state().searchFilters().minBPM, std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return resultNames() == QStringList{QStringLiteral("Lead C major.wav"), QStringLiteral("Pad Am.wav")}; },
        10000))
        << resultNames().join(", ").toStdString();

    // A filter removed elsewhere empties its field; Escape closes the panel, the filters stay.
    SearchFilters filters = view->state().searchFilters();
    filters.minBPM.reset();
    view->state().setSearchFilters(filters);
    EXPECT_EQ(min->text(), "");
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &escape);
    EXPECT_FALSE(overlays.isFilterPanelOpen());
    // The flag falls at once, but the panel itself goes away later. Treat the panel and min
    // pointers as stale from here on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->editors().filterPanel() == nullptr; }, 10000));
    EXPECT_TRUE(view->state().searchFilters().key.has_value());

    // A tag deleted from the list leaves the filters too.
    const QUuid tag = TagStore::shared().appendNewTag();
    TagStore::shared().renameTag(tag, QStringLiteral("Gone"));
    filters = view->state().searchFilters();
    filters.tags = {tag};
    view->state().setSearchFilters(filters);
    TagStore::shared().deleteTag(tag);
    EXPECT_TRUE(view->state().searchFilters().tags.isEmpty());
}

// Opens the editor of a row directly through the host and follows a value into its store. The row
// is a folder, which shows that overrides and tags are kept by path and are not limited to files.
TEST_F(BrowserViewTest, RowEditorsStoreTheBPMAndTheTagsOfTheRow)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager->hasData() && !manager->isInitializing(); }, 10000));
    tap(QStringLiteral("Drums"));
    const LightweightNode kicks = waitForRow(QStringLiteral("Kicks")).node;

    // The same call yields a different pop-up class for each kind of field, which is why the
    // result is cast: MetadataEditPopUp for the BPM here, TagEditPopUp for the tags below.
    view->editors().openMetadataEditor(kicks, MetadataEditField::bpm);
    auto *bpm = qobject_cast<MetadataEditPopUp *>(view->editors().metadataEditor());
    ASSERT_TRUE(bpm && bpm->isVisible());
    EXPECT_TRUE(overlays.isMetadataEditorOpen());
    bpm->bpmField()->setFocus();
    QTest::keyClicks(bpm->bpmField(), "128");
    QTest::mouseClick(bpm->saveButton(), Qt::LeftButton);
    // Saving stores the value and clears the overlay flag within the click, so neither check has
    // to wait.
    EXPECT_EQ(MetadataOverrideStore::shared().bpmOverrides().value(kicks.path), 128);
    EXPECT_FALSE(overlays.isMetadataEditorOpen());

    const QUuid tag = TagStore::shared().appendNewTag();
    TagStore::shared().renameTag(tag, QStringLiteral("Punchy"));
    view->editors().openMetadataEditor(kicks, MetadataEditField::tags);
    auto *tags = qobject_cast<TagEditPopUp *>(view->editors().metadataEditor());
    ASSERT_TRUE(tags && tags->isVisible());
    // A click on a pill changes the choice inside the pop-up. The test looks at the store after
    // the save button has been pressed.
    QTest::mouseClick(tags->tagGrid()->pill(tag), Qt::LeftButton);
    QTest::mouseClick(tags->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(TagStore::shared().assignments().value(kicks.path).contains(tag));
    EXPECT_FALSE(overlays.isMetadataEditorOpen());
    // Deleted because the store outlives the test and the next one would see the tag.
    TagStore::shared().deleteTag(tag);
}

TEST_F(BrowserViewTest, ArrowKeysStillWalkAfterAClickOnTheTreesEmptyArea)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager->hasData() && !manager->isInitializing(); }, 10000));
    tap(QStringLiteral("Drums"));
    tap(QStringLiteral("Kicks"));
    tap(QStringLiteral("Kick B.wav"));
    ASSERT_EQ(view->player().currentFile().path(), dir.filePath(QStringLiteral("Drums/Kicks/Kick B.wav")));

    // A click below the rows clears the selection and gives the keyboard focus to whatever
    // takes it there; Down then starts again at the first file.
    TreeListView *list = view->sections().list(0);
    // Five rows are open at this point: Drums, Keys, Kicks and the two files. A point 5 px above
    // the lower edge of the viewport is meant to lie below them.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(40, list->viewport()->height() - 5));
    // The key goes to the widget that really has the focus, because the test is about keys that
    // have to find their way from there to the screen. With no focus widget the screen itself
    // takes it.
    QWidget *focused = QApplication::focusWidget() ? QApplication::focusWidget() : view.get();
    QTest::keyClick(focused, Qt::Key_Down);
    EXPECT_EQ(view->player().currentFile().path(), dir.filePath(QStringLiteral("Drums/Kicks/Kick A.wav")));
}

// Uses the H key as a probe: it switches hide mode, so an unchanged mode proves that the key was
// held back. The last press, with nothing in the way, proves that the probe works at all.
TEST_F(BrowserViewTest, BrowserKeysDoNothingBehindAPopUpOrTheMissingItemsCard)
{
    HiddenFileManager &hidden = HiddenFileManager::shared();
    // Hide mode belongs to a shared manager, so its value is read and compared instead of assumed.
    const bool before = hidden.isHideModeActive();
    ASSERT_TRUE(view->isCapturingKeys());

    // Without this call the screen has no link to the presenter, and a shown pop-up could not stop
    // its keys.
    view->setRowMenuHooks(popUps, [](const QString &) {});
    AppPopUpConfig config;
    config.title = QStringLiteral("Remove folder?");
    popUps.setConfig(config);
    EXPECT_FALSE(view->isCapturingKeys());
    QTest::keyClick(view.get(), Qt::Key_H);
    EXPECT_EQ(hidden.isHideModeActive(), before);
    popUps.dismiss();
    EXPECT_TRUE(view->isCapturingKeys());

    MissingFileTracker &missing = MissingFileTracker::shared();
    // "Gone" was not written to the directory, so the tracker has a folder that is really absent
    // to report.
    missing.setSyncedRootPaths({dir.filePath(QStringLiteral("Gone"))});
    missing.reportMissingFolder(QUrl::fromLocalFile(dir.filePath(QStringLiteral("Gone"))));
    // The prompt is queued some time after the report. Checking the keys before the queue has
    // filled would test nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !missing.promptQueue().isEmpty(); }, 10000));
    EXPECT_FALSE(view->isCapturingKeys());
    QTest::keyClick(view.get(), Qt::Key_H);
    EXPECT_EQ(hidden.isHideModeActive(), before);
    missing.clearMissing(dir.filePath(QStringLiteral("Gone")));
    ASSERT_TRUE(missing.promptQueue().isEmpty());
    EXPECT_TRUE(view->isCapturingKeys());
    QTest::keyClick(view.get(), Qt::Key_H);
    EXPECT_NE(hidden.isHideModeActive(), before);
    // Switches the shared hide mode back to the value it had before the test.
    hidden.toggleHideMode();
}

// Takes one search through its whole life: open the strip, type, narrow with filters, remove them
// by their chips, dismiss. Each stage starts from what the stage before it left, so the steps
// cannot be reordered.
TEST_F(BrowserViewTest, TypingIntoTheSearchFieldSearchesAndChipsNarrowTheSearch)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager->hasData() && !manager->isInitializing(); }, 10000));
    BrowserHeader &header = view->header();
    EXPECT_EQ(header.toggleButton()->toolTip(), "Search");
    QTest::mouseClick(header.toggleButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return header.toggleButton()->toolTip() == "Dismiss search"; }, 10000));
    SearchStripView *strip = header.strip();
    // The strip gets the focus by itself after it opens. Typing and the check on captured keys
    // both depend on that having happened.
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip->isVisible() && view->state().isSearchFieldFocused(); }, 10000));
    EXPECT_FALSE(view->isCapturingKeys()); // typing goes to the field

    QTest::keyClicks(strip->field(), "kick");
    EXPECT_EQ(view->state().searchText(), "kick");
    // The placeholder bridges the time between typing and the first results, and must leave once
    // there are rows to show.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->searchPlaceholder().isVisible(); }, 10000));
    EXPECT_EQ(view->searchPlaceholder().text(), "Searching...");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return resultNames() == QStringList{QStringLiteral("Kick A.wav"), QStringLiteral("Kick B.wav")}; }, 10000))
        << resultNames().join(", ").toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->searchPlaceholder().isVisible(); }, 10000));

    // Escape typed into the field leaves the text and the focus alone.
    QTest::keyClick(strip->field(), Qt::Key_Escape);
    EXPECT_EQ(strip->text(), "kick");
    EXPECT_TRUE(view->state().isSearchFieldFocused());

    // A key filter shows as a chip and lights the filter icon; a shuffle alone does not.
    FilterChipsView *chips = header.chips();
    SearchFilters filters;
    // A shuffle seed is a filter with a chip of its own, but it takes nothing out of the results,
    // so the icon must stay grey.
    filters.shuffleSeed = 5;
    view->state().setSearchFilters(filters);
    EXPECT_TRUE(QTest::qWaitFor([&] { return chips->chipList().size() == 1; }, 10000));
    EXPECT_EQ(view->filterButton()->color(), Palette::grey66);
    filters.key = KeyFilter{9, true, true};
    filters.minBPM = 90;
    filters.maxBPM = 140;
    view->state().setSearchFilters(filters);
    // Four values give three chips: the key first, then both BPM bounds joined as "90-140 BPM",
    // with the shuffle's chip after them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return chips->chipList().size() == 3; }, 10000));
    EXPECT_EQ(chips->chipList().at(0).text, "Amin");
    EXPECT_EQ(chips->chipList().at(0).relativeText, "Cmaj");
    EXPECT_EQ(chips->chipList().at(1).text, "90-140 BPM");
    EXPECT_EQ(view->filterButton()->color(), Palette::themeColor(settings));
    // The results follow: no file has a BPM, so nothing is left, and the list says so.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->searchPlaceholder().text() == "No results found"; }, 10000));

    // The BPM chip's remove button clears both bounds; the key chip's clears the key.
    QTest::mouseClick(chips->removeButton(1), Qt::LeftButton);
    EXPECT_EQ(view->state().searchFilters().minBPM, std::nullopt);
    EXPECT_EQ(view->state().searchFilters().maxBPM, std::nullopt);
    // With the BPM chip gone, two chips are left and the key is still at index 0. The wait matters
    // because the chips are addressed by position.
    ASSERT_TRUE(QTest::qWaitFor([&] { return chips->chipList().size() == 2; }, 10000));
    QTest::mouseClick(chips->removeButton(0), Qt::LeftButton);
    EXPECT_FALSE(view->state().searchFilters().key.has_value());
    EXPECT_TRUE(view->state().searchFilters().shuffleSeed.has_value());
    // Both kicks return although the shuffle seed is still set, which confirms that the seed alone
    // excludes nothing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return resultNames().size() == 2; }, 10000));

    // Dismissing the search empties the text and the filters; the title comes back.
    QTest::mouseClick(header.toggleButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return header.toggleButton()->toolTip() == "Search"; }, 10000));
    EXPECT_TRUE(view->state().searchText().isEmpty());
    EXPECT_TRUE(view->state().searchFilters().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !strip->isVisible() && strip->text().isEmpty(); }, 10000));
    // The screen takes keys again only after the field has given up the focus, which follows the
    // click with a delay.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->isCapturingKeys(); }, 10000));
}

TEST_F(BrowserViewTest, AClickOnAFilterChipWhileThePanelIsOpenOnlyClosesThePanel)
{
    view->resize(400, 700);
    view->state().toggleSearch();
    SearchFilters filters;
    // Folder is not the default mode, so it shows as a chip. Its removal puts the mode back to
    // Files, which gives both halves of the test a value to check.
    filters.mode = SearchFilters::Mode::Folder;
    view->state().setSearchFilters(filters);
    view->refreshRows();
    // The chips lie under the panel's dimmed backdrop, and partly under the room for the
    // panel's shadow: either way the click closes the panel, whole, and removes nothing.
    const std::vector<std::pair<const char *, std::function<QPoint()>>> spots = {
        {"the chip's remove button", [&] {
             QAbstractButton *remove = view->header().chips()->removeButton(0);
             return remove->mapTo(view.get(), remove->rect().center());
         }},
        {"the panel's shadow above its card", [&] {
             // The shadow belongs to the panel's widget but lies outside its card. A point 3 px
             // above the card's top edge therefore hits the panel without hitting its visible
             // part.
             EditorCard *panel = view->editors().filterPanel();
             return panel->mapTo(view.get(), QPoint(panel->cardRect().center().x(), panel->cardRect().top() - 3));
         }},
    };
    for (const auto &[what, spot] : spots) {
        SCOPED_TRACE(what);
        overlays.setIsFilterPanelOpen(true);
        ASSERT_TRUE(view->editors().filterPanel());
        QAbstractButton *remove = view->header().chips()->removeButton(0);
        ASSERT_TRUE(remove);
        ASSERT_TRUE(QTest::qWaitFor([&] { return remove->isVisible(); }, 10000));
        const QPoint at = spot();
        // childAt finds the topmost widget that would get a real click at this point. Sending the
        // click to the remove button itself would go past the backdrop and prove nothing.
        QWidget *hit = view->childAt(at);
        ASSERT_TRUE(hit);
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(view.get(), at));
        EXPECT_FALSE(overlays.isFilterPanelOpen());
        EXPECT_FALSE(view->filterBackdrop().isOpen());
        // The next round must open a new panel, so the old one has to be gone first.
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->editors().filterPanel() == nullptr; }, 10000));
        // The filter would read Files if the click had also reached the chip below.
        EXPECT_EQ(view->state().searchFilters().mode, SearchFilters::Mode::Folder);
    }

    // With the panel closed, the same click removes the chip.
    view->refreshRows();
    // Fetched again after the refresh, because a pointer from an earlier round may belong to a
    // chip that has been replaced.
    QAbstractButton *remove = view->header().chips()->removeButton(0);
    ASSERT_TRUE(remove);
    QTest::mouseClick(remove, Qt::LeftButton, {}, remove->rect().center());
    EXPECT_EQ(view->state().searchFilters().mode, SearchFilters::Mode::Files);
}

TEST_F(BrowserViewTest, BackdropsCloseTheirOverlaysAndTheEditorFollowsItsFlag)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager->hasData() && !manager->isInitializing(); }, 10000));
    // The panel stands at the right edge. At a width of 600 the point (20, 400) clicked below is
    // on the dimmed area, clear of the panel.
    view->resize(600, 700);
    overlays.setIsFilterPanelOpen(true);
    ASSERT_TRUE(view->editors().filterPanel());
    EXPECT_TRUE(view->filterBackdrop().isOpen());
    // A click on the panel stays with it; one on the dimmed area closes it.
    QWidget *panel = view->editors().filterPanel();
    QTest::mouseClick(panel, Qt::LeftButton, {}, panel->rect().center());
    EXPECT_TRUE(overlays.isFilterPanelOpen());
    QTest::mouseClick(&view->filterBackdrop(), Qt::LeftButton, {}, QPoint(20, 400));
    EXPECT_FALSE(overlays.isFilterPanelOpen());
    EXPECT_FALSE(view->filterBackdrop().isOpen());
    // A closed backdrop must let clicks through to the widgets under it, which this attribute
    // makes Qt do.
    EXPECT_TRUE(view->filterBackdrop().testAttribute(Qt::WA_TransparentForMouseEvents));

    tap(QStringLiteral("Drums"));
    const LightweightNode kicks = waitForRow(QStringLiteral("Kicks")).node;
    view->editors().openMetadataEditor(kicks, MetadataEditField::key);
    EXPECT_TRUE(view->editorBackdrop().isOpen());
    EXPECT_FALSE(view->isCapturingKeys());
    // The toolbar clears the flag: the edit closes and the keys come back.
    overlays.setIsMetadataEditorOpen(false);
    EXPECT_EQ(view->editors().metadataEditor(), nullptr);
    EXPECT_FALSE(view->editorBackdrop().isOpen());
    EXPECT_TRUE(view->isCapturingKeys());
}

// Examines the strip in a bare window, with a second field to compete for the focus. The two lists
// record each signal in order, so a report that comes twice shows as an extra entry.
TEST(SearchStripView, ReportsUserEditsAndEachFocusChangeOnce)
{
    QWidget window;
    window.resize(300, 40);
    auto *strip = new SearchStripView(&window);
    auto *other = new QLineEdit(&window);
    strip->setGeometry(0, 0, 200, 28);
    other->setGeometry(0, 30, 100, 10);
    auto *chips = new FilterChipsView;
    chips->setChips({{FilterChip::Kind::BPM, "90-140 BPM", {}, {}}}, Palette::theme0);
    strip->setChips(chips);
    QStringList edits;
    QList<bool> focus;
    QObject::connect(strip, &SearchStripView::textEdited, [&](const QString &text) { edits << text; });
    QObject::connect(strip, &SearchStripView::focusChanged, [&](bool value) { focus << value; });

    // Asked before the strip is shown, focus arrives once it is.
    strip->applyFocus(true);
    window.show();
    // Qt gives the keyboard focus to widgets of the active window, so without this the request
    // made above might not be met.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return focus == QList<bool>{true}; }, 10000));
    // The first report has arrived. The short wait leaves time for a second one, which the
    // comparison below would then catch.
    QTest::qWait(20);
    EXPECT_EQ(focus, QList<bool>{true});

    // The chips sit at the trailing edge until the text needs the room, then scroll away.
    EXPECT_EQ(strip->chipsHost()->geometry().right() + 1, 200);
    QTest::keyClicks(strip->field(), "a rather long query that runs on");
    EXPECT_EQ(edits.last(), "a rather long query that runs on");
    // The text is wider than the strip: the document grows past 200 px and scrolls, so that the
    // end being typed stays in view.
    EXPECT_GT(strip->scrollOffset(), 0);
    EXPECT_GT(strip->document()->width(), 200);

    // Text set from outside is not reported back.
    const qsizetype reported = edits.size();
    strip->setText(QStringLiteral("kick"));
    EXPECT_EQ(edits.size(), reported);
    EXPECT_EQ(strip->text(), "kick");

    // Dropping the focus leaves another widget's focus alone, and is reported once.
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return focus.size() == 2; }, 10000));
    // The strip has already lost the focus here. A plain clearing of the window's focus would take
    // it from the other field, which must keep it.
    strip->applyFocus(false);
    EXPECT_TRUE(other->hasFocus());
    QTest::qWait(20);
    // A third entry would mean that the loss was reported again by applyFocus.
    EXPECT_EQ(focus, (QList<bool>{true, false}));

    // A click in the empty area before the field focuses it with the caret at the end.
    strip->field()->setCursorPosition(0);
    QTest::mouseClick(strip->document(), Qt::LeftButton, {}, QPoint(2, 14));
    EXPECT_TRUE(strip->field()->hasFocus());
    EXPECT_EQ(strip->field()->cursorPosition(), 4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return focus.size() == 3; }, 10000));
    EXPECT_EQ(strip->document()->cursor().shape(), Qt::IBeamCursor);
    EXPECT_EQ(strip->chipsHost()->cursor().shape(), Qt::ArrowCursor);
}

// Types the query into the state (the screen's search field sets the same) and waits for the
// result rows.
void searchFor(BrowserView &view, const QString &text, int expectedRows)
{
    // Setting the text starts the search; the wait covers both the list becoming visible and its
    // row count. A count left over from an earlier search would satisfy it too, so the tests here
    // call it once, starting with no results shown.
    view.state().setSearchText(text);
    const SearchResultListView &list = view.resultsView();
    EXPECT_TRUE(QTest::qWaitFor([&] { return list.isVisible() && list.rowCount() == expectedRows; }, 10000))
        << text.toStdString();
}

// Sends a real click through the viewport, unlike tap() with its bare signal. The rectangle is in
// viewport coordinates and is dereferenced without a test, so the id must be that of a row in the
// list.
void clickRow(SearchResultListView &list, const QUuid &id)
{
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, list.rowRect(id)->center().toPoint());
}

TEST_F(BrowserViewTest, ASearchReplacesTheTreeAndAClickOnAResultPlaysIt)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager->hasData() && !manager->isInitializing(); }, 10000));
    searchFor(*view, QStringLiteral("kick"), 2);
    EXPECT_FALSE(view->sections().isVisible());
    // Copied, because the click changes the rows and the test goes on comparing with the values
    // from before it.
    const TreeRow second = view->resultsView().rowAt(1);
    EXPECT_EQ(second.node.name, QStringLiteral("Kick B.wav"));

    clickRow(view->resultsView(), second.node.id);
    EXPECT_EQ(view->player().currentFile().path(), second.node.path);
    EXPECT_EQ(view->state().tree().selectedNodeId(), second.node.id);
    EXPECT_TRUE(view->resultsView().rowAt(1).isSelected);

    // Clearing the query brings the tree back.
    view->state().setSearchText(QString());
    // Tree and results take turns in the same place, so both sides of the change are awaited
    // together.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->sections().isVisible() && !view->resultsView().isVisible(); }, 10000));
}

// Compares pictures of the list before and after a change. A list that repaints on a change of ids
// or flags alone would miss all three cases below, so a picture that stays the same is the
// failure.
TEST_F(BrowserViewTest, ResultRowsRepaintWhenWhatTheyShowChanges)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager->hasData() && !manager->isInitializing(); }, 10000));
    // The extension matches the fixture's five files, which also gives the upper limit for the
    // rows painted.
    searchFor(*view, QStringLiteral("wav"), 5);
    SearchResultListView &list = view->resultsView();
    const auto painted = [&] { return list.viewport()->grab().toImage(); };
    const QImage before = painted();
    EXPECT_LE(list.rowsPaintedInLastPaint(), 5);

    // The extension setting and the theme change no id and no flag, yet the rows show them.
    settings.setHideFileExtensions(true);
    EXPECT_NE(painted(), before);
    // The state holds the selection, and the refresh carries it to the drawn rows. Without the
    // refresh the picture would still show no selected row.
    view->state().tree().setSelectedNodeId(list.rowAt(0).node.id); // the selected row wears the theme
    view->refreshRows();
    const QImage themed = painted();
    // Moves to 5 from theme 4 and to 4 from any other, so the theme really changes whatever it was
    // before.
    settings.setSelectedTheme(settings.selectedTheme() == 4 ? 5 : 4);
    EXPECT_NE(painted(), themed);

    // A result renamed in place keeps its id and flags and is still drawn with its new name.
    const QImage named = painted();
    // Works on a copy of the results with one name changed, then publishes the whole list again.
    // The ids stay as they were, which is the point of the case.
    QList<LightweightNode> renamed = view->state().tree().searchResults().toList();
    renamed[0].name = QStringLiteral("Renamed & <b>plain</b>.wav");
    view->state().tree().setSearchResults(renamed);
    view->refreshRows();
    EXPECT_NE(painted(), named);
}

TEST_F(BrowserViewTest, FolderResultsOpenInPlaceAndTheirFilesPlay)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager->hasData() && !manager->isInitializing(); }, 10000));
    SearchFilters folders;
    // In this mode "keys" finds the folder Drums/Keys and not the files inside it, hence the
    // single row.
    folders.mode = SearchFilters::Mode::Folder;
    view->state().setSearchFilters(folders);
    searchFor(*view, QStringLiteral("keys"), 1);
    SearchResultListView &list = view->resultsView();
    const TreeRow folder = list.rowAt(0);
    EXPECT_TRUE(folder.isFolder());
    EXPECT_EQ(folder.level, 1); // not a root folder of the collection

    clickRow(list, folder.node.id);
    // The folder's own row plus its three files make four. The files are inserted directly below
    // it, so index 1 is the first of them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.rowCount() == 4; }, 10000));
    const TreeRow file = list.rowAt(1);
    EXPECT_TRUE(file.isFile());
    clickRow(list, file.node.id);
    EXPECT_EQ(view->player().currentFile().path(), file.node.path);
}

// Starts from conditions that allow the keyboard and turns one flag at a time, which shows that
// each listed flag is enough by itself to block the keys. A new condition needs its own entry
// here, since nothing checks that the table is complete.
TEST(BrowserKeyConditions, TheBrowserOwnsTheKeyboardOnlyWhileNothingElseTakesIt)
{
    using Flag = bool BrowserKeyConditions::*;
    const struct {
        const char *what;
        Flag flag;
        bool value;
    } cases[] = {
        {"window not shown", &BrowserKeyConditions::browserShown, false},
        {"another screen covers it", &BrowserKeyConditions::browserHidden, true},
        {"search field focused", &BrowserKeyConditions::searchFieldFocused, true},
        {"reveal running", &BrowserKeyConditions::revealRunning, true},
        {"filter panel", &BrowserKeyConditions::filterPanelOpen, true},
        {"metadata editor", &BrowserKeyConditions::metadataEditOpen, true},
        {"chord key picker", &BrowserKeyConditions::chordKeyPickerOpen, true},
        {"pop-up", &BrowserKeyConditions::popUpShown, true},
        {"missing-items prompt", &BrowserKeyConditions::promptWaiting, true},
    };
    // The defaults must allow the keyboard, otherwise every case below would pass without its flag
    // having any effect.
    EXPECT_TRUE(BrowserKeyConditions{}.browserOwnsKeyboard());
    for (const auto &c : cases) {
        BrowserKeyConditions conditions;
        // Pointers to members let one loop set a different field for each case. browserShown is
        // the one that blocks when false; the others block when true.
        conditions.*(c.flag) = c.value;
        EXPECT_FALSE(conditions.browserOwnsKeyboard()) << c.what;
    }
}

} // namespace

TEST_F(BrowserViewTest, TheRowMenuEditsTheSelectionItWasOpenedOn)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager->hasData() && !manager->isInitializing(); }, 10000));
    tap(QStringLiteral("Drums"));
    tap(QStringLiteral("Kicks"));
    tap(QStringLiteral("Kick A.wav"));
    // The first flag adds Kick B to the selection, so the menu opened on it has to act on both
    // files.
    emit view->sections().list(0)->nodeTapped(waitForRow(QStringLiteral("Kick B.wav")).node, true, false, false);
    const QStringList paths = {dir.filePath(QStringLiteral("Drums/Kicks/Kick A.wav")),
                               dir.filePath(QStringLiteral("Drums/Kicks/Kick B.wav"))};
    // Gives a BPM to one of the two files. The mixed selection is what makes the menu say "Edit
    // BPM", while key and tags, which neither file has, read "Add".
    MetadataOverrideStore::shared().setBPM(100, {paths.first()});

    QStringList titles;
    // Scheduled before the menu is requested, because an open menu runs its own event loop and the
    // request returns after it has closed. The timer fires inside that loop, where it can read the
    // entries and choose one.
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        // iconText gives the label without the mnemonic's ampersand, so the titles can be compared
        // as plain words.
        for (QAction *action : menu->actions())
            titles.append(action->isSeparator() ? QStringLiteral("---") : action->iconText());
        for (QAction *action : menu->actions()) {
            if (action->iconText() == QStringLiteral("Edit BPM"))
                action->trigger();
        }
        // Triggering an action from code leaves the menu open. Without this the nested loop would
        // go on and the test would hang.
        menu->close();
    });
    emit view->sections().list(0)->contextMenuRequested(waitForRow(QStringLiteral("Kick B.wav")).node, QPoint(40, 40));

    // 100 and nothing: "Edit BPM" without a value.
    EXPECT_EQ(titles, (QStringList{"Assign hotkey", "Hide", "---", "Edit BPM", "Add Key", "Add Tags", "---",
                                   "Show in File Manager"}));
    // The editor was opened by the action triggered inside the menu and is still there after the
    // menu has closed.
    auto *bpm = qobject_cast<MetadataEditPopUp *>(view->editors().metadataEditor());
    ASSERT_TRUE(bpm && bpm->isVisible());
    bpm->bpmField()->setFocus();
    QTest::keyClicks(bpm->bpmField(), "128");
    QTest::mouseClick(bpm->saveButton(), Qt::LeftButton);
    // One save reaches both files: it replaces the 100 of Kick A and gives Kick B its first value.
    for (const QString &path : paths)
        EXPECT_EQ(MetadataOverrideStore::shared().bpmOverrides().value(path), 128);
    // An empty value removes the overrides from the shared store again.
    MetadataOverrideStore::shared().setBPM(std::nullopt, paths);
}

// The same "Hide" entry has two effects, decided by whether Alt is down when it is chosen: skipped
// with Alt, hidden without. Each run checks both sets, so a path that landed in the wrong one
// would be noticed.
TEST_F(BrowserViewTest, HideInAFolderRowsMenuSkipsTheFolderWhileAltIsHeld)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager->hasData() && !manager->isInitializing(); }, 10000));
    tap(QStringLiteral("Drums"));
    const LightweightNode kicks = waitForRow(QStringLiteral("Kicks")).node;
    HiddenFileManager &hidden = view->state().services().hiddenFiles;
    // Opens the menu on the folder's row and picks "Hide". The call returns once the menu is
    // closed, so the sets can be checked straight after it.
    const auto chooseHide = [&](bool alt) {
        // Polled until the menu is up: the request may run the event loop before the menu shows.
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&, alt] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            // Stopped before anything else, so that the timer does not fire again while the menu
            // handles the events below.
            poll.stop();
            // The menu learns of the key from an event of its own, so the press has to come before
            // the action is triggered and the release after it.
            if (alt)
                QTest::keyPress(menu, Qt::Key_Alt, Qt::AltModifier);
            for (QAction *action : menu->actions()) {
                if (action->iconText() == QStringLiteral("Hide"))
                    action->trigger();
            }
            if (alt)
                QTest::keyRelease(menu, Qt::Key_Alt, Qt::NoModifier);
            menu->close();
        });
        poll.start();
        emit view->sections().list(0)->contextMenuRequested(kicks, QPoint(40, 40));
    };

    chooseHide(true);
    EXPECT_TRUE(hidden.skippedPaths().contains(kicks.path));
    EXPECT_FALSE(hidden.hiddenPaths().contains(kicks.path));
    // Undoes the first run, so that the path is in neither set when the second one starts.
    hidden.setSkipped(false, {kicks.path});
    chooseHide(false);
    EXPECT_TRUE(hidden.hiddenPaths().contains(kicks.path));
    EXPECT_FALSE(hidden.skippedPaths().contains(kicks.path));
    // Takes the folder out of the shared hidden set, where it would otherwise stay after the test.
    hidden.setHidden(false, {kicks.path});
}

namespace {

// The screen over a collection whose Loops folder holds 60 files: most of its rows lie below the
// list's visible area once the folders are open.
class BrowserViewRevealTest : public BrowserViewTest {
protected:
    BrowserViewRevealTest()
        : BrowserViewTest(60)
    {
    }
};

} // namespace

// Follows "Locate" from a search result through the whole reveal: the keys go off, the overlay
// covers the list, the tree opens and scrolls, the keys return. The middle part is checked while
// the reveal is still running, so those checks have to come before the wait for its end.
TEST_F(BrowserViewRevealTest, LocateOpensTheTreeAtAResultScrollsItIntoViewAndGivesTheKeysBack)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager->hasData() && !manager->isInitializing(); }, 10000));
    searchFor(*view, QStringLiteral("loop 59"), 1);
    // A copy, because the result list gives way to the tree. The path is what links the two later
    // on; the selection is compared with the id of the tree's own row.
    const LightweightNode found = view->resultsView().rowAt(0).node;
    // The menu blocks the request below until it is closed, so the choice is made from a timer
    // that fires while it is open.
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        for (QAction *action : menu->actions()) {
            if (action->iconText() == QStringLiteral("Locate"))
                action->trigger();
        }
        menu->close();
    });
    emit view->resultsView().contextMenuRequested(found, QPoint(40, 40));

    // The keys stay off while the tree opens and scrolls, and come back when the reveal ends;
    // meanwhile "Locating..." covers the list and takes its clicks.
    EXPECT_TRUE(view->state().isRevealingInBrowser());
    EXPECT_FALSE(view->isCapturingKeys());
    // Brings the widgets in line with the state at once, so that the overlay can be checked before
    // the reveal is over.
    view->refreshRows();
    EXPECT_TRUE(view->revealOverlay().isVisible());
    // It covers the list down to the bottom strip, which stays in view and takes its clicks.
    const auto coversTheListDownToTheStrip = [&] {
        // The list reaches down behind the strip, so the overlay cannot simply copy its geometry.
        // Its last row is strip.top() - 1, since a QRect built from two corners includes both of
        // them.
        const QRect list = view->sections().geometry();
        const QRect strip = view->bottomStrip().geometry();
        return view->revealOverlay().isVisible() && list.bottom() >= strip.top()
            && view->revealOverlay().geometry() == QRect(list.topLeft(), QPoint(list.right(), strip.top() - 1));
    };
    EXPECT_TRUE(QTest::qWaitFor(coversTheListDownToTheStrip, 10000));
    const QRect listArea = view->sections().geometry();
    const QRect strip = view->bottomStrip().geometry();
    // Asks which widget a click in the middle of the list would reach. The overlay itself or one
    // of its children will do.
    const QWidget *hit = view->childAt(listArea.center());
    EXPECT_TRUE(hit == &view->revealOverlay() || view->revealOverlay().isAncestorOf(hit));
    // The strip hangs 5 px below the screen's lower edge. Going up 8 px from its last row gives a
    // point 3 px above the screen's last row, which childAt can still find.
    for (const QPoint point : {strip.topLeft() + QPoint(20, 2), strip.center(), strip.bottomRight() - QPoint(20, 8)}) {
        const QWidget *onStrip = view->childAt(point);
        EXPECT_TRUE(view->bottomStrip().isAncestorOf(onStrip) || onStrip == &view->bottomStrip()) << point.y();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->state().isRevealingInBrowser(); }, 10000));
    EXPECT_TRUE(view->sections().isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->revealOverlay().isVisible(); }, 10000));
    const std::optional<TreeRow> target = row(QStringLiteral("Loop 59.wav"));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->node.path, found.path);
    EXPECT_EQ(view->state().tree().selectedNodeId(), target->node.id);
    EXPECT_EQ(view->player().currentFile().path(), found.path); // prepared, not played
    // The last scroll's animation brings the row into view.
    TreeListView *list = view->sections().list(0);
    // The row may have no rectangle until it is laid out, so the optional is tested on every poll.
    // The whole row has to lie inside the viewport, not just a part of it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::optional<QRectF> frame = list->rowRect(target->node.id);
            return frame && QRectF(list->viewport()->rect()).contains(*frame);
        },
        10000));
    // Proves that the list really moved: with 60 loops, row 59 is not in view at the top position.
    EXPECT_GT(list->scrollOffset(), 0);

    // The arrow key moves the selection to the next drawn row.
    EXPECT_TRUE(view->isCapturingKeys());
    const auto at = std::find_if(rows().begin(), rows().end(), [&](const TreeRow &r) { return r.node.id == target->node.id; });
    ASSERT_TRUE(at != rows().end() && at + 1 != rows().end());
    // Copied before the key is sent, since rows() refers to the live list and the iterator may not
    // survive a refresh.
    const QUuid next = (at + 1)->node.id;
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &down);
    EXPECT_EQ(view->state().tree().selectedNodeId(), next);

    // A folder row's locate dot reveals the selection the same way, under "Locating..." too.
    const std::optional<TreeRow> keys = row(QStringLiteral("Keys"));
    ASSERT_TRUE(keys && keys->node.isDirectory);
    // The folder's row is clicked, but the reveal goes to the selected file. The last check
    // confirms that the selection has not moved to the folder.
    emit view->sections().locateClicked(keys->node);
    EXPECT_TRUE(view->state().isRevealingInBrowser());
    view->refreshRows();
    EXPECT_TRUE(view->revealOverlay().isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->state().isRevealingInBrowser(); }, 10000));
    EXPECT_EQ(view->state().tree().selectedNodeId(), next);
}

// Measures the colour of the painted text, because a palette or style sheet set for the
// application can override what a widget asked for. Both are saved first and put back at the end,
// since they apply to the tests that run afterwards too.
TEST(BrowserLoadingOverlay, LocatingIsWrittenInGrey66UnderTheApplicationStyleSheet)
{
    // As the application sets up: light text by default, and a style sheet (for tooltips).
    const QPalette palette = qApp->palette();
    const QString styleSheet = qApp->styleSheet();
    QPalette light = palette;
    light.setColor(QPalette::WindowText, QColor(0xE6, 0xE6, 0xE6));
    qApp->setPalette(light);
    qApp->setStyleSheet(QStringLiteral("QToolTip { color: #C9C9C9; }"));

    // Created after the palette and the style sheet are in place, so that it meets them as it
    // would in the running application.
    BrowserLoadingOverlay overlay;
    overlay.resize(300, 200);
    overlay.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&overlay));
    const QImage image = overlay.grab().toImage();
    // The strip is 222222 and the text on it 666666: nothing in it is lighter than the text.
    int lightest = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 30; x < image.width(); ++x)
            lightest = std::max(lightest, image.pixelColor(x, y).lightness());
    }
    // Grey 666666 has a lightness of 102, so the brightest pixel must lie between 90 and 104. The
    // lower limit leaves room for soft glyph edges and fails if there is no text, when the strip's
    // 34 would be the maximum. The upper one fails if the default E6E6E6, at 230, shows through.
    EXPECT_GE(lightest, Palette::grey66.lightness() - 12);
    EXPECT_LE(lightest, Palette::grey66.lightness() + 2);

    qApp->setStyleSheet(styleSheet);
    qApp->setPalette(palette);
}

TEST_F(BrowserViewTest, TheChordKeyLabelStaysOnTheKeyButtonWhenTheScreenIsResized)
{
    hotkeys.chooseMode(HotkeyMode::chords());
    // The bank of chord keys does not exist until the bar has followed the change of mode.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->bottomStrip().hotkeyBar()->chordBank() != nullptr; }, 10000));
    const ChordBankBar *bank = view->bottomStrip().hotkeyBar()->chordBank();
    overlays.setIsChordKeyPickerOpen(true);
    ASSERT_TRUE(view->chordKeyPicker());
    // Worked out anew on each call, in the screen's coordinates, so it gives the button's place
    // after the latest resize.
    const auto keyFrame = [&] { return QRect(bank->keyButton()->mapTo(view.get(), QPoint(0, 0)), bank->keyButton()->size()); };
    // Changes the height alone first, then both dimensions, so that the button moves down, up and
    // sideways.
    for (const QSize size : {QSize(320, 700), QSize(320, 560), QSize(460, 640)}) {
        SCOPED_TRACE(size.height());
        view->resize(size);
        QCoreApplication::processEvents();
        // The frame kept in the state and the label drawn by the picker are checked separately:
        // the first could be right while the label still stood at the old place.
        EXPECT_EQ(view->state().chordKeyFrame(), keyFrame());
        EXPECT_EQ(view->chordKeyPicker()->floatingLabel()->geometry(), keyFrame());
        EXPECT_TRUE(view->chordKeyPicker()->floatingLabel()->isVisible());
    }
    overlays.setIsChordKeyPickerOpen(false);
}

TEST_F(BrowserViewRevealTest, TheBottomStripLiesOverTheListWhoseLastRowScrollsClearOfIt)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager->hasData() && !manager->isInitializing(); }, 10000));
    searchFor(*view, QStringLiteral("loop"), 60);
    SearchResultListView &list = view->resultsView();
    BrowserBottomStrip &strip = view->bottomStrip();
    // The list reaches the screen's bottom; the strip lies over it, 5 px below the bottom edge.
    EXPECT_EQ(list.geometry().bottom(), view->height() - 1);
    EXPECT_EQ(strip.geometry().bottom(), view->height() - 1 + BrowserView::bottomStripDrop);
    EXPECT_EQ(strip.width(), view->width());
    const QPoint overList(view->width() / 2, strip.geometry().top() + 10);
    EXPECT_TRUE(strip.isAncestorOf(view->childAt(overList)) || view->childAt(overList) == &strip);
    // The list keeps this much room free after its last row. Without it the last rows would stay
    // hidden behind the strip even at the end of the scroll range.
    EXPECT_EQ(list.bottomSpace(), strip.height());

    // Scrolled to the end, the last row ends just above the strip: no dead band below it.
    // (The scroll range follows the rows once the screen has refreshed them.)
    QScrollBar *bar = list.verticalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() == int(std::ceil(list.contentHeight())) - list.viewport()->height(); }, 10000));
    bar->setValue(bar->maximum());
    // Rows count from 0, so 59 is the last of the 60 loops.
    const QRectF last = *list.rowRect(list.rowAt(59).node.id);
    const int lastBottom = list.viewport()->mapTo(view.get(), last.bottomLeft().toPoint()).y();
    // The free room is as high as the whole strip, but 5 px of the strip hang below the screen.
    // The last row therefore ends about 5 px above the strip's top, and one more pixel is allowed
    // for rounding.
    EXPECT_LE(lastBottom, strip.geometry().top());
    EXPECT_GE(lastBottom, strip.geometry().top() - BrowserView::bottomStripDrop - 1);

    // The filter panel's card stands 10 px from the right edge.
    QTest::mouseClick(view->header().toggleButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->filterButton()->isVisible(); }, 10000));
    QTest::mouseClick(view->filterButton(), Qt::LeftButton);
    SearchFilterPanel *panel = view->editors().filterPanel();
    ASSERT_TRUE(panel);
    // The panel's geometry includes its shadow, which has to come off before the card can be
    // measured. On a screen 320 px wide, the card's last column is 309 and 320 - 310 gives the 10
    // px.
    const QRect card = panel->geometry().marginsRemoved(EditorCard::shadowMargins());
    EXPECT_EQ(view->width() - (card.right() + 1), 10);
}

TEST_F(BrowserViewTest, NoResultsFoundStandsOnTheListsGreyBandLikeTheTreesNotes)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager->hasData() && !manager->isInitializing(); }, 10000));
    // No file name contains this text, so the search ends without a row.
    view->state().setSearchText(QStringLiteral("zzzz"));
    SearchPlaceholderView &placeholder = view->searchPlaceholder();
    // Waits for the kind as well as for visibility, because the same view first shows
    // "Searching..." while the search runs.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return placeholder.isVisible() && placeholder.kind() == SearchPlaceholder::Kind::NoResults; }, 10000));
    EXPECT_EQ(placeholder.text(), "No results found");
    // The tree's notes: text at x = 18 on the grey band from x = 8, 32 px high (once the line
    // has been laid out without the spinner of "Searching...").
    EXPECT_TRUE(QTest::qWaitFor([&] { return placeholder.textLeft() == 18; }, 10000)) << placeholder.textLeft();
    // The band leaves 8 px free on both sides, which makes the 16 taken off the width.
    EXPECT_EQ(placeholder.bandRect(), QRect(8, 0, placeholder.width() - 16, 32));
    const QImage image = placeholder.grab().toImage();
    // Two points near opposite corners of the band, away from the text, must be in its colour. A
    // point to its left at x = 4 and one below it at y = 40 must show the darker ground.
    EXPECT_EQ(image.pixelColor(10, 2), Palette::grey22);
    EXPECT_EQ(image.pixelColor(placeholder.width() - 10, 30), Palette::grey22);
    EXPECT_EQ(image.pixelColor(4, 16), Palette::grey1A);
    EXPECT_EQ(image.pixelColor(20, 40), Palette::grey1A);
}
