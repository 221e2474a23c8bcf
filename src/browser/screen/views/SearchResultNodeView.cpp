/*
 * Copies a result's node and flags into the row type the tree paints, with the locate accessory on
 * a selected row and none otherwise.
 */
#include "browser/screen/views/SearchResultNodeView.h"

TreeRow SearchResultNodeView::treeRow() const
{
    TreeRow row;
    row.node = node;
    row.rootId = node.id;
    row.isSelected = flags.isSelected;
    row.isMissing = flags.isMissing;
    row.isHideMode = flags.isHideMode;
    row.isHiddenMarked = flags.isMarkedHidden;
    row.dimOpacity = flags.opacity();
    row.accessory = flags.isSelected ? TreeRow::Accessory::LocateResult : TreeRow::Accessory::None;
    return row;
}
