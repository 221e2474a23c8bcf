// Root folder reordering of BrowserTree.

#include "browser/tree/BrowserTree.h"

#include "platform/Bookmark.h"
#include "settings/UserSettings.h"

#include <algorithm>

namespace {

// The drawn roots (those that reported a mid-point) in drawn order, top to bottom; all roots
// in their order when none of them has reported one.
QList<LightweightNode> drawnRoots(const BrowserState &state)
{
    QList<std::pair<LightweightNode, double>> measured;
    for (const LightweightNode &root : state.tree().rootNodes()) {
        if (const auto mid = state.tree().rootNodeMidYs().constFind(root.id); mid != state.tree().rootNodeMidYs().cend())
            measured.append({root, *mid});
    }
    if (measured.isEmpty())
        return state.tree().rootNodes();
    std::stable_sort(measured.begin(), measured.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
    QList<LightweightNode> roots;
    for (const auto &entry : std::as_const(measured))
        roots.append(entry.first);
    return roots;
}

qsizetype positionOf(const QList<LightweightNode> &nodes, const QUuid &id)
{
    const auto found = std::find_if(nodes.cbegin(), nodes.cend(), [&](const LightweightNode &node) { return node.id == id; });
    return found == nodes.cend() ? -1 : found - nodes.cbegin();
}

} // namespace

void BrowserTree::handleRootDrag(const QUuid &rootId, double pointerY, double translation, bool dragging)
{
    if (dragging) {
        state_.tree().setDraggingRootId(rootId);
        state_.tree().setRootDragOffsetY(translation);
        // Landing positions count the drawn roots, against the mid-points measured before the
        // drag began.
        const QList<LightweightNode> drawn = drawnRoots(state_);
        int landing = int(drawn.size());
        for (qsizetype i = 0; i < drawn.size(); ++i) {
            const auto mid = state_.tree().rootNodeMidYs().constFind(drawn.at(i).id);
            if (mid != state_.tree().rootNodeMidYs().cend() && *mid > pointerY) {
                landing = int(i);
                break;
            }
        }
        if (state_.tree().rootDragTargetIndex() != landing)
            state_.tree().setRootDragTargetIndex(landing);
        notifyChanged();
        return;
    }
    const qsizetype from = state_.tree().draggingRootId() ? positionOf(state_.tree().rootNodes(), *state_.tree().draggingRootId()) : -1;
    const qsizetype drawnFrom = state_.tree().draggingRootId() ? positionOf(drawnRoots(state_), *state_.tree().draggingRootId()) : -1;
    const std::optional<int> to = state_.tree().rootDragTargetIndex();
    if (from >= 0 && drawnFrom >= 0 && to && *to != drawnFrom && *to != drawnFrom + 1)
        commitRootReorder(int(from), *to);
    else
        resetRootDrag();
}

std::optional<BrowserTree::RootMove> BrowserTree::rootMoveInCollection(const QList<int> &drawnPositions, int dragged,
                                                                       int landing)
{
    const qsizetype drawnFrom = drawnPositions.indexOf(dragged);
    if (drawnFrom < 0)
        return std::nullopt;
    landing = std::clamp(landing, 0, int(drawnPositions.size()));
    if (landing == drawnFrom || landing == drawnFrom + 1)
        return std::nullopt;
    // Upwards the root goes just before the drawn root it lands above; downwards just after
    // the drawn root it lands below. Roots that are not drawn keep their places between them.
    const int to = landing < drawnFrom ? drawnPositions.at(landing) : drawnPositions.at(landing - 1) + 1;
    if (to == dragged || to == dragged + 1)
        return std::nullopt;
    return RootMove{dragged, to};
}

std::optional<int> BrowserTree::collectionPositionOfRoot(const QString &rootPath) const
{
    const UserSettings &settings = state_.services().settings;
    const QList<QByteArray> paths = settings.selectedGroupPaths();
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (Bookmark::storedPath(paths.at(i)) == rootPath)
            return int(i);
    }
    // A root drawn at the folder its bookmark resolves to (a folder that moved).
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (settings.rootURL(int(i)) == rootPath)
            return int(i);
    }
    return std::nullopt;
}

void BrowserTree::commitRootReorder(int from, int to)
{
    // rootNodes leaves out roots that have no row and the drawn list leaves out hidden ones, so
    // neither position is one of the collection's list: both are mapped onto it by path.
    if (from >= 0 && from < state_.tree().rootNodes().size()) {
        const QList<LightweightNode> drawn = drawnRoots(state_);
        QList<int> drawnPositions;
        bool mapped = true;
        for (const LightweightNode &root : drawn) {
            const std::optional<int> position = collectionPositionOfRoot(root.path);
            if (!position) {
                mapped = false;
                break;
            }
            drawnPositions.append(*position);
        }
        const std::optional<int> dragged = collectionPositionOfRoot(state_.tree().rootNodes().at(from).path);
        const std::optional<RootMove> move =
            mapped && dragged ? rootMoveInCollection(drawnPositions, *dragged, to) : std::nullopt;
        if (move) {
            UserSettings &settings = state_.services().settings;
            settings.moveRoots(settings.selectedGroup(), {move->from}, move->to);
            state_.tree().setRootNodes(state_.rebuildRootNodes());
        }
    }
    resetRootDrag();
}

void BrowserTree::resetRootDrag()
{
    state_.tree().setDraggingRootId(std::nullopt);
    state_.tree().setRootDragTargetIndex(std::nullopt);
    state_.tree().setRootDragOffsetY(0);
    notifyChanged();
}
