#pragma once

#include "browser/screen/BrowserServices.h"
#include "browser/screen/CollectionRoots.h"
#include "browser/screen/LightweightNode.h"
#include "browser/screen/ScrollIndicator.h"
#include "browser/screen/SearchPipeline.h"
#include "browser/screen/RowVisibility.h"
#include "browser/screen/TreeState.h"
#include "library/metadata/SearchFilters.h"
#include "platform/NotificationCenter.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QRect>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

// The state of the browser screen: the shown collection's rows and selection (TreeState), the
// state each collection keeps while another is shown, and the handlers that keep them in step
// with the settings, the library, the search (SearchPipeline) and the user's edits. The tree
// calls it directly; it asks the tree to list folders through childrenRequested.
// Window-free; main thread.
class BrowserState : public QObject {
    Q_OBJECT
public:
    explicit BrowserState(BrowserServices services, QObject *parent = nullptr);
    ~BrowserState() override;

    const BrowserServices &services() const { return services_; }
    SearchPipeline &pipeline() { return pipeline_; }
    const SearchPipeline &pipeline() const { return pipeline_; }
    TreeState &tree() { return tree_; }
    const TreeState &tree() const { return tree_; }

    // ---- Screen state ----------------------------------------------------------------------------
    int currentGroupIndex() const { return currentGroupIndex_; }
    // The state of each collection that is not shown, by collection id.
    const QHash<QUuid, GroupCacheData> &groupCache() const { return groupCache_; }
    const QSet<QString> &lastMissingPaths() const { return lastMissingPaths_; }
    bool showSearch() const { return showSearch_; }
    bool isSearchFieldFocused() const { return isSearchFieldFocused_; }
    // The field reports its focus; nothing else follows from it here.
    void setSearchFieldFocused(bool focused) { isSearchFieldFocused_ = focused; }
    bool isRevealingInBrowser() const { return isRevealingInBrowser_; }
    const std::optional<QUrl> &revealTargetURL() const { return revealTargetURL_; }
    // Raised by each beginReveal: the walk of an earlier reveal knows it was overtaken.
    quint64 revealRun() const { return revealRun_; }
    const std::optional<double> &targetScrollOffset() const { return targetScrollOffset_; }
    void setTargetScrollOffset(std::optional<double> offset) { targetScrollOffset_ = offset; }
    double currentScrollPosition() const { return currentScrollPosition_; }
    void setCurrentScrollPosition(double offset) { currentScrollPosition_ = offset; }
    // Sets the shown result rows and says so.
    void setSearchResults(SearchResultRows rows);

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
    void saveGroupState() { saveGroupState(currentGroupIndex_); }
    void loadGroup(int index);
    // The state the collection comes back with when it is shown again.
    void storeGroupState(const QUuid &collectionId, GroupCacheData snapshot);
    void revealTargetInTree();
    // A reveal leaves the search and shows the file in its collection's tree; it holds the
    // keyboard until endReveal.
    void beginReveal(const QUrl &url);
    void endReveal();
    // The walk reached its target: the reveal goes on (scrolling) without a path to walk to.
    void clearRevealTarget() { revealTargetURL_.reset(); }
    bool otherGroupHasSelection(const QUuid &collectionId, const GroupCacheData &snapshot) const;
    // Clears the focus and multi-selection stored for every other collection.
    void clearSelectionInOtherGroups();
    void toggleFilterPanel();
    void closeFilterPanel();
    void toggleChordKeyPicker();

    // ---- Library and settings changes ------------------------------------------------------
    // The index's change report; acted on while the screen is shown.
    void handleLibraryChanged(const QStringList &removed, const QStringList &added, bool reindexed);
    // Files left the library (removed) or came into it (added) since the last change;
    // reindexed: a sync rebuilt the index.
    void applyLibraryChange(const QStringList &paths, bool reindexed, const QStringList &addedPaths);
    void handleCollectionsChange();
    QList<LightweightNode> rebuildRootNodes();
    void resortForSettings();
    // What a metadata edit changed.
    enum class EditedMetadata { tempoOrKey, tags };
    // After an edit pop-up saved or cleared: the lists are sorted again when a tempo or key
    // changed (tags do not order them), and an active search runs in full on its worker rather
    // than re-deriving its held rows, so its filters see the stored values.
    void finishMetadataEdit(EditedMetadata edited);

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
    // What the hide, skip and missing marks keep out of view.
    const RowVisibility &visibility() const { return visibility_; }

    // ---- Search results ----------------------------------------------------------------------
    // The shown rows anew from the selected collection's held results.
    void refreshSearchResults();
    void toggleSearch();

    // ---- Lookups and selection (the tree state's) ----------------------------------------------
    std::optional<LightweightNode> findNode(const QUuid &id) const { return tree_.findNode(id); }
    std::optional<LightweightNode> findNode(const QString &path) const { return tree_.findNode(path); }
    std::optional<LightweightNode> nodeForID(const QUuid &id) const { return tree_.nodeForID(id); }
    void clearSelection() { tree_.clearSelection(); }
    void addToSelection(const QUuid &id) { tree_.addToSelection(id); }
    void deselectNode(const QUuid &id) { tree_.deselectNode(id); }

signals:
    // Something the views draw from changed; they read the state again.
    void changed();
    void searchResultsChanged();
    // The folder's children are wanted (listed again when loaded); with expand it opens after.
    void childrenRequested(const QUuid &folderId, bool expand);
    // A reveal goes on in the tree: the folders down to the file open and the file is selected.
    void revealInTreeRequested(const QUrl &url);

private:
    void connectChangeActions();
    void setCurrentGroupIndex(int index);
    void sortNodesForDisplay(QList<LightweightNode> &nodes) const;
    SearchResultRows sortedForDisplay(const SearchResultRows &rows) const;

    BrowserServices services_;
    SearchPipeline pipeline_;
    TreeState tree_;
    RowVisibility visibility_{services_, tree_};
    ScrollIndicatorStore scrollIndicators_;
    std::optional<QRect> chordKeyFrame_;
    QHash<QUuid, GroupCacheData> groupCache_;
    int currentGroupIndex_ = 0;
    std::optional<QUuid> currentGroupId_; // the collection at currentGroupIndex_ when it was shown
    QSet<QString> lastMissingPaths_;
    CollectionRoots roots_;
    bool isRevealingInBrowser_ = false;
    std::optional<QUrl> revealTargetURL_;
    quint64 revealRun_ = 0;
    bool showSearch_ = false;
    bool isSearchFieldFocused_ = false;
    std::optional<double> targetScrollOffset_;
    double currentScrollPosition_ = 0;
    bool shown_ = false;
    bool lastHideMode_ = false;
    bool lastShowOnlyHidden_ = false;
    std::vector<ObserverToken> observers_;
    QList<QMetaObject::Connection> changeActions_;
};
