#pragma once

#include "browser/tree/TreeRow.h"

#include <QRectF>
#include <QString>

// The measures of the tree's rows and where each part of a row lies. A row's rectangle is the
// full width of the list's row column; the row draws from its indent on.
struct TreeRowGeometry {
    static constexpr int indentStep = 16;        // per nesting step
    static constexpr int listInset = 8;          // the row column's inset from the list's sides
    static constexpr int bottomInset = 16;       // below the last row, before the tap area
    static constexpr int tapAreaHeight = 126;    // clickable space below the rows
    static constexpr int iconSide = 17;
    static constexpr int itemSpacing = 8;        // between icon, name and accessory
    static constexpr int trailingInset = 4;
    static constexpr int selectedLeadingInset = 8;
    static constexpr int accessoryWidth = 28;    // the locate dot's clickable frame
    static constexpr int accessoryHeight = 16;
    static constexpr int resultLocateSide = 16;  // a search result's locate dot: its square alone
    static constexpr int spinnerSide = 16;
    static constexpr int dotSide = 6;
    static constexpr int placeholderInset = 10;
    static constexpr int emptyFolderHeight = 32;
    static constexpr int noHiddenEntriesHeight = 32;
    static constexpr int indexProgressHeight = 60;

    // What a point of a row hits.
    enum class Part {
        None,       // a placeholder, or outside the row's drawn part
        Row,        // a click selects or expands
        LocateDot,  // the 28 x 16 frame of the locate dot (16 x 16 on a search result)
        HideMark,   // the hide toggle of hide mode
        CancelIndex // the "Cancel" button of the index progress placeholder
    };

    static int height(const TreeRow &row);
    static int folderRowHeight();
    static int fileRowHeight();

    // The drawn part of the row: the rectangle moved right by the indent.
    static QRectF contentRect(const TreeRow &row, const QRectF &rowRect);
    static double leadingInset(const TreeRow &row);
    static QRectF iconRect(const TreeRow &row, const QRectF &rowRect);
    // The toggle stands at the trailing edge of the icon's space.
    static QRectF hideMarkRect(const TreeRow &row, const QRectF &rowRect);
    // The frame of the trailing accessory; empty when the row has none.
    static QRectF accessoryRect(const TreeRow &row, const QRectF &rowRect);
    static QRectF nameRect(const TreeRow &row, const QRectF &rowRect);
    // The index progress placeholder: its text line (with "Cancel" at its end) over the bar.
    static QRectF indexProgressTextRect(const QRectF &rowRect);
    static QRectF indexProgressBarRect(const QRectF &rowRect);
    // The "Cancel" button of the index progress placeholder: its title's own rectangle.
    static QRectF cancelButtonRect(const QRectF &rowRect);
    static QString cancelTitle() { return QStringLiteral("Cancel"); }

    static Part hitTest(const TreeRow &row, const QRectF &rowRect, const QPointF &point, bool canCancelIndex);
};
