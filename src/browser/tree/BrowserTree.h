#pragma once

#include "browser/screen/BrowserState.h"
#include "browser/tree/FolderListing.h"
#include "platform/FileThreads.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class FileReadWatch;
class PopUpPresenter;
class QKeyEvent;

// The tree's operations on the browser screen's state: selection and lookups, folder
// expansion and loading, clicks on rows, the keyboard and root reordering. Window-free; main
// thread. Views report user actions to it (through the screen) and redraw on state.changed().
//
// Folder listings run on a worker (the executor); their results are applied on the main
// thread, and only while they are still the newest load of that folder in the same collection
// and tree run: a load that a newer one overtook, or that finished after a collection switch or
// a workspace load, is dropped. The main thread never looks at the disk itself: whether a
// clicked folder is still there is asked on a worker too.
class BrowserTree : public QObject {
    Q_OBJECT
public:
    static constexpr int firstBatchLimit = 50;          // rows an expand load shows at once
    static constexpr int nestedChainLimit = 32;         // folders a single-subfolder chain visits
    static constexpr int orderedSelectionVisitLimit = 500;
    static constexpr int nodeIndexThreshold = 9;        // selections this long use one id index
    static constexpr int resultScrollDelayMs = 50;
    static constexpr double keyboardSkipSeconds = 1.0;

    // Runs one job that looks at the disk under `path`: a listing, or the check of a clicked
    // folder. By default each runs on a file thread in the lane of the mount the path truly lies
    // on (FileThreads::startOn), so that a folder that does not answer holds only its own job and
    // a few threads of its mount, never another mount's listing nor the painter's pool; an entry
    // of the folder that leads to another mount is looked at through MountGate alone. The file
    // rows of an expansion of a folder the index holds come from the index alone and run on the
    // tree's own worker thread: they never wait behind a search's workers, and the memory the
    // last folder's rows were made in is still at hand for the next. Those of a folder the index
    // does not hold are listed from the disk, in the folder's lane like its subfolders.
    using Executor = std::function<void(const QString &path, std::function<void()> job)>;

    // Lists the folders the state asks for (BrowserState::childrenRequested).
    explicit BrowserTree(BrowserState &state, QObject *parent = nullptr);
    ~BrowserTree() override;

    BrowserState &state() const { return state_; }

    // ---- Optional collaborators --------------------------------------------------------------
    // Runs every job that looks at the disk and every listing job, both parts of an expansion
    // included.
    void setListingExecutor(Executor executor);
    // Says that the folder at the path does not answer (presentNotAnswering, say). Unset, nothing
    // is said.
    void setNotAnsweringTeller(std::function<void(const QString &path)> tell);
    // Hotkeys: play a slot (0 to 8), and put a file path into a slot of the active bank. Unset,
    // the digit keys do nothing.
    void setHotkeyHandlers(std::function<void(int slot)> play, std::function<void(const QString &path, int slot)> assign);
    // One tap of the tap-tempo measurement; unset, TapTempoManager::shared() is tapped.
    void setTapTempo(std::function<void()> tap);

    // ---- Folders that do not answer ------------------------------------------------------------
    // A look at a folder the user started (a click's check, an expansion's listing, a reveal's
    // listing) is given up as far as the user sees once the mount it waits on does not answer
    // (FileReadWatch::notAnswering, asked every lookWatchMs while the look is out): its loading
    // mark or overlay ends and the folder is said not to answer. A share that answers each call,
    // however slowly, never is. The look itself runs on; what it answers later is taken as
    // before.
    static constexpr int lookWatchMs = FileThreads::silenceMs / 6;
    void tellNotAnswering(const QString &path) const;
    // The pop-up that says so: "Not answering", "The folder “path” does not answer.", "OK".
    static void presentNotAnswering(PopUpPresenter &popUps, const QString &path);
    static QString notAnsweringMessage(const QString &path);

    // ---- Selection state and lookups ---------------------------------------------------------
    void deselectAll();
    // A click on the list's empty area: a selection is cleared and the collection's state
    // saved; with nothing selected nothing happens.
    void clearSelectionOnBackgroundTap();
    bool isSelectedID(const QUuid &id) const;             // in the multi-selection
    bool isInSelection(const QUuid &id) const;            // the focus or in the multi-selection
    bool isMissing(const LightweightNode &node) const;    // the path or an ancestor is missing
    QHash<QUuid, LightweightNode> nodeIndexByID() const;  // the tree's rows; a root wins over a child
    QList<QUuid> orderedSelectedIDs() const;
    QList<LightweightNode> orderedSelectedNodes() const;
    std::optional<bool> selectionMissingState() const;
    bool isRootNode(const QUuid &id) const;
    // The file row after (down) or before the focused one among rows; the first file going
    // down when none is focused.
    std::optional<LightweightNode> nextFile(const QList<LightweightNode> &rows, bool down) const;
    // The same among result rows that are all files, made one at a time.
    std::optional<LightweightNode> nextResultFile(bool down) const;
    QList<QUrl> finderTargets(const LightweightNode &node) const;
    // File URLs of the selection in selection order, at most maximumCount distinct ones.
    QList<QUrl> orderedSelection(int maximumCount) const;
    // What a row drags out (no limit) or assigns to hotkeys (limit 9).
    QList<QUrl> selectedURLs(const QUuid &id, std::optional<int> limit = std::nullopt) const;
    // A result row's drag-out and hotkey batch: the row, or the ordered selection holding it.
    QList<QUrl> searchResultURLs(const LightweightNode &row, int maximumCount) const;

