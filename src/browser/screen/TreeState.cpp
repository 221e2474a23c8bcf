/*
 * Keeps the tree rows, the search results and the selection consistent as each changes. Lookups by
 * id try the tree first and then the results, whose places are learnt lazily and are valid only
 * for the current rows. The two keepSelection methods carry the focus across a search:
 * keepSelectionInResults needs the new rows already set, while keepSelectionAfterSearchCleared
 * must run before the old rows are dropped, because it finds the focus among them. Both move the
 * focus by file path.
 */
#include "browser/screen/TreeState.h"

#include "library/annotations/ResultFiltering.h"
#include "library/index/StableFileID.h"

#include "platform/Logging.h"

#include <algorithm>
#include <vector>

// Works in two passes: first the rows are filtered out and the removed folders collected, then an
// explicit stack forgets those folders and what was loaded below them. Removing /a also closes a
// loaded /a/b, though only /a is in the paths. Folders are found through the loaded lists, so a
// path that appears in none of them has no effect.
void TreeState::removeChildPaths(QHash<QUuid, QList<LightweightNode>> &nodeChildren, QSet<QUuid> &expandedFolders,
                                 const QSet<QString> &paths)
{
    std::vector<QUuid> goneFolders;
    for (QList<LightweightNode> &children : nodeChildren) {
        bool holdsRemoved = false;
        // Reading through as_const keeps the shared list from detaching; only a list that holds a
        // removed row is rewritten.
        for (const LightweightNode &node : std::as_const(children)) {
            if (!paths.contains(node.path))
                continue;
            holdsRemoved = true;
            if (node.isDirectory)
                goneFolders.push_back(node.id);
        }
        if (holdsRemoved)
            children = nodesExcludingPaths(children, paths);
    }
    while (!goneFolders.empty()) {
        const QUuid id = goneFolders.back();
        goneFolders.pop_back();
        // Done before the lookup, so a folder that is marked open but has no loaded list is closed
        // too.
        expandedFolders.remove(id);
        const auto list = nodeChildren.constFind(id);
        if (list == nodeChildren.cend())
            continue;
        for (const LightweightNode &node : *list) {
            if (node.isDirectory)
                goneFolders.push_back(node.id);
        }
        // Erased only after its subfolders are on the stack, since this list is the only way to
        // reach them from here.
        nodeChildren.erase(list);
    }
}

void TreeState::setSearchResults(SearchResultRows rows)
{
    searchResults_ = std::move(rows);
    // Both tables hold positions in the previous rows and would point at wrong ones if they
    // outlived them.
    resultPlaces_.reset();
    madeResultPlaces_.clear();
}

LightweightNode TreeState::resultAt(qsizetype place) const
{
    // The place must be within the rows. Once the full table exists it already covers this id, so
    // nothing more is recorded.
    LightweightNode row = searchResults_.at(place);
    if (!resultPlaces_)
        madeResultPlaces_.insert(row.id, place);
    return row;
}

qsizetype TreeState::resultPlace(const QUuid &id) const
{
    if (searchResults_.isEmpty())
        return -1;
    if (!resultPlaces_) {
        if (const auto made = madeResultPlaces_.constFind(id); made != madeResultPlaces_.cend())
            return *made;
        QHash<QUuid, qsizetype> places;
        places.reserve(searchResults_.size());
        // Walked from the end so that the first row of an id is the one kept.
        for (qsizetype i = searchResults_.size() - 1; i >= 0; --i)
            places.insert(searchResults_.idAt(i), i);
        resultPlaces_ = std::move(places);
    }
    return resultPlaces_->value(id, -1);
}

void TreeState::setExpanded(const QUuid &folderId, bool expanded)
{
    if (expanded)
        expandedFolders_.insert(folderId);
    else
        expandedFolders_.remove(folderId);
}

void TreeState::setLoading(const QUuid &folderId, bool loading)
{
    if (loading)
        loadingNodes_.insert(folderId);
    else
        loadingNodes_.remove(folderId);
}

