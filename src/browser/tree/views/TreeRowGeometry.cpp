/*
 * Works out where each part of a tree row lies, and which part a point hits. The rectangles build
 * on one another: the indent gives the content rectangle, the icon starts from its left edge, the
 * accessory hangs from its right edge, and the name fills what is left between them. The hit test
 * asks these same functions, so a change to a rectangle moves its clickable area too. Results are
 * in the coordinates of the row rectangle passed in, and nothing is kept between calls except the
 * two measured row heights.
 */
#include "browser/tree/views/TreeRowGeometry.h"

#include "ui/AppFont.h"
#include "upkeep/HideToggleButton.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace {

constexpr double folderVerticalInset = 4;
constexpr double fileVerticalInset = 6;
constexpr double folderLeadingInset = 4;
constexpr double fileLeadingInset = 6;
// Folder icons sit 2 px closer to their name.
constexpr double folderIconTrailingInset = -2;
// The index progress: its text line above the bar, 10 apart, centred in the placeholder.
constexpr double progressBarHeight = 4;
constexpr double progressSpacing = 10;

// Rounded up, so that a fractional font height still gets a whole number of pixels and is not cut.
int lineHeight(const QFont &font)
{
    return int(std::ceil(QFontMetricsF(font).height()));
}

} // namespace

int TreeRowGeometry::folderRowHeight()
{
    // Measured at the first call and kept, so a later font change does not alter it. The taller of
    // icon and text decides: a 20 px line gives 20 + 8 = 28, a 15 px line gives 17 + 8 = 25.
    static const int height = std::max(iconSide, lineHeight(AppFont::regular14())) + int(2 * folderVerticalInset);
    return height;
}

int TreeRowGeometry::fileRowHeight()
{
    static const int height = std::max(iconSide, lineHeight(AppFont::regular12())) + int(2 * fileVerticalInset);
    return height;
}

int TreeRowGeometry::height(const TreeRow &row)
{
    switch (row.kind) {
    case TreeRow::Kind::Node:
        return row.node.isDirectory ? folderRowHeight() : fileRowHeight();
    case TreeRow::Kind::EmptyFolder:
        return emptyFolderHeight;
    case TreeRow::Kind::IndexProgress:
        return indexProgressHeight;
    case TreeRow::Kind::NoHiddenEntries:
        return noHiddenEntriesHeight;
    }
    // Reached only by a value outside the enumerators; each kind returns above.
    return 0;
}

QRectF TreeRowGeometry::contentRect(const TreeRow &row, const QRectF &rowRect)
{
    // A negative indent counts as 0, and the indent stops at the row's width, so the content never
    // gets a negative width: indent 3 takes 48 px, but only 40 in a row 40 px wide.
    const double indent = std::min(double(std::max(row.indent, 0) * indentStep), rowRect.width());
    return rowRect.adjusted(indent, 0, 0, 0);
}

double TreeRowGeometry::leadingInset(const TreeRow &row)
{
    // Selection pushes the icon, and with it the name and the hide mark, 8 px to the right: a
    // selected folder starts at 12, a selected file at 14.
    return (row.node.isDirectory ? folderLeadingInset : fileLeadingInset) + (row.isSelected ? selectedLeadingInset : 0);
}

QRectF TreeRowGeometry::iconRect(const TreeRow &row, const QRectF &rowRect)
{
    const QRectF content = contentRect(row, rowRect);
    return {content.left() + leadingInset(row), content.center().y() - iconSide / 2.0, double(iconSide),
            double(iconSide)};
}

QRectF TreeRowGeometry::hideMarkRect(const TreeRow &row, const QRectF &rowRect)
{
    const QRectF icon = iconRect(row, rowRect);
    const double side = HideToggleButton::side;
    return {icon.right() - side, icon.center().y() - side / 2, side, side};
}