    // ---- Folder expansion and loading --------------------------------------------------------
    // Lists the folder's children. expand: the first batch (at most 50 rows) arrives and opens
    // the folder, then the full list replaces it. Otherwise the list is replaced in one step and
    // expansion is left alone. An id that is not a row of the tree does nothing.
    void loadChildren(const QUuid &id, bool expand);
    // A load of the folder, or a click's check of it, is under way.
    bool isLoadPending(const QUuid &id) const { return pendingLoads_.contains(id) || checkingFolders_.contains(id); }
    bool hasPendingLoads() const { return !pendingLoads_.isEmpty() || !checkingFolders_.isEmpty(); }
    void collapseFolder(const LightweightNode &node);
    QList<LightweightNode> foldersToCollapse(const LightweightNode &node) const;
    void collapseRecursively(const QUuid &id);
    void collapseOneFolder(const LightweightNode &node);
    void adoptPhantomSelection(const QList<LightweightNode> &nodes);

    // ---- Hide, skip and locate (BrowserTreeHiding.cpp) ------------------------------------------
    // The hide mark of a row: hides or shows the row, or the selection holding it, as the row's
    // own state says; with Alt on a folder it skips instead.
    void toggleHidden(const LightweightNode &node, bool altHeld);
    void applyHidden(bool hide, const QList<LightweightNode> &targets);
    // Skips or unskips the folder, or the selection's folders; an auto-skipped folder only flips
    // its exemption.
    void toggleSkipped(const LightweightNode &node);
    void applySkipped(bool skip, const QList<LightweightNode> &folders);
    void toggleNestedSkipExempt(const LightweightNode &node);
    // The locate dot: a file row scrolls to itself; a folder row reveals the selected (or
    // phantom) file in the tree, leaving the search as a result's "Locate" does.
    void locateNode(const LightweightNode &node);

    // ---- Clicks --------------------------------------------------------------------------------
    // A click on a tree row or a folder result row; cmd is Ctrl, option is Alt.
    void handleNodeTap(const LightweightNode &node, bool cmd, bool shift, bool option);
    // A click on a file row of the result list.
    void searchResultTap(const LightweightNode &node, bool cmd, bool shift);
    void selectNodeAndPreview(const LightweightNode &node, bool cmd, bool shift);
    void selectRange(const std::optional<QUuid> &anchor, const LightweightNode &node);
    // Sets scrollTarget to the id after the delay, when the row still exists then.
    void scheduleDelayed(const QUuid &id, int delayMs = resultScrollDelayMs);

    // ---- Keyboard -------------------------------------------------------------------------------
    // One key press handed over by the screen's key capture; true when the key map has a row
    // for it (whether or not it could act).
    bool handleKeyDown(int key, Qt::KeyboardModifiers modifiers, quint32 nativeScanCode = 0);
    bool handleKeyDown(const QKeyEvent &event);
    void assignHotkey(int slot);
    void selectForKeyboardInTree(const QUuid &id);
    void selectForKeyboardInResults(const LightweightNode &row);