// The set guards the list against duplicates; adding an id again keeps its first position in the
// order.
void TreeState::addToSelection(const QUuid &id)
{
    if (selectedNodeIds_.contains(id))
        return;
    selectedNodeIds_.insert(id);
    selectionOrder_.append(id);
}

void TreeState::deselectNode(const QUuid &id)
{
    selectedNodeIds_.remove(id);
    selectionOrder_.removeAll(id);
}

// Joining does not move the focus, and removing a row clears the focus only when it was on that
// row.
bool TreeState::toggleSelected(const QUuid &id)
{
    if (!selectedNodeIds_.contains(id)) {
        addToSelection(id);
        return true;
    }
    deselectNode(id);
    if (selectedNodeId_ == id)
        selectedNodeId_.reset();
    return false;
}

void TreeState::clearSelection()
{
    selectedNodeIds_.clear();
    selectionOrder_.clear();
}

void TreeState::deselectAll()
{
    selectedNodeId_.reset();
    clearSelection();
}

// Replaces the focus and the multi-selection as given, without checking that the focused id is
// among the ids. The previewed file, scroll target and phantom selection are left alone.
void TreeState::restoreSelection(const std::optional<QUuid> &focused, const QSet<QUuid> &ids)
{
    selectedNodeId_ = focused;
    selectedNodeIds_ = ids;
    selectionOrder_ = QList<QUuid>(ids.cbegin(), ids.cend());
}

void TreeState::setPhantomSelection(const QUrl &url, std::optional<QString> name)
{
    phantomSelectionURL_ = url;
    phantomSelectionName_ = std::move(name);
}

void TreeState::clearPhantomSelection()
{
    phantomSelectionURL_.reset();
    phantomSelectionName_.reset();
}

void TreeState::reset()
{
    nodeChildren_.clear();
    expandedFolders_.clear();
    loadingNodes_.clear();
    deselectAll();
    selectedFile_.reset();
    clearPhantomSelection();
    // Goes through the setter so that the remembered places are dropped with the rows.
    setSearchResults(SearchResultRows{});
}

std::optional<LightweightNode> TreeState::findNode(const QUuid &id) const
{
    // Trying the tree first also spares building the table of result ids when the row is found
    // there.
    if (std::optional<LightweightNode> node = findTreeNode(id))
        return node;
    const qsizetype place = resultPlace(id);
    return place < 0 ? std::nullopt : std::optional<LightweightNode>(searchResults_.at(place));
}

std::optional<LightweightNode> TreeState::findNode(const QString &path) const
{
    return firstTreeNode([&](const LightweightNode &node) { return node.path == path; });
}

std::optional<QUuid> TreeState::matchSelectionByPath(const QUrl &url) const
{
    const QString path = url.toLocalFile();
    const std::optional<LightweightNode> node =
        firstTreeNode([&](const LightweightNode &candidate) { return candidate.hasURL && candidate.path == path; });
    return node ? std::optional<QUuid>(node->id) : std::nullopt;
}

QList<QUuid> TreeState::unloadedSkippedFolders(const QSet<QString> &skipped) const
{
    QList<QUuid> ids;
    collectUnloadedSkipped(rootNodes_, skipped, ids);
    return ids;
}

// Descends into a skipped folder even when it is closed, but into other folders only when they are
// open. For a skipped S that is loaded and holds an unloaded skipped T, only T is reported.
void TreeState::collectUnloadedSkipped(const QList<LightweightNode> &nodes, const QSet<QString> &skipped,
                                       QList<QUuid> &ids) const
{
    for (const LightweightNode &node : nodes) {
        if (!node.isDirectory)
            continue;
        const bool isSkipped = skipped.contains(node.path);
        const auto children = nodeChildren_.constFind(node.id);
        if (isSkipped && children == nodeChildren_.cend()) {
            ids.append(node.id);
            continue;
        }
        if (children != nodeChildren_.cend() && (isSkipped || expandedFolders_.contains(node.id)))
            collectUnloadedSkipped(*children, skipped, ids);
    }
}

void TreeState::dropSkippedChildrenInPaths(const QSet<QString> &skipped, const QSet<QString> &paths)
{
    dropSkippedChildren(QList<LightweightNode>(rootNodes_), skipped, paths);
}

