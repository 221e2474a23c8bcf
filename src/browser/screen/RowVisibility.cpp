/*
 * Decides which tree and result rows stay in view by checking them against the current hide, skip
 * and missing marks. isNodeOutOfView runs its checks in order of precedence and ends with
 * isAutoSkipped, which finds the row's siblings among the loaded children and asks TreeFlattening
 * whether this row is the one to merge. flatteningContext gathers the inputs for that question. No
 * answer is kept between calls.
 */
#include "browser/screen/RowVisibility.h"

#include "browser/screen/TreeDisplayOrder.h"
#include "settings/PathSet.h"
#include "settings/UserSettings.h"
#include "upkeep/HiddenFileManager.h"
#include "upkeep/MissingFileTracker.h"

#include <algorithm>

bool RowVisibility::isNodeOutOfView(const LightweightNode &node) const
{
    const HiddenFileManager &hidden = services_.hiddenFiles;
    // Missing is tested first, and a missing ancestor counts too, so this wins even over an
    // excluded path.
    if (PathSet::containsPathOrAncestor(node.path, services_.missingFiles.missingPaths()))
        return false;
    if (hidden.isExcluded(node.path))
        return true;
    if (hidden.isHideModeActive() || !node.isDirectory)
        return false;
    if (hidden.skippedPaths().contains(node.path))
        return true;
    // Explicit skips are tested before this, so an exemption lifts only the automatic merge.
    if (hidden.nestedSkipExemptPaths().contains(node.path))
        return false;
    return isAutoSkipped(node);
}

bool RowVisibility::isCollectionShown(int index) const
{
    const QList<BookmarkGroup> &collections = services_.settings.bookmarks();
    if (index < 0 || index >= collections.size())
        return false;
    // The hidden set is looked up by upper-case id without braces, so a key in another form would
    // not match.
    const QString key = collections.at(index).id.toString(QUuid::WithoutBraces).toUpper();
    return !services_.hiddenFiles.hiddenGroupIDs().contains(key);
}

bool RowVisibility::isShownInResults(const QString &path) const
{
    return !services_.hiddenFiles.isExcluded(path);
}

SearchResultRows RowVisibility::keepShownRows(const SearchResultRows &rows) const
{
    // Outside show-only-hidden mode only hidden paths are left out: with none, or in hide mode,
    // every row stays, and a long list is not walked path by path.
    const HiddenFileManager &hidden = services_.hiddenFiles;
    if (!hidden.isShowOnlyHiddenActive() && (hidden.isHideModeActive() || hidden.hiddenPaths().isEmpty()))
        return rows;
    return rows.keeping([&](const QString &path) { return isShownInResults(path); });
}

FlatteningContext RowVisibility::flatteningContext(bool withExemptions) const
{
    static const QSet<QString> noPaths;
    const HiddenFileManager &hidden = services_.hiddenFiles;
    return {tree_.nodeChildren(),
            hidden.skippedPaths(),
            hidden.hiddenPaths(),
            services_.missingFiles.missingPaths(),
            withExemptions ? hidden.nestedSkipExemptPaths() : noPaths,
            displaySorter(services_.settings, services_.overrides)};
}

bool RowVisibility::isAutoSkipped(const LightweightNode &node) const
{
    if (!services_.settings.skipNestedSubfolders() || !node.isDirectory)
        return false;
    const auto hasNode = [&](const QList<LightweightNode> &list) {
        return std::any_of(list.cbegin(), list.cend(), [&](const LightweightNode &row) { return row.id == node.id; });
    };
    // A root row or a folder listed as a search result is never merged.
    if (hasNode(tree_.rootNodes()) || (tree_.searchResults().holdsFolders() && tree_.resultPlace(node.id) >= 0))
        return false;
    const QHash<QUuid, QList<LightweightNode>> &children = tree_.nodeChildren();
    // The row does not name its parent, so the loaded child lists are scanned for its id; a folder
    // found in none of them counts as not skipped.
    const auto siblings = std::find_if(children.cbegin(), children.cend(), hasNode);
    if (siblings == children.cend())
        return false;
    // Exemptions are left out so that an exempt folder can still be found to lift its exemption.
    const std::optional<LightweightNode> merged = TreeFlattening::singleVisibleSubfolder(*siblings, flatteningContext(false));
    return merged && merged->id == node.id;
}

std::optional<LightweightNode> RowVisibility::singleVisibleSubfolder(const QList<LightweightNode> &children) const
{
    return TreeFlattening::singleVisibleSubfolder(children, flatteningContext(true));
}
