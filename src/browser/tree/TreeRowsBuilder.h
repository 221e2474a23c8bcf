#pragma once

#include "browser/screen/LightweightNode.h"
#include "browser/screen/TreeFlattening.h"
#include "browser/screen/TreeState.h"
#include "browser/tree/TreeRow.h"
#include "upkeep/MarkedFolders.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

class BrowserState;

// Everything the rows of one collection are built from. Plain values (the Qt containers share
// their data, so filling one copies nothing entry by entry); live() and cached() fill it from the
// browser state, tests fill it by hand.
struct TreeRowsInput {
    QList<LightweightNode> rootNodes;
    QHash<QUuid, QList<LightweightNode>> nodeChildren;
    QSet<QUuid> loadingNodes;
    QSet<QUuid> expandedFolders;
    std::optional<QUuid> selectedNodeId;
    QSet<QUuid> selectedNodeIds;
    std::optional<QString> selectedNodePath; // drawn as selected; also a file not in the tree
    std::optional<QUuid> scrollTarget;
    std::optional<QUuid> draggingRootId;

    QSet<QString> missingPaths;
    QSet<QString> hiddenPaths;
    QSet<QString> skippedPaths;
    QSet<QString> nestedSkipExemptPaths;
    // The folders holding a hidden or skipped path, kept with those two sets; when absent, a
    // build that needs them finds them from the sets.
    std::optional<MarkedFolders> markedFolders;
    bool isHideMode = false;
    bool isShowOnlyHidden = false;
    bool skipNestedSubfolders = false;
    bool isIndexInitializing = false;

    bool useFullRendering = false; // a reveal draws every root plainly: no root can be reordered
    bool isInert = false;          // a collection that is not shown: its rows do nothing

    NodeSorter sortForDisplay;                           // none: lists keep their order
    std::function<bool(const QString &)> isOnUnmountedVolume; // none: every drive counts as mounted

    // The shown collection, from the browser state and its shared models.
    static TreeRowsInput live(const BrowserState &state);
    // A collection that waits in the cache while another is shown: its own tree, expansion and
    // selection, the live hidden, skipped and exempt paths, nothing missing or loading, both
    // modes off.
    static TreeRowsInput cached(const GroupCacheData &cache, const BrowserState &state);
};

// The drawn lines of one collection, in display order.
struct TreeRows {
    // A folder whose children the drawn tree needs but are not loaded, and the index of the row
    // at which that need comes into view (rows.size() when it lies after the last row). Ask for
    // the load once the row at that index is shown.
    struct PendingLoad {
        QUuid folderId;
        int rowIndex = 0;
        bool operator==(const PendingLoad &) const = default;
    };

    std::vector<TreeRow> rows;
    std::vector<PendingLoad> pendingLoads;
    // Position, among the drawn roots, of the root being dragged to reorder; none when no drawn
    // root is dragged.
    std::optional<int> draggingRootIndex;

    // The folders of pendingLoads, each once, in order.
    QList<QUuid> pendingFolderIds() const;
};

// Turns the state of one collection into its flat list of rows: the drawn roots of the current
// visibility mode (or the placeholder that stands in their place), each followed by its expanded
// subtree, depth first, with skipped folders and lone nested subfolders giving way to their
// contents. Window-free; main thread; touches no disk.
class TreeRowsBuilder {
public:
    static TreeRows build(const TreeRowsInput &input);

    // The roots that are drawn, in order: show-only-hidden mode keeps the roots that are hidden
    // or skipped themselves or hold a marked path below them; hide mode keeps all; otherwise
    // hidden roots go unless they are missing.
    static QList<LightweightNode> displayedNodes(const TreeRowsInput &input);

    // The path drawn as selected: the phantom selection's when there is one, else the selected
    // row's; none when neither resolves.
    static std::optional<QString> selectedNodePath(const BrowserState &state);
    // Position of the root with that id in the collection's roots.
    static std::optional<int> rootIndex(const QList<LightweightNode> &rootNodes, const QUuid &id);
};