// Walks every loaded folder, open or not. With paths {/a} and /a/b skipped, the list of /a/b is
// dropped while that of /a stays, unless /a is skipped as well.
void TreeState::dropSkippedChildren(const QList<LightweightNode> &nodes, const QSet<QString> &skipped,
                                    const QSet<QString> &paths)
{
    for (const LightweightNode &node : nodes) {
        if (!node.isDirectory)
            continue;
        const auto children = nodeChildren_.constFind(node.id);
        if (children == nodeChildren_.cend())
            continue;
        const bool affected = paths.contains(node.path) || ResultFiltering::isPathInside(paths, node.path);
        if (skipped.contains(node.path) && affected) {
            nodeChildren_.remove(node.id);
            continue;
        }
        // The copy keeps the list alive: the recursion removes entries from nodeChildren_, which
        // can invalidate the iterator and what it refers to.
        dropSkippedChildren(QList<LightweightNode>(*children), skipped, paths);
    }
}

// Each call creates a new id, so two results for the same row differ in id and are matched by path
// instead.
FileNode TreeState::fileNodeFor(const LightweightNode &node)
{
    return FileNode{QUuid::createUuid(), node.name, std::nullopt,
                    node.hasURL ? std::optional<QString>(node.path) : std::nullopt};
}

void TreeState::keepSelectionInResults()
{
    if (searchResults_.isEmpty() || !selectedNodeId_)
        return;
    // A reference into selectedNodeId_, so it must not be read once the focus is reassigned below.
    const QUuid &id = *selectedNodeId_;
    std::optional<QString> path;
    // A result row focused before this search is the previewed file when the file's path gives
    // the row's id: the new rows are then searched by that path, without learning their ids.
    const bool focusedResult = selectedFile_ && selectedFile_->path && stableFileID(*selectedFile_->path) == id
        && !findTreeNode(id);
    if (focusedResult) {
        path = *selectedFile_->path;
    } else {
        // The focus may be a tree row or a result row here; one without a URL has no path to
        // search by, and the selection stays as it is.
        const std::optional<LightweightNode> node = findNode(id);
        if (!node || !node->hasURL)
            return;
        path = node->path;
    }
    // The paths are compared without making rows; only the row found is made.
    std::optional<LightweightNode> found;
    for (qsizetype i = 0; i < searchResults_.size() && !found; ++i) {
        if (searchResults_.pathAt(i) != *path)
            continue;
        if (LightweightNode candidate = searchResults_.at(i); candidate.hasURL)
            found = std::move(candidate);
    }
    if (!found) {
        // A focused result row that the new search left out is not an error.
        if (!focusedResult)
            qCWarning(lcBrowser).noquote() << QStringLiteral("❌ Browser selection not found in search results");
        // The focus, multi-selection and preview all stay unchanged when no row matches.
        return;
    }
    const LightweightNode &row = *found;
    selectedNodeId_ = row.id;
    // Only the multi-selection is emptied; the focus just set survives.
    clearSelection();
    selectedFile_ = fileNodeFor(row);
    scrollTarget_ = row.id;
}

void TreeState::keepSelectionAfterSearchCleared()
{
    if (!selectedNodeId_)
        return;
    const qsizetype place = resultPlace(*selectedNodeId_);
    // The focus is not on a result row, so there is nothing to carry over.
    if (place < 0)
        return;
    const LightweightNode selected = searchResults_.at(place);
    if (!selected.hasURL)
        return;
    // The optional is dereferenced without a check, relying on the hasURL test above.
    const QUrl url = *selected.url();
    if (const std::optional<QUuid> match = matchSelectionByPath(url)) {
        clearPhantomSelection();
        selectedNodeId_ = *match;
        clearSelection();
        selectedFile_ = fileNodeFor(selected);
        scrollTarget_ = *match;
        return;
    }
    // The tree has no row for this file, so its URL and name are kept in place of an id. The focus
    // is cleared because its id belongs to a result row, and the scroll target is left as it was.
    setPhantomSelection(url, selected.name);
    selectedNodeId_.reset();
    clearSelection();
    selectedFile_ = fileNodeFor(selected);
}
