// The tree's hide, skip and locate actions.
#include "browser/tree/BrowserTree.h"

#include "browser/screen/SearchResultList.h"
#include "browser/tree/VisibleRows.h"
#include "upkeep/HiddenFileManager.h"


namespace {

QStringList pathsOf(const QList<LightweightNode> &nodes)
{
    QStringList paths;
    for (const LightweightNode &node : nodes)
        paths.append(node.path);
    return paths;
}

} // namespace

QList<LightweightNode> BrowserTree::actionTargets(const LightweightNode &node) const
{
    if (isInSelection(node.id))
        return orderedSelectedNodes();
    return {node};
}

void BrowserTree::toggleHidden(const LightweightNode &node, bool altHeld)
{
    if (altHeld && node.isDirectory)
        return toggleSkipped(node);
    HiddenFileManager &hidden = state_.services().hiddenFiles;
    applyHidden(!hidden.hiddenPaths().contains(node.path), actionTargets(node));
    if (!hidden.isHideModeActive()) {
        state_.revalidateSelection();
        state_.refilterSearchResults();
    }
    notifyChanged();
}

void BrowserTree::applyHidden(bool hide, const QList<LightweightNode> &targets)
{
    if (targets.isEmpty())
        return;
    HiddenFileManager &hidden = state_.services().hiddenFiles;
    hidden.setHidden(hide, pathsOf(targets));
    if (hide)
        return;
    // An unhidden folder that would now merge into its parent as a lone nested subfolder comes
    // back as a row of its own.
    QStringList exempt;
    for (const LightweightNode &target : targets) {
        if (target.isDirectory && !hidden.nestedSkipExemptPaths().contains(target.path) && state_.visibility().isAutoSkipped(target))
            exempt.append(target.path);
    }
    if (!exempt.isEmpty())
        hidden.setNestedSkipExempt(true, exempt);
}

void BrowserTree::toggleSkipped(const LightweightNode &node)
{
    if (state_.visibility().isAutoSkipped(node))
        return toggleNestedSkipExempt(node);
    QList<LightweightNode> folders;
    for (const LightweightNode &target : actionTargets(node)) {
        if (target.isDirectory)
            folders.append(target);
    }
    HiddenFileManager &hidden = state_.services().hiddenFiles;
    applySkipped(!hidden.skippedPaths().contains(node.path), folders);
    if (!hidden.isHideModeActive()) {
        state_.revalidateSelection();
        state_.refreshSkippedFolders();
    }
    notifyChanged();
}

void BrowserTree::applySkipped(bool skip, const QList<LightweightNode> &folders)
{
    if (!folders.isEmpty())
        state_.services().hiddenFiles.setSkipped(skip, pathsOf(folders));
}

void BrowserTree::toggleNestedSkipExempt(const LightweightNode &node)
{
    HiddenFileManager &hidden = state_.services().hiddenFiles;
    hidden.setNestedSkipExempt(!hidden.nestedSkipExemptPaths().contains(node.path), {node.path});
    notifyChanged();
}

void BrowserTree::locateNode(const LightweightNode &node)
{
    if (!node.isDirectory) {
        state_.tree().setScrollTarget(node.id);
        notifyChanged();
        return;
    }
    std::optional<QUrl> url = state_.tree().phantomSelectionURL();
    if (!url && state_.tree().selectedNodeId()) {
        if (const std::optional<LightweightNode> selected = state_.findNode(*state_.tree().selectedNodeId()))
            url = selected->url();
    }
    // The same reveal as a search result's "Locate": it leaves a search the row may belong to.
    if (url)
        SearchResultList(state_).revealInBrowser(*url);
}
