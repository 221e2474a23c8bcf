#pragma once

#include "browser/screen/LightweightNode.h"
#include "browser/screen/SearchResultList.h"
#include "browser/tree/TreeRow.h"

#include <QString>

// One file row of the result list: its node and flags, drawn like a file row of the tree (icon
// or hide mark, name, the locate dot on the selected row, colours and dimming). The list makes
// it afresh for every paint, so a changed name, setting or theme always shows. Main thread only.
struct SearchResultNodeView {
    LightweightNode node;
    SearchResultFlags flags;

    static QString locateToolTip() { return QStringLiteral("Locate in browser"); }

    // The row as the tree's painter draws and hit-tests it.
    TreeRow treeRow() const;
};
