#pragma once

#include "browser/screen/BrowserServices.h"
#include "audition/FileNode.h"
#include "browser/screen/LightweightNode.h"
#include "library/annotations/MetadataInheritance.h"
#include "platform/NotificationCenter.h"
#include "browser/screen/ScrollIndicator.h"
#include "browser/screen/SearchPipeline.h"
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

// The state of the browser screen, shared by the screen (collections, library changes) and the
// tree (rows, selection, reveal), and the handlers that keep it in step with the settings, the
// library, the search (SearchPipeline) and the user's edits. Window-free; main thread.
class BrowserState : public QObject {
    Q_OBJECT
public:
    explicit BrowserState(BrowserServices services, QObject *parent = nullptr);
    ~BrowserState() override;

    void setTreeHooks(BrowserTreeHooks hooks) { tree_ = std::move(hooks); }
    const BrowserServices &services() const { return services_; }
    SearchPipeline &pipeline() { return pipeline_; }
    const SearchPipeline &pipeline() const { return pipeline_; }

    // ---- State shared with the tree ------------------------------------------------------
    QList<LightweightNode> rootNodes;
    QSet<QString> lastMissingPaths;
    QHash<QUuid, QList<LightweightNode>> nodeChildren;
    QSet<QUuid> loadingNodes;
    QSet<QUuid> expandedFolders;
    QHash<QUuid, GroupCacheData> groupCache;
    int currentGroupIndex = 0;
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
    QList<LightweightNode> searchResults;
    std::optional<FileNode> selectedFile;
    std::optional<QUuid> scrollTarget;
    bool showSearch = false;
    bool isSearchFieldFocused = false;
    std::optional<double> targetScrollOffset;
    double currentScrollPosition = 0;
    bool useFullRenderingForReveal = false;

    // ---- The search: text and filters live in the pipeline -------------------------------------
    const QString &searchText() const { return pipeline_.searchText(); }
    void setSearchText(const QString &text) { pipeline_.setSearchText(text); }
    const SearchFilters &searchFilters() const { return pipeline_.searchFilters(); }
    void setSearchFilters(const SearchFilters &filters) { pipeline_.setSearchFilters(filters); }
    bool isSearchActive() const { return pipeline_.isSearchActive(); }
    bool isSearching() const { return pipeline_.isSearching(); }

    // The scroll position models of the sections, one per section id, made when first asked.
    ScrollIndicatorStore &scrollIndicators() { return scrollIndicators_; }
    // The frame of the chord bank's key button, where the chord key picker opens.
    const std::optional<QRect> &chordKeyFrame() const { return chordKeyFrame_; }

    // ---- Life cycle and notifications --------------------------------------------------------
    bool isShown() const { return shown_; }
    void handleAppear();
    void captureMissingPaths();
    void handleDisappear();
    void storeChordKeyFrame(std::optional<QRect> frame) { chordKeyFrame_ = frame; }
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
    bool isShownInResults(const LightweightNode &node) const;
    // The rows the exclusion rule keeps, in their order.
    QList<LightweightNode> keepShownRows(const QList<LightweightNode> &rows) const;

    // ---- Search results ----------------------------------------------------------------------
    // The shown rows anew from the selected collection's held results.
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
    void setSearchResults(QList<LightweightNode> rows);
    std::optional<LightweightNode> findRowForSelection(const QUuid &id) const;
    FileNode fileNodeFor(const LightweightNode &row) const;
    void connectChangeActions();
    void loadChildren(const QUuid &id, bool expand);
    void sortNodesForDisplay(QList<LightweightNode> &nodes) const;
    bool isAutoSkipped(const LightweightNode &node) const;

    BrowserServices services_;
    BrowserTreeHooks tree_;
    SearchPipeline pipeline_;
    ScrollIndicatorStore scrollIndicators_;
    std::optional<QRect> chordKeyFrame_;
    bool shown_ = false;
    bool lastHideMode_ = false;
    bool lastShowOnlyHidden_ = false;
    std::vector<ObserverToken> observers_;
    QList<QMetaObject::Connection> changeActions_;
};