QRectF TreeRowGeometry::accessoryRect(const TreeRow &row, const QRectF &rowRect)
{
    const QRectF content = contentRect(row, rowRect);
    // The indent moves only the left edge of the content, so accessories line up in one column at
    // any depth.
    const double right = content.right() - trailingInset;
    const double midY = content.center().y();
    switch (row.accessory) {
    case TreeRow::Accessory::None:
        return {};
    case TreeRow::Accessory::Spinner:
        return {right - spinnerSide, midY - spinnerSide / 2.0, double(spinnerSide), double(spinnerSide)};
    case TreeRow::Accessory::MarkedItemsDot:
    case TreeRow::Accessory::LocateFolder:
    case TreeRow::Accessory::LocateFile:
        return {right - accessoryWidth, midY - accessoryHeight / 2.0, double(accessoryWidth), double(accessoryHeight)};
    case TreeRow::Accessory::LocateResult:
        return {right - resultLocateSide, midY - resultLocateSide / 2.0, double(resultLocateSide),
                double(resultLocateSide)};
    }
    return {};
}

QRectF TreeRowGeometry::nameRect(const TreeRow &row, const QRectF &rowRect)
{
    const QRectF content = contentRect(row, rowRect);
    const QRectF icon = iconRect(row, rowRect);
    // The gap after the icon is 8 - 2 = 6 px for a folder and 8 px for a file.
    const double left = icon.right() + (row.node.isDirectory ? folderIconTrailingInset : 0) + itemSpacing;
    const QRectF accessory = accessoryRect(row, rowRect);
    // Without an accessory the rectangle is empty and the name runs up to the trailing inset. In a
    // narrow or deeply indented row the right end can fall left of the start, hence the clamp to 0
    // below.
    const double right = accessory.isEmpty() ? content.right() - trailingInset : accessory.left() - itemSpacing;
    return {left, content.top(), std::max(0.0, right - left), content.height()};
}

QRectF TreeRowGeometry::indexProgressTextRect(const QRectF &rowRect)
{
    const double line = lineHeight(AppFont::regular12());
    // Centres text, gap and bar as one block: with a 15 px line in a 60 px row the block is 29
    // high, so the text starts at 15.5 and the bar at 40.5.
    const double top = rowRect.top() + (rowRect.height() - (line + progressSpacing + progressBarHeight)) / 2;
    return {rowRect.left() + placeholderInset, top, std::max(0.0, rowRect.width() - 2 * placeholderInset), line};
}

QRectF TreeRowGeometry::indexProgressBarRect(const QRectF &rowRect)
{
    const QRectF text = indexProgressTextRect(rowRect);
    return {text.left(), text.bottom() + progressSpacing, text.width(), progressBarHeight};
}

QRectF TreeRowGeometry::cancelButtonRect(const QRectF &rowRect)
{
    // A plain text button: the word itself at the end of the text line takes the clicks.
    const QRectF text = indexProgressTextRect(rowRect);
    const double width = std::ceil(QFontMetricsF(AppFont::regular12()).horizontalAdvance(cancelTitle()));
    return {text.right() - width, text.top(), width, text.height()};
}

TreeRowGeometry::Part TreeRowGeometry::hitTest(const TreeRow &row, const QRectF &rowRect, const QPointF &point,
                                               bool canCancelIndex)
{
    // QRectF counts its edges as inside, so a point exactly on the border of two adjoining rows
    // passes this test for both.
    if (!rowRect.contains(point))
        return Part::None;
    if (row.kind == TreeRow::Kind::IndexProgress)
        return canCancelIndex && cancelButtonRect(rowRect).contains(point) ? Part::CancelIndex : Part::None;
    if (row.kind != TreeRow::Kind::Node)
        return Part::None;
    if (!contentRect(row, rowRect).contains(point))
        return Part::None;
    // Must come before the final Part::Row, as the mark lies within the row's content and would
    // otherwise be taken for a click on the row.
    if (row.isHideMode && hideMarkRect(row, rowRect).contains(point))
        return Part::HideMark;
    // The spinner and the marked items dot are left out: a click on them counts as a click on the
    // row.
    const bool hasLocateDot = row.accessory == TreeRow::Accessory::LocateFolder
                              || row.accessory == TreeRow::Accessory::LocateFile
                              || row.accessory == TreeRow::Accessory::LocateResult;
    if (hasLocateDot && accessoryRect(row, rowRect).contains(point))
        return Part::LocateDot;
    return Part::Row;
}
