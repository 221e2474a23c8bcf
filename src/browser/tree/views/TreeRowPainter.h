#pragma once

#include "browser/tree/TreeRow.h"

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

// The index progress shown in place of the roots while the index initializes.
struct TreeIndexProgress {
    double fraction = 0;   // 0 to 1
    QString text;          // the line under the bar
    bool canCancel = false;

    bool operator==(const TreeIndexProgress &) const = default;
};

// What the rows draw with beyond their own state.
struct TreeRowStyle {
    QColor themeColor;
    bool hideFileExtensions = false;
    int spinnerPhase = 0; // advances to turn the loading spinners
    TreeIndexProgress indexProgress;
};

// Draws one row of the tree: background, icon or hide toggle, name, trailing accessory, or one
// of the placeholders.
namespace TreeRowPainter {

void paint(QPainter &painter, const TreeRow &row, const QRectF &rowRect, const TreeRowStyle &style);

// The name a row shows: a file's name without its extension when extensions are hidden.
QString displayName(const TreeRow &row, bool hideFileExtensions);
QString iconName(const TreeRow &row);
QColor textColor(const TreeRow &row, const QColor &themeColor);
// The row's background before dimming; transparent when it has none.
QColor backgroundColor(const TreeRow &row);
// The tooltip of the trailing accessory; empty when it has none.
QString accessoryToolTip(const TreeRow &row);

} // namespace TreeRowPainter
