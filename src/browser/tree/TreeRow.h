#pragma once

#include "browser/screen/LightweightNode.h"

#include <QUuid>

// One drawn line of a collection's folder tree. The tree is kept as one flat list of these,
// in display order, built from the browser state by TreeRowsBuilder and drawn by the tree list.
// A row is a value: everything the view needs to paint it is resolved when it is built.
struct TreeRow {
    enum class Kind {
        Node,             // a folder or a file
        EmptyFolder,      // "No compatible files found" under an expanded folder with no children
        IndexProgress,    // stands in for every root while the index initializes
        NoHiddenEntries,  // "No hidden entries found" in show-only-hidden mode
    };
    enum class Accessory {
        None,
        Spinner,         // the folder's children are loading
        MarkedItemsDot,  // "Contains hidden or skipped items"
        LocateFolder,    // "Locate sample": a collapsed folder holds the selected path
        LocateFile,      // "Scroll to sample": the selected file itself
        LocateResult,    // "Locate in browser": the selected search result; only its 16 x 16 square takes clicks
    };

    Kind kind = Kind::Node;
    LightweightNode node;   // for EmptyFolder: the folder it belongs to; unused by the placeholders
    QUuid rootId;           // the root row this row descends from (its own id for a root)
    int level = 0;          // logical nesting depth, 0 for a root row
    int indent = 0;         // drawn indent in steps; 0 under a skipped root, whose contents stand in its place

    // State resolved when the row is built.
    bool isSelected = false;
    bool isExpanded = false;
    bool isLoading = false;
    bool isMissing = false;            // the path or an ancestor is missing: red italic text
    bool isOnUnmountedVolume = false;  // a missing root on a drive that is not mounted
    bool isHideMode = false;           // the hide toggle replaces the icon
    bool isHiddenMarked = false;       // toggle: hidden (exact path)
    bool isSkipMarked = false;         // toggle: skipped folder or auto-skipped
    bool isAutoSkipMark = false;       // toggle: auto-skipped and not skipped by the user
    bool isAutoSkipped = false;        // the folder the nested-skip setting merges into its parent
    bool isReorderable = false;        // a live root row that can be dragged to reorder
    bool isScrollTarget = false;       // the list is being scrolled to this row
    bool isInert = false;              // a row of a collection that is not shown: taps do nothing
    double dimOpacity = 1.0;           // 0.4 for hidden, skipped and auto-skipped rows in hide mode
    Accessory accessory = Accessory::None;

    bool isFolder() const { return kind == Kind::Node && node.isDirectory; }
    bool isFile() const { return kind == Kind::Node && !node.isDirectory; }
    bool isRoot() const { return kind == Kind::Node && level == 0; }

    // Rows compare by everything they draw, so a view redraws only the rows that changed.
    bool operator==(const TreeRow &) const = default;
};
