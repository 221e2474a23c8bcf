#pragma once

#include "audition/AudioPlayerManager.h"
#include "browser/screen/BrowserState.h"
#include "browser/tree/BrowserTree.h"
#include "browser/tree/TreeReveal.h"
#include "browser/screen/BrowserKeyConditions.h"
#include "browser/screen/LibraryIndexControl.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class BrowserBottomStrip;
class BrowserHeader;
class BrowserLoadingOverlay;
class IconStackButton;
class OverlayBackdrop;
class SearchPlaceholderView;
class SpinnerView;
class ChordKeyPickerLayer;
class BrowserEditorHost;
class CollectionBar;
class CollectionSections;
class HotkeyManager;
class KeyCapture;
class LibraryIndexManager;
class OverlayStatus;
class PopUpPresenter;
struct FilterChip;
class ScrollTargetFollower;
class SearchResultList;
class SearchResultListView;
struct SearchResultMenuEntry;
struct TreeRowMenuEntry;
class UserSettings;

// The main screen: the header with its search strip and filter chips, the folder tree of each
// collection in the list area (with the search placeholder over it while a search has no rows),
// the bottom strip that previews the selected file, and the overlays over their dimmed
// backdrops (filter panel and its button, metadata editors, chord key picker). It owns the screen's state, its tree and its
// preview player, redraws the rows whenever something they show changes, and hands the keys of
// its window to the tree while nothing else on screen takes them (an application-wide capture,
// so that no focused widget eats the arrows). Main thread only.
class BrowserView : public QWidget {
    Q_OBJECT
public:
    static constexpr int headerHeight = 34;
    // The filter panel's card starts this far below the top of the screen.
    static constexpr int overlayTop = 30;
    // The bottom strip lies over the lower part of the lists, moved this far below the screen's
    // bottom edge.
    static constexpr int bottomStripDrop = 5;

    // Over the shared hotkey manager, or the given one.
    BrowserView(UserSettings &settings, OverlayStatus &overlayStatus, LibraryIndexManager &index,
                QWidget *parent = nullptr);
    BrowserView(UserSettings &settings, OverlayStatus &overlayStatus, LibraryIndexManager &index,
                HotkeyManager &hotkeys, QWidget *parent = nullptr);
    ~BrowserView() override;

    BrowserState &state() { return *state_; }
    BrowserTree &tree() { return *tree_; }
    AudioPlayerManager &player() { return player_; }
    CollectionSections &sections() const { return *sections_; }
    // The result list, shown in place of the tree while a search is active.
    SearchResultList &results() const { return *results_; }
    SearchResultListView &resultsView() const { return *resultsView_; }
    BrowserBottomStrip &bottomStrip() const { return *bottomStrip_; }
    HotkeyManager &hotkeys() const { return hotkeys_; }
    // Present while the chord key picker is open.
    ChordKeyPickerLayer *chordKeyPicker() const { return chordKeyPicker_; }

    // Plays the file of a hotkey slot (a chord slot in chords mode); it becomes the selected
    // file when none is selected. An empty slot does nothing.
    void playHotkey(int slot);
    BrowserEditorHost &editors() const { return *editors_; }
    // Over the end of the search bar while search is shown and no search runs.
    IconStackButton *filterButton() const { return filterButton_; }
    // In the filter button's place while a search is scheduled or running.
    SpinnerView *searchSpinner() const { return searchSpinner_; }
    BrowserHeader &header() const { return *header_; }
    // Over the list while a search is active and its results are empty.
    SearchPlaceholderView &searchPlaceholder() const { return *searchPlaceholder_; }
    OverlayBackdrop &filterBackdrop() const { return *filterBackdrop_; }
    OverlayBackdrop &editorBackdrop() const { return *editorBackdrop_; }
    CollectionBar &collectionBar() const { return *collectionBar_; }
    // "Locating...", over the list while a reveal runs.
    BrowserLoadingOverlay &revealOverlay() const { return *revealOverlay_; }

    // Rebuilds every collection's rows now instead of on the next turn of the event loop.
    void refreshRows();

    // What the rows' context menu works with: the pop-ups that confirm a removal (the shared
    // presenter until set) and the relocation dialog of a missing folder (no "Locate" entry
    // until set).
    void setRowMenuHooks(PopUpPresenter &popUps, std::function<void(const QString &path)> relocateMissingFolder);

    // What decides whether the screen's key capture is on, as things stand now.
    BrowserKeyConditions keyConditions() const;
    bool isCapturingKeys() const;

protected:
    // Escape closes the open editor pop-up, else the filter panel (the key capture is off then).
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void scheduleRows();
    void connectSections();
    void connectModels();
    void showRowMenu(const LightweightNode &node, const QPoint &globalPos, bool foundBySearch = false);
    void runRowMenuEntry(const LightweightNode &node, const TreeRowMenuEntry &entry);
    void connectSearchChrome();
    void updateSearchChrome();
    void removeFilterChip(const FilterChip &chip);
    void placeOverlays();
    void placeBottomStrip();
    void restackOverlays();
    void connectResults();
    void showResultMenu(const LightweightNode &node, const QPoint &globalPos);
    void runResultMenuEntry(const SearchResultMenuEntry &entry);
    // Missing rows forgotten, then indexed again: what is really gone leaves the lists.
    void removeMissingItems(const QList<LightweightNode> &nodes);
    // Shows a file in the shown collection's tree, at the end of a reveal that left the search.
    void revealInTree(const QUrl &url);
    void connectHotkeys();
    void showChordKeyPicker();
    void refreshIndexAfterRootsChanged(bool showMovedNotices);
    void updateKeyCapture();

    UserSettings &settings_;
    OverlayStatus &overlayStatus_;
    LibraryIndexManager &index_;
    HotkeyManager &hotkeys_;
    AudioPlayerManager player_;
    LibraryIndexControl libraryControl_;
    std::unique_ptr<BrowserState> state_;
    std::unique_ptr<BrowserTree> tree_;
    std::unique_ptr<TreeReveal> reveal_;
    BrowserHeader *header_;
    CollectionBar *collectionBar_;
    CollectionSections *sections_;
    std::unique_ptr<SearchResultList> results_;
    SearchResultListView *resultsView_;
    ScrollTargetFollower *scrollTarget_;
    BrowserBottomStrip *bottomStrip_;
    ChordKeyPickerLayer *chordKeyPicker_ = nullptr;
    IconStackButton *filterButton_;
    SpinnerView *searchSpinner_;
    SearchPlaceholderView *searchPlaceholder_;
    BrowserLoadingOverlay *revealOverlay_;
    OverlayBackdrop *filterBackdrop_;
    OverlayBackdrop *editorBackdrop_;
    // The focus of the search field last handed to the strip or taken from it.
    bool appliedSearchFocus_ = false;
    BrowserEditorHost *editors_;
    QTimer rowsTimer_;
    PopUpPresenter *popUps_;
    QMetaObject::Connection popUpsConnection_;
    KeyCapture *keyCapture_;
    std::function<void(const QString &)> relocateMissingFolder_;
};
