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
class CollectionSections;
class KeyCapture;
class LibraryIndexManager;
class OverlayStatus;
class PopUpPresenter;
class QLabel;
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

    BrowserView(UserSettings &settings, OverlayStatus &overlayStatus, LibraryIndexManager &index,
                QWidget *parent = nullptr);
    ~BrowserView() override;

    BrowserState &state() { return *state_; }
    BrowserTree &tree() { return *tree_; }
    AudioPlayerManager &player() { return player_; }
    CollectionSections &sections() const { return *sections_; }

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
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void scheduleRows();
    void connectSections();
    void connectModels();
    void showRowMenu(const LightweightNode &node, const QPoint &globalPos);
    void runRowMenuEntry(const TreeRowMenuEntry &entry);
    void updateHeader();
    void updateKeyCapture();

    UserSettings &settings_;
    OverlayStatus &overlayStatus_;
    LibraryIndexManager &index_;
    AudioPlayerManager player_;
    LibraryIndexControl libraryControl_;
    std::unique_ptr<BrowserState> state_;
    std::unique_ptr<BrowserTree> tree_;
    QLabel *header_;
    CollectionSections *sections_;
    BrowserBottomStrip *bottomStrip_;
    QTimer rowsTimer_;
    PopUpPresenter *popUps_;
    QMetaObject::Connection popUpsConnection_;
    KeyCapture *keyCapture_;
    std::function<void(const QString &)> relocateMissingFolder_;
};
