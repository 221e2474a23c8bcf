#pragma once

#include "audition/AudioPlayerManager.h"
#include "browser/screen/BrowserState.h"
#include "browser/tree/BrowserTree.h"
#include "browser/screen/BrowserKeyConditions.h"
#include "browser/screen/LibraryIndexControl.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class BrowserBottomStrip;
class ChordKeyPickerLayer;
class BrowserEditorHost;
class IconTextButton;
class CollectionBar;
class CollectionSections;
class HotkeyManager;
class KeyCapture;
class LibraryIndexManager;
class OverlayStatus;
class PopUpPresenter;
class QLabel;
class ScrollTargetFollower;
struct TreeRowMenuEntry;
class UserSettings;

// The main screen: the header, the folder tree of each collection in the list area, and the
// bottom strip that previews the selected file. It owns the screen's state, its tree and its
// preview player, redraws the rows whenever something they show changes, and hands the keys of
// its window to the tree while nothing else on screen takes them (an application-wide capture,
// so that no focused widget eats the arrows). Main thread only.
class BrowserView : public QWidget {
    Q_OBJECT
public:
    static constexpr int headerHeight = 36;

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
    BrowserBottomStrip &bottomStrip() const { return *bottomStrip_; }
    HotkeyManager &hotkeys() const { return hotkeys_; }
    // Present while the chord key picker is open.
    ChordKeyPickerLayer *chordKeyPicker() const { return chordKeyPicker_; }

    // Plays the file of a hotkey slot (a chord slot in chords mode); it becomes the selected
    // file when none is selected. An empty slot does nothing.
    void playHotkey(int slot);
    BrowserEditorHost &editors() const { return *editors_; }
    IconTextButton *filterButton() const { return filterButton_; }
    CollectionBar &collectionBar() const { return *collectionBar_; }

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
    void hideEvent(QHideEvent *event) override;

private:
    void scheduleRows();
    void connectSections();
    void connectModels();
    void showRowMenu(const LightweightNode &node, const QPoint &globalPos);
    void runRowMenuEntry(const LightweightNode &node, const TreeRowMenuEntry &entry);
    void updateHeader();
    void connectHotkeys();
    void showChordKeyPicker();
    void updateFilterButton();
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
    QLabel *header_;
    CollectionBar *collectionBar_;
    CollectionSections *sections_;
    ScrollTargetFollower *scrollTarget_;
    BrowserBottomStrip *bottomStrip_;
    ChordKeyPickerLayer *chordKeyPicker_ = nullptr;
    bool chordKeyLaidOut_ = false;
    IconTextButton *filterButton_;
    BrowserEditorHost *editors_;
    QTimer rowsTimer_;
    PopUpPresenter *popUps_;
    QMetaObject::Connection popUpsConnection_;
    KeyCapture *keyCapture_;
    std::function<void(const QString &)> relocateMissingFolder_;
};
