#pragma once

#include "browser/screen/LightweightNode.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

// What is drawn under a folder when its loaded children are not drawn as they are: a skipped
// folder gives way to its own contents, and (with the nested-skip setting on) a lone subfolder
// holding only folders gives way to its subfolders. Pure list operations over the loaded
// children; they never touch the disk and keep no state.

using NodeSorter = std::function<void(QList<LightweightNode> &)>;

// The tables the operations read. Path sets hold exact paths; where an ancestor counts, the
// operation says so.
struct FlatteningContext {
    const QHash<QUuid, QList<LightweightNode>> &nodeChildren; // loaded children by folder id
    const QSet<QString> &skippedPaths;
    const QSet<QString> &hiddenPaths;
    const QSet<QString> &missingPaths; // a path counts as missing when it or an ancestor is here
    const QSet<QString> &exemptPaths;  // folders exempt from the nested-subfolder merge
    NodeSorter sortForDisplay;         // re-sorts a list that took in a skipped folder's contents
};

// Rows to draw, and the folders whose children were needed but are not loaded (in the order met).
struct ShownNodes {
    QList<LightweightNode> nodes;
    QList<QUuid> pendingIds;
};

// The folder's path with "/" appended unless it already ends in "/".
QString folderPrefix(const QString &path);

// The nodes whose path is not hidden (exact), or is missing (path or ancestor), in order.
QList<LightweightNode> nodesExcludingHiddenUnlessMissing(const QList<LightweightNode> &nodes,
                                                         const QSet<QString> &hiddenPaths,
                                                         const QSet<QString> &missingPaths);

namespace TreeFlattening {

// The children with every skipped folder (exact path) replaced by its loaded contents (hidden
// ones left out unless missing), to any depth; re-sorted when anything was replaced. A skipped
// folder that is not loaded stays and is pending; one loaded empty stays.
ShownNodes visibleChildren(const QList<LightweightNode> &children, const FlatteningContext &context);

// While the list is one folder that is neither exempt nor skipped and whose visible children are
// all folders (at least one), that folder gives way to them, level after level. A lone folder
// whose children are not loaded stops the walk and is pending.
ShownNodes singleFolderChain(const QList<LightweightNode> &shown, const FlatteningContext &context);

// The folder among the (unfiltered) children that singleFolderChain would merge away first.
std::optional<LightweightNode> singleVisibleSubfolder(const QList<LightweightNode> &children,
                                                      const FlatteningContext &context);

} // namespace TreeFlattening
