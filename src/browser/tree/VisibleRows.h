#pragma once

#include "browser/screen/LightweightNode.h"
#include "browser/screen/TreeFlattening.h"

#include <QList>
#include <QUuid>

#include <optional>

class BrowserState;

// The rows of the tree and of the result list as one flat list in the order the user sees them
// (arrow keys, Shift ranges and select-all walk it), the row visibility rule behind it, the
// auto-skip question, and select-all. Works on the browser state and its shared models; keeps
// nothing between calls.
class VisibleRows {
public:
    // One row of the result list and the position, in the results, of the top-level result it
    // is drawn under.
    struct ResultEntry {
        LightweightNode node;
        int topIndex = 0;
    };

    explicit VisibleRows(BrowserState &state);

    // Show-only-hidden mode: hidden (path or ancestor), skipped (exact) or, for a folder, holding
    // a marked path; hide mode: every row; otherwise not hidden (exact) unless missing.
    bool isRowVisible(const LightweightNode &node) const;
    // The rows of the shown collection's tree, depth first through expanded, loaded folders.
    QList<LightweightNode> visibleTreeNodes() const;
    // The rows of the result list, depth first through expanded folder results.
    QList<ResultEntry> visibleResultNodes() const;
    // The rows shown under a folder: the visible children, with skipped folders and (with the
    // nested-skip setting) lone nested subfolders giving way to their contents outside hide mode.
    QList<LightweightNode> visibleChildren(const QList<LightweightNode> &children) const;

    // A root row, or a folder result standing for a root (same path).
    bool isRootNode(const QUuid &id) const;
    // Neither the path nor a folder above it is missing.
    bool isNotMissing(const LightweightNode &node) const;

    // Ctrl+A: selects every visible row of the results (while a search is active) or of the tree,
    // leaving out missing rows unless all are missing, then stores the collection's state. False
    // when there was no row, and nothing changed.
    bool selectAllVisible();
    // Replaces the multi-selection by the rows, in order; the focus stays when it is among them,
    // else moves to the first row.
    void applySelectAll(const QList<LightweightNode> &rows);

private:
    void appendVisibleChildren(const QList<LightweightNode> &children, QList<LightweightNode> &out) const;
    void appendVisibleResultChildren(const QList<LightweightNode> &children, int topIndex,
                                     QList<ResultEntry> &out) const;
    bool isSkippedFolderStandIn(const LightweightNode &node) const;

    BrowserState &state_;
};
