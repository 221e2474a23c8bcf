#pragma once

#include "audition/FileNode.h"
#include "browser/screen/LightweightNode.h"
#include "browser/screen/SearchResultRows.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

// One collection's tree and result state while another collection is shown.
struct GroupCacheData {
    QList<LightweightNode> rootNodes;
    QHash<QUuid, QList<LightweightNode>> nodeChildren;
    QSet<QUuid> expandedFolders;
    std::optional<QUuid> selectedNodeId;
    QSet<QUuid> selectedNodeIds;
    SearchResultRows searchResults;
};

// The rows and the selection of the shown collection: the roots, the loaded children of each
// folder, the open and loading folders, the shown result rows, the focused row and the
// multi-selection with its order, the previewed file, the row to scroll to, a file kept drawn
// as selected after a search was left, and a root row being dragged. It keeps the selection's
// invariants: an id enters selectionOrder once, when it enters selectedNodeIds, and leaves both
// together. Window-free; main thread.
class TreeState {
public:
    // ---- Rows ----------------------------------------------------------------------------------
    const QList<LightweightNode> &rootNodes() const { return rootNodes_; }
    void setRootNodes(QList<LightweightNode> roots) { rootNodes_ = std::move(roots); }
    // A folder without an entry is not loaded; an entry may be empty.
    const QHash<QUuid, QList<LightweightNode>> &nodeChildren() const { return nodeChildren_; }
    void setNodeChildren(QHash<QUuid, QList<LightweightNode>> children) { nodeChildren_ = std::move(children); }
    void setChildren(const QUuid &folderId, QList<LightweightNode> children) { nodeChildren_.insert(folderId, std::move(children)); }
    void removeChildren(const QUuid &folderId) { nodeChildren_.remove(folderId); }
    // Leaves out the rows of these paths from every loaded list, and forgets the loaded lists and
    // the expansion of the folders among those rows and of every loaded folder below them: a
    // folder that comes back at the same place (the same id) is closed and listed afresh.
    void removeChildPaths(const QSet<QString> &paths) { removeChildPaths(nodeChildren_, expandedFolders_, paths); }
    // The same on a collection's lists and expansion kept aside.
    static void removeChildPaths(QHash<QUuid, QList<LightweightNode>> &nodeChildren, QSet<QUuid> &expandedFolders,
                                 const QSet<QString> &paths);
    // Runs sort on every loaded list.
    template <typename Sort> void sortChildren(Sort &&sort)
    {
        for (QList<LightweightNode> &children : nodeChildren_)
            sort(children);
    }
    const QSet<QUuid> &expandedFolders() const { return expandedFolders_; }
    void setExpandedFolders(QSet<QUuid> ids) { expandedFolders_ = std::move(ids); }
    void setExpanded(const QUuid &folderId, bool expanded);
    const QSet<QUuid> &loadingNodes() const { return loadingNodes_; }
    void setLoading(const QUuid &folderId, bool loading);
    // The result rows the list shows, compact: a row is made when it is asked for.
    const SearchResultRows &searchResults() const { return searchResults_; }
    void setSearchResults(SearchResultRows rows);
    // The result row at a place, made now; its place is remembered by its id.
    LightweightNode resultAt(qsizetype place) const;
    // The place among the result rows of the row with that id; -1 when none. A row made through
    // resultAt (drawn, clicked) is found at once; any other id makes the first such call learn
    // every row's id (no row is made), and later calls look it up.
    qsizetype resultPlace(const QUuid &id) const;

    // ---- Selection -------------------------------------------------------------------------------
    const std::optional<QUuid> &selectedNodeId() const { return selectedNodeId_; }
    void setSelectedNodeId(std::optional<QUuid> id) { selectedNodeId_ = id; }
    const QSet<QUuid> &selectedNodeIds() const { return selectedNodeIds_; }
    const QList<QUuid> &selectionOrder() const { return selectionOrder_; }
    void addToSelection(const QUuid &id);
    void deselectNode(const QUuid &id);
    // A Ctrl click: a row of the multi-selection leaves it (and stops being the focus), any
    // other row joins it. True when the row joined.
    bool toggleSelected(const QUuid &id);
    // Empties the multi-selection and its order; the focused row stays.
    void clearSelection();
    // No focused row and an empty multi-selection.
    void deselectAll();
    // A stored collection's focus and multi-selection; the order is the set's own.
    void restoreSelection(const std::optional<QUuid> &focused, const QSet<QUuid> &ids);
    const std::optional<FileNode> &selectedFile() const { return selectedFile_; }
    void setSelectedFile(std::optional<FileNode> file) { selectedFile_ = std::move(file); }
    const std::optional<QUuid> &scrollTarget() const { return scrollTarget_; }
    void setScrollTarget(std::optional<QUuid> id) { scrollTarget_ = id; }
    const std::optional<QUrl> &phantomSelectionURL() const { return phantomSelectionURL_; }
    const std::optional<QString> &phantomSelectionName() const { return phantomSelectionName_; }
    void setPhantomSelection(const QUrl &url, std::optional<QString> name);
    void clearPhantomSelection();

    // ---- A root row being dragged ----------------------------------------------------------------
    const std::optional<QUuid> &draggingRootId() const { return draggingRootId_; }
    void setDraggingRootId(std::optional<QUuid> id) { draggingRootId_ = id; }
    const std::optional<int> &rootDragTargetIndex() const { return rootDragTargetIndex_; }
    void setRootDragTargetIndex(std::optional<int> index) { rootDragTargetIndex_ = index; }
    double rootDragOffsetY() const { return rootDragOffsetY_; }
    void setRootDragOffsetY(double offset) { rootDragOffsetY_ = offset; }
    // The vertical mid-point of each drawn root row, in the list's coordinates.
    const QHash<QUuid, double> &rootNodeMidYs() const { return rootNodeMidYs_; }
    void setRootNodeMidYs(QHash<QUuid, double> midYs) { rootNodeMidYs_ = std::move(midYs); }

