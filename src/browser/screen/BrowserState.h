#pragma once

#include "browser/screen/BrowserIndexQueries.h"
#include "audition/FileNode.h"
#include "browser/screen/LightweightNode.h"
#include "library/annotations/MetadataInheritance.h"
#include "platform/NotificationCenter.h"
#include "browser/screen/ScrollIndicator.h"
#include "library/metadata/SearchFilters.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QRect>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AudioPlayerManager;
class HiddenFileManager;
class MetadataOverrideStore;
class MissingFileTracker;
class OverlayStatus;
class SyncSettings;
class TagStore;
class UserSettings;

// The filters the last browser screen of this run stood at; a new screen starts from them.
struct SharedSearchState {
    static inline SearchFilters filters;
};

// The shared models the browser screen works with; shared() gives the application's own.
struct BrowserServices {
    UserSettings &settings;
    SyncSettings &syncSettings;
    OverlayStatus &overlayStatus;
    HiddenFileManager &hiddenFiles;
    MissingFileTracker &missingFiles;
    MetadataOverrideStore &overrides;
    TagStore &tags;
    NotificationCenter &notifications;
    std::shared_ptr<const BrowserIndexQueries> index;
    BrowserLibraryControl *library = nullptr; // none: an index that is never busy
    AudioPlayerManager *player = nullptr; // the screen's preview player, when it has one
};

// What the browser tree does for the screen. Unset hooks stand for a tree that loads nothing,
// keeps rows in their order and skips no folder by itself.
struct BrowserTreeHooks {
    // Lists the folder's children and stores them in nodeChildren; with expand, then expands it.
    std::function<void(const QUuid &id, bool expand)> loadChildren;
    std::function<void(QList<LightweightNode> &nodes)> sortNodesForDisplay;
    std::function<bool(const LightweightNode &node)> isAutoSkipped;
    // The one visible subfolder that merges into its parent's row, when the list has one.
    std::function<std::optional<LightweightNode>(const QList<LightweightNode> &children)> singleVisibleSubfolder;
    std::function<void(const QUrl &url)> expandToRevealTarget;
};

// The state of the browser screen, shared by the screen (search, collections, library changes)
// and the tree (rows, selection, reveal), and the handlers that keep it in step with the
// settings, the library and the user's edits. Window-free; main thread. The search runs on the
// shared thread pool; the main thread only swaps in finished rows, and a search that was
// cancelled or overtaken never publishes.
class BrowserState : public QObject {
    Q_OBJECT
public:
    static constexpr int searchDelayMs = 50;
    static constexpr int filterDebounceMs = 100;

    // The text the last screen of this run held; a new screen starts with it.
    static inline QString lastSearchText;

    explicit BrowserState(BrowserServices services, QObject *parent = nullptr);
    ~BrowserState() override;

    void setTreeHooks(BrowserTreeHooks hooks) { tree_ = std::move(hooks); }
    const BrowserServices &services() const { return services_; }

    // ---- State shared with the tree ------------------------------------------------------
    QList<LightweightNode> rootNodes;
    QSet<QString> lastMissingPaths;
    QHash<QUuid, QList<LightweightNode>> nodeChildren;
    QSet<QUuid> loadingNodes;
    QSet<QUuid> expandedFolders;
    QHash<QUuid, GroupCacheData> groupCache;
    int currentGroupIndex = 0;
    bool isDropTargeted = false;
    std::optional<QUuid> selectedNodeId;
    QSet<QUuid> selectedNodeIds;
    QList<QUuid> selectionOrder;
    std::optional<QUuid> draggingRootId;
    std::optional<int> rootDragTargetIndex;
    double rootDragOffsetY = 0;
    QHash<QUuid, double> rootNodeMidYs;
    QHash<QString, QUuid> rootPathIds;
    std::optional<QUrl> phantomSelectionURL;
    std::optional<QString> phantomSelectionName;
    bool isRevealingInBrowser = false;
    std::optional<QUrl> revealTargetURL;
    QHash<QUuid, QList<LightweightNode>> allSearchResults;
    QList<LightweightNode> searchResults;
    QString currentSearchQuery;
    std::optional<FileNode> selectedFile;
    std::optional<QUuid> scrollTarget;
    bool showSearch = false;
    std::optional<QRect> chordKeyFrame;
    bool isSearchFieldFocused = false;
    ScrollIndicatorStore scrollIndicators;
    std::optional<double> targetScrollOffset;
    double currentScrollPosition = 0;
    static constexpr double scrollSuccessThreshold = 100;
    bool isScrolling = false;
    bool useFullRenderingForReveal = false;

    // ---- Search state: written through the change handlers ----------------------------------
    const QString &searchText() const { return searchText_; }
    void setSearchText(const QString &text);
    const SearchFilters &searchFilters() const { return searchFilters_; }
    void setSearchFilters(const SearchFilters &filters);
    const SearchFilters &appliedSearchFilters() const { return appliedSearchFilters_; }
    bool isSearching() const { return isSearching_; }
    quint64 searchGeneration() const { return searchGeneration_; }
    bool isSearchTimerActive() const { return searchTimer_.isActive(); }
    bool isFilterDebounceActive() const { return filterDebounceTimer_.isActive(); }
    bool hasSearchTask() const { return searchTask_ != nullptr; }

    // A text (blanks count), folder mode or a narrowing filter is set; a seed alone is not.
    bool isSearchActive() const;
    // A search is scheduled or running, or the filters or text are ahead of the results.
    bool isSearchPending() const;

