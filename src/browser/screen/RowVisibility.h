#pragma once

#include "browser/screen/BrowserServices.h"
#include "browser/screen/LightweightNode.h"
#include "browser/screen/SearchResultRows.h"
#include "browser/screen/TreeFlattening.h"
#include "browser/screen/TreeState.h"

#include <QList>

#include <optional>

// Which rows of the shown collection the hide, skip and missing marks keep out of view, and
// which collections are shown. Reads the settings, the hidden and missing paths and the tree
// state; changes nothing. Main thread.
class RowVisibility {
public:
    RowVisibility(const BrowserServices &services, const TreeState &tree)
        : services_(services)
        , tree_(tree)
    {
    }

    // The loaded children and the path sets the flattening reads; withExemptions: the folders
    // exempt from the nested-subfolder merge count.
    FlatteningContext flatteningContext(bool withExemptions) const;
    // The folder the nested-skip setting merges into its parent. Exemptions are not consulted,
    // so an exempt folder that would merge still answers true.
    bool isAutoSkipped(const LightweightNode &node) const;
    // The one visible subfolder of the list that would merge into its parent (exemptions count).
    std::optional<LightweightNode> singleVisibleSubfolder(const QList<LightweightNode> &children) const;
    // A row the marks take out of the tree: hidden, or outside hide mode a skipped or merged
    // folder; a missing row never is.
    bool isNodeOutOfView(const LightweightNode &node) const;
    bool isShownInResults(const QString &path) const;
    // The rows the exclusion rule keeps, in their order; the paths are read without making rows.
    SearchResultRows keepShownRows(const SearchResultRows &rows) const;
    bool isCollectionShown(int index) const;

private:
    const BrowserServices &services_;
    const TreeState &tree_;
};