    bool useFullRenderingForReveal() const { return useFullRenderingForReveal_; }
    void setUseFullRenderingForReveal(bool on) { useFullRenderingForReveal_ = on; }

    // Forgets every row and the whole selection (a workspace load).
    void reset();

    // ---- Lookups -------------------------------------------------------------------------------
    // The first row with the id among the roots, then the loaded lists, then the results.
    std::optional<LightweightNode> findNode(const QUuid &id) const;
    // The first row with the id among the roots, then the loaded lists; the results are not
    // searched.
    std::optional<LightweightNode> findTreeNode(const QUuid &id) const
    {
        return firstTreeNode([&](const LightweightNode &node) { return node.id == id; });
    }
    // The first row with exactly that path among the roots and the loaded lists.
    std::optional<LightweightNode> findNode(const QString &path) const;
    std::optional<LightweightNode> nodeForID(const QUuid &id) const { return findNode(id); }
    // The tree row (a root or a loaded child) of the file URL's path.
    std::optional<QUuid> matchSelectionByPath(const QUrl &url) const;

    // The file a row hands to the player (no path for a row without one).
    static FileNode fileNodeFor(const LightweightNode &node);
    // The focus moves to the result row of the focused file, which is previewed and scrolled to.
    void keepSelectionInResults();
    // The focused result row moves to its tree row, or, when the tree has none, stays drawn as
    // the phantom selection; either way it stays previewed.
    void keepSelectionAfterSearchCleared();

    // ---- Walks over the open tree for skipped folders -----------------------------------------------
    struct FolderLoad {
        QUuid id;
        bool expand = false;
        friend bool operator==(const FolderLoad &, const FolderLoad &) = default;
    };
    // The skipped folders below the roots whose children are not loaded yet, looking into
    // loaded skipped or open folders.
    QList<QUuid> unloadedSkippedFolders(const QSet<QString> &skipped) const;
    // Opens the skipped folders, and each level's single folder that nesting merges away
    // (mergedFolder, below the roots), in every loaded skipped or open folder; returns the
    // forced folders that still need their children, which open when loaded.
    template <typename MergedFolder>
    QList<FolderLoad> expandSkippedFolders(const QSet<QString> &skipped, MergedFolder &&mergedFolder)
    {
        QList<FolderLoad> loads;
        expandSkipped(rootNodes_, true, skipped, mergedFolder, loads);
        return loads;
    }
    // Drops the loaded children of skipped folders at or inside the paths, so they list again.
    void dropSkippedChildrenInPaths(const QSet<QString> &skipped, const QSet<QString> &paths);

private:
    // The first row that matches among the roots, then the loaded lists.
    template <typename Match> std::optional<LightweightNode> firstTreeNode(Match &&match) const
    {
        for (const LightweightNode &node : rootNodes_) {
            if (match(node))
                return node;
        }
        for (const QList<LightweightNode> &list : nodeChildren_) {
            for (const LightweightNode &node : list) {
                if (match(node))
                    return node;
            }
        }
        return std::nullopt;
    }
    template <typename MergedFolder>
    void expandSkipped(const QList<LightweightNode> &nodes, bool isRootLevel, const QSet<QString> &skipped,
                       MergedFolder &mergedFolder, QList<FolderLoad> &loads)
    {
        std::optional<QUuid> candidate;
        if (!isRootLevel) {
            if (const std::optional<LightweightNode> only = mergedFolder(nodes))
                candidate = only->id;
        }
        for (const LightweightNode &node : nodes) {
            if (!node.isDirectory)
                continue;
            const bool forced = skipped.contains(node.path) || candidate == node.id;
            const bool loaded = nodeChildren_.contains(node.id);
            if (forced && !loaded) {
                loads.append({node.id, true});
                continue;
            }
            if (forced)
                expandedFolders_.insert(node.id);
            if (loaded && (forced || expandedFolders_.contains(node.id)))
                expandSkipped(QList<LightweightNode>(nodeChildren_.value(node.id)), false, skipped, mergedFolder, loads);
        }
    }
    void collectUnloadedSkipped(const QList<LightweightNode> &nodes, const QSet<QString> &skipped, QList<QUuid> &ids) const;
    void dropSkippedChildren(const QList<LightweightNode> &nodes, const QSet<QString> &skipped, const QSet<QString> &paths);

    QList<LightweightNode> rootNodes_;
    QHash<QUuid, QList<LightweightNode>> nodeChildren_;
    QSet<QUuid> expandedFolders_;
    QSet<QUuid> loadingNodes_;
    SearchResultRows searchResults_;
    // The place of each result row's id (the first row of an id), learnt when first asked.
    mutable std::optional<QHash<QUuid, qsizetype>> resultPlaces_;
    // The places of the result rows made so far (the rows of one search hold each path once).
    mutable QHash<QUuid, qsizetype> madeResultPlaces_;
    std::optional<QUuid> selectedNodeId_;
    QSet<QUuid> selectedNodeIds_;
    QList<QUuid> selectionOrder_;
    std::optional<FileNode> selectedFile_;
    std::optional<QUuid> scrollTarget_;
    std::optional<QUrl> phantomSelectionURL_;
    std::optional<QString> phantomSelectionName_;
    std::optional<QUuid> draggingRootId_;
    std::optional<int> rootDragTargetIndex_;
    double rootDragOffsetY_ = 0;
    QHash<QUuid, double> rootNodeMidYs_;
    bool useFullRenderingForReveal_ = false;
};