    // ---- Life cycle and notifications --------------------------------------------------------
    bool isShown() const { return shown_; }
    void handleAppear();
    void captureMissingPaths();
    void handleDisappear();
    void storeChordKeyFrame(std::optional<QRect> frame) { chordKeyFrame = frame; }
    void handleUnfocusSearchField();
    void handlePathsSynced();
    void handleWorkspaceDidLoad();
    void refreshForSkippedPaths(const QSet<QString> &paths);

    // ---- Collections -------------------------------------------------------------------------
    void handleSelectedGroupChange(int newIndex);
    void saveGroupState(int index);
    void loadGroup(int index);
    void revealTargetInTree();
    bool otherGroupHasSelection(const QUuid &collectionId, const GroupCacheData &snapshot) const;
    void toggleFilterPanel();
    void closeFilterPanel();
    void toggleChordKeyPicker();

    // ---- Library and settings changes ------------------------------------------------------
    void handleLibraryFileRemoved(const Notification &notification);
    void applyLibraryChange(const QStringList &paths, bool reindexed, const QStringList &addedPaths);
    void handleCollectionsChange();
    QList<LightweightNode> rebuildRootNodes();
    void resortForSettings();

    // ---- Visibility ----------------------------------------------------------------------------
    void handleHideModeChange(bool isOn);
    void handleShowOnlyHiddenChange();
    void handleSkipNestedChange(bool isOn);
    void handleMissingPathsChange(const QSet<QString> &newPaths);
    void revalidateSelection();
    void leaveHiddenCollection();
    void refreshSkippedFolders();
    void refreshTreeVisibility();
    void refilterSearchResults();
    void loadSkippedFolders(const QList<LightweightNode> &nodes);
    void expandSkippedFolders(const QList<LightweightNode> &nodes, bool isRootLevel);
    void reloadFoldersInSkippedPaths(const QList<LightweightNode> &nodes, const QSet<QString> &paths);
    bool isNodeOutOfView(const LightweightNode &node) const;
    bool isCollectionShown(int index) const;
    std::optional<QList<LightweightNode>> resultsOfCollection(const std::optional<QUuid> &collectionId) const;
    bool isShownInResults(const LightweightNode &node) const;
    // The rows the exclusion rule keeps, in their order.
    QList<LightweightNode> keepShownRows(const QList<LightweightNode> &rows) const;

    // ---- Search pipeline -----------------------------------------------------------------------
    void handleSearchTextChange(const QString &newText);
    void scheduleFilterSearch(const SearchFilters &newFilters);
    void applyFiltersAndSearch(const SearchFilters &filters);
    void performSearch(const QString &query);
    void startSearchTask(const QString &query);
    QList<QUuid> searchScope() const;
    void refreshSearchResults();
    void keepSelectionInResults();
    void keepSelectionAfterSearchCleared();
    static std::optional<QUuid> matchSelectionByPath(const QUrl &url, const QList<LightweightNode> &roots,
                                                     const QHash<QUuid, QList<LightweightNode>> &children);
    void toggleSearch();

    // ---- Lookups and selection (shared with the tree) ------------------------------------------
    std::optional<LightweightNode> findNode(const QUuid &id) const;
    std::optional<LightweightNode> findNode(const QString &path) const;
    std::optional<LightweightNode> nodeForID(const QUuid &id) const;
    void clearSelection();
    void addToSelection(const QUuid &id);
    void deselectNode(const QUuid &id);

signals:
    // Something the views draw from changed; they read the members again.
    void changed();
    void searchResultsChanged();

private:
    struct SearchRun;
    struct Mailbox;

    void performSearch(const QString &query, bool useHeldResults);
    void cancelSearchTask();
    void publishEarly(const std::shared_ptr<SearchRun> &run, const QUuid &id, QList<LightweightNode> rows);
    void publishFinal(const std::shared_ptr<SearchRun> &run, QHash<QUuid, QList<LightweightNode>> results,
                      const QString &query);
    bool isCurrent(const SearchRun &run) const;
    void setIsSearching(bool value);
    void setSearchResults(QList<LightweightNode> rows);
    std::optional<LightweightNode> findRowForSelection(const QUuid &id) const;
    FileNode fileNodeFor(const LightweightNode &row) const;
    void connectChangeActions();
    void loadChildren(const QUuid &id, bool expand);
    void sortNodesForDisplay(QList<LightweightNode> &nodes) const;
    bool isAutoSkipped(const LightweightNode &node) const;

    BrowserServices services_;
    BrowserTreeHooks tree_;
    QString searchText_;
    SearchFilters searchFilters_;
    SearchFilters appliedSearchFilters_;
    bool isSearching_ = false;
    quint64 searchGeneration_ = 0;
    QTimer searchTimer_;
    QString searchTimerQuery_;
    QTimer filterDebounceTimer_;
    SearchFilters debouncedFilters_;
    std::shared_ptr<SearchRun> searchTask_;
    std::shared_ptr<Mailbox> mailbox_;
    bool shown_ = false;
    // A search was scheduled or running when the screen went away; it runs again on return.
    bool searchInterrupted_ = false;
    bool lastHideMode_ = false;
    bool lastShowOnlyHidden_ = false;
    std::vector<ObserverToken> observers_;
    QList<QMetaObject::Connection> changeActions_;
};