    // ---- Root reordering ------------------------------------------------------------------------
    // A root row's drag report: pointerY in the coordinates of rootNodeMidYs.
    void handleRootDrag(const QUuid &rootId, double pointerY, double translation, bool dragging);
    // Moves the root at position from of rootNodes to the landing position to, counted among
    // the drawn roots (those with a mid-point) before the move.
    void commitRootReorder(int from, int to);
    void resetRootDrag();
    // The move in the collection's full root list: drawnPositions are the collection positions
    // of the drawn roots in drawn order, dragged the collection position of the dragged root,
    // landing the insertion position among the drawn roots. nullopt when nothing moves.
    struct RootMove {
        int from = 0;
        int to = 0; // insertion position counted before the move
        friend bool operator==(const RootMove &, const RootMove &) = default;
    };
    static std::optional<RootMove> rootMoveInCollection(const QList<int> &drawnPositions, int dragged, int landing);
    // The position in the selected collection's root list of the root drawn with that path.
    std::optional<int> collectionPositionOfRoot(const QString &rootPath) const;

signals:
    // A folder's children were written into nodeChildren (each batch of a load).
    void childrenApplied(const QUuid &folderId);
    // A click opened or closed the folder, or the first batch of its expand load opened it: the
    // change is in the state already, and the rows show it as a motion.
    void expansionAnimated(const QUuid &folderId);
    // A click on a row takes the keyboard from the search field.
    void searchFieldUnfocused();

private:
    struct PendingLoad {
        quint64 serial = 0;
        // An expansion's: whether the mount its listing waits on answers.
        std::shared_ptr<FileReadWatch> watch;
        bool expand = false;
        bool opened = false; // an expansion whose first batch opened the folder; the rest follows
        quint64 treeRun = 0;
        std::optional<QUuid> collection;
        // Asked for again while its listing was out, and whether to expand: loaded once it is in.
        std::optional<bool> again;
    };
    // A plain click's check of a collapsed folder, out on a worker.
    struct FolderCheck {
        bool marked = false; // the click set the folder's loading mark
        QString path;
        std::shared_ptr<FileReadWatch> watch;
    };
    // A job that looks at the disk, told each move of its job to another mount's lane.
    using LaneExecutor = std::function<void(const QString &path, std::function<void()> job, FileThreads::Placed placed)>;
    struct LoadTicket;
    struct LoadResult;
    struct Mailbox;

    void notifyChanged();
    void saveGroupState();
    void play(const FileNode &file);
    void sortForDisplay(QList<LightweightNode> &nodes) const;
    // The same for rows whose files may already come in the index's listing order.
    void sortForDisplay(QList<LightweightNode> &nodes, const std::optional<ListingOptions> &filesListedBy) const;
    QList<LightweightNode> visibleTreeRows() const;
    QList<LightweightNode> visibleResultRows() const;

    // Loading.
    bool isCurrent(const LoadTicket &ticket) const;
    void dropStale(const LoadTicket &ticket);
    void applyFirstBatch(const LoadTicket &ticket, LoadResult result);
    void applyRemaining(const LoadTicket &ticket, LoadResult result);
    void applyReloaded(const LoadTicket &ticket, LoadResult result);
    void storePreloaded(const QList<std::pair<QUuid, QList<LightweightNode>>> &preloaded);
    // The listing of a load is in: a load asked for meanwhile starts now.
    void loadAgainIfAsked(const QUuid &id, std::optional<bool> again);

    // Hide, skip and locate.
    QList<LightweightNode> actionTargets(const LightweightNode &node) const;

    // Clicks.
    bool applyMissingStateGuard(const LightweightNode &node);
    void applyFileTap(const LightweightNode &node, bool cmd, bool shift);
    void applyFolderTap(const LightweightNode &node, bool cmd, bool shift);
    void resetSelectionForFolderTap();
    void applyPlainFolderTap(const LightweightNode &node);
    // A plain click's check of a collapsed folder came back: exists tells whether it is on disk;
    // marked, whether the click set its loading mark.
    void folderChecked(const LoadTicket &ticket, const LightweightNode &node, bool marked, bool exists);
    // Opens a collapsed folder: at once when its rows are loaded, else with an expand load.
    void openFolder(const LightweightNode &node);
    // Asks the mount of each look still out whether it answers, and says so of those that do
    // not; runs while any look is out (lookWatch_).
    void watchLooks();
    void startWatchingLooks();

    // Keyboard.
    void playSelected();
    void moveSelection(bool down);

    BrowserState &state_;
    LaneExecutor executor_;
    std::function<void(std::function<void()> job)> fileRowsExecutor_; // an expansion's file rows
    std::function<void(int)> playHotkey_;
    std::function<void(const QString &, int)> assignHotkey_;
    std::function<void()> tapTempo_;
    std::shared_ptr<Mailbox> mailbox_;
    QHash<QUuid, PendingLoad> pendingLoads_;
    // Clicked folders whose check on a worker has not come back.
    QHash<QUuid, FolderCheck> checkingFolders_;
    // Folders whose check or expansion was said not to answer and is still out: asked again,
    // they are said not to answer again at once.
    QSet<QUuid> unanswered_;
    std::function<void(const QString &)> tellNotAnswering_;
    QTimer lookWatch_;
    quint64 nextLoadSerial_ = 0;
    // Raised whenever the tree state is replaced (collection switch, workspace load).
    quint64 treeRun_ = 0;
    std::vector<ObserverToken> observers_;
    // The thread of the file rows of every expansion: one kept thread, so that the memory the
    // last folder's rows were made in is at hand for the next. Declared last: its running job
    // is waited for before anything else of the tree goes away.
    QThreadPool fileRowsPool_;
};
