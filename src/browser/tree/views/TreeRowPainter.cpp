/*
 * Paints one tree row and derives its name, icon, colours and tooltip from the row's state. The
 * paint function branches on the row's kind: placeholders and index progress go to helpers, while
 * a node is built up from background, icon or hide mark, name and accessory, in that order. The
 * rectangles come from TreeRowGeometry. Nothing is kept between calls, so a spinner turns only
 * when the caller repaints with a new phase in the style.
 */
#include "browser/tree/views/TreeRowPainter.h"

#include "ui/AppFont.h"
#include "upkeep/HideToggleButton.h"
#include "ui/Icon.h"
#include "settings/NameText.h"
#include "ui/Palette.h"
#include "browser/tree/views/TreeRowGeometry.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

constexpr int spinnerTicks = 8;
constexpr double spinnerRadius = 5;

void drawSpinner(QPainter &painter, const QRectF &frame, int phase)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // With the origin at the frame's centre, a tick can be drawn by scaling its direction vector.
    painter.translate(frame.center());
    for (int tick = 0; tick < spinnerTicks; ++tick) {
        // The tick the phase points at is brightest; the others fade behind it.
        const int age = ((phase - tick) % spinnerTicks + spinnerTicks) % spinnerTicks;
        QColor color = Palette::greyB9;
        // Age 0 is opaque and age 7 has alpha 1 - 0.8 * 7 / 7 = 0.2, so the faintest tick stays
        // visible. With phase 2, tick 2 has age 0 and tick 3 has age 7: the second modulo lifts
        // the negative remainder -1 into 0 to 7.
        color.setAlphaF(float(1.0 - 0.8 * age / double(spinnerTicks - 1)));
        painter.setPen(QPen(color, 1.4, Qt::SolidLine, Qt::RoundCap));
        // Subtracting a quarter turn puts tick 0 at the top. As y grows downwards, the ticks run
        // clockwise: tick 2 is at angle 0, pointing right.
        const double angle = 2 * M_PI * tick / spinnerTicks - M_PI / 2;
        const QPointF direction(std::cos(angle), std::sin(angle));
        painter.drawLine(direction * (spinnerRadius * 0.45), direction * spinnerRadius);
    }
    painter.restore();
}

void drawDot(QPainter &painter, const QRectF &frame, const QColor &color)
{
    // A 6 x 6 dot centred in 16 x 16, right-aligned in the frame.
    const double side = TreeRowGeometry::accessoryHeight;
    const QRectF square(frame.right() - side, frame.center().y() - side / 2, side, side);
    const double dot = TreeRowGeometry::dotSide;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(square.center().x() - dot / 2, square.center().y() - dot / 2, dot, dot));
    painter.restore();
}

// Leaves its font and pen set on the painter; the save and restore in paint undo them.
void drawPlaceholderText(QPainter &painter, const QRectF &rect, const QString &text)
{
    painter.setFont(AppFont::regular12());
    painter.setPen(Palette::grey66);
    const QRectF textRect = rect.adjusted(TreeRowGeometry::placeholderInset, 0, -TreeRowGeometry::placeholderInset, 0);
    // Elided to the inset width, so a long text ends in an ellipsis before the right inset instead
    // of being clipped.
    const QString shown = QFontMetricsF(painter.font()).elidedText(text, Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

void drawIndexProgress(QPainter &painter, const QRectF &rect, const TreeIndexProgress &progress, const QColor &themeColor)
{
    // The text line ("Cancel" at its end while the sync can be cancelled), then the bar below it.
    const QRectF line = TreeRowGeometry::indexProgressTextRect(rect);
    const QRectF bar = TreeRowGeometry::indexProgressBarRect(rect);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::grey33);
    painter.drawRoundedRect(bar, bar.height() / 2, bar.height() / 2);
    // A fraction outside 0 to 1 would draw the fill beyond its track; 1.3 is drawn as a full bar.
    const double fraction = std::clamp(progress.fraction, 0.0, 1.0);
    if (fraction > 0) {
        painter.setBrush(themeColor);
        painter.drawRoundedRect(QRectF(bar.topLeft(), QSizeF(bar.width() * fraction, bar.height())), bar.height() / 2,
                                bar.height() / 2);
    }
    painter.setFont(AppFont::regular12());
    // The right limit of the progress text: the end of the line, or one item spacing before the
    // cancel title when that is shown.
    double textRight = line.right();
    if (progress.canCancel) {
        // A plain button: its title alone, no fill.
        const QRectF cancel = TreeRowGeometry::cancelButtonRect(rect);
        painter.setPen(Palette::greyB9);
        painter.drawText(cancel, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, TreeRowGeometry::cancelTitle());
        textRight = cancel.left() - TreeRowGeometry::itemSpacing;
    }
    painter.setPen(Palette::grey66);
    // In a row too narrow for both, the cancel title may start left of the line; the width then
    // stops at 0 instead of going negative.
    const QRectF textRect(line.left(), line.top(), std::max(0.0, textRight - line.left()), line.height());
    const QString shown = QFontMetricsF(painter.font()).elidedText(progress.text, Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    painter.restore();
}

QColor dimmed(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

} // namespace

namespace TreeRowPainter {

QString displayName(const TreeRow &row, bool hideFileExtensions)
{
    // Folder names are left whole, since a dot in them does not start an extension.
    if (hideFileExtensions && row.isFile())
        return NameText::withoutExtension(row.node.name).toString();
    return row.node.name;
}

QString iconName(const TreeRow &row)
{
    if (row.node.isDirectory) {
        // Folders below a root share one icon. A root gets the dashed one only if it is both
        // missing and on an unmounted volume; a root missing from a mounted volume keeps the
        // filled icon.
        if (row.level > 0)
            return QStringLiteral("PhFolder");
        return row.isMissing && row.isOnUnmountedVolume ? QStringLiteral("PhFolderSimpleDashed")
                                                        : QStringLiteral("PhFolderFill");
    }
    const qsizetype dot = row.node.path.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = row.node.path.lastIndexOf(QLatin1Char('/'));
    // A dot counts only after the last slash: in "/a.b/kick" the dot is at 2 and the slash at 4,
    // so there is no extension. With neither in the path both are -1, which also gives an empty
    // one. Lower case makes "MID" match; whatever is not MIDI gets the waveform.
    const QString extension = dot > slash ? row.node.path.mid(dot + 1).toLower() : QString();
    return extension == QLatin1String("mid") || extension == QLatin1String("midi") ? QStringLiteral("PhMidi")
                                                                                   : QStringLiteral("PhWaveform");
}

QColor textColor(const TreeRow &row, const QColor &themeColor)
{
    // Missing is tested first, so a missing row stays red even while selected or expanded.
    if (row.isMissing)
        return Palette::warningRed;
    if (row.isSelected || (row.node.isDirectory && row.isExpanded))
        return themeColor;
    return Palette::greyB9;
}

QColor backgroundColor(const TreeRow &row)
{
    // Selection comes before the file and folder colours, so a selected row looks the same for
    // both. A collapsed, unselected folder falls through to transparent.
    if (row.isSelected)
        return Palette::grey3A;
    if (!row.node.isDirectory)
        return Palette::grey33;
    if (row.isExpanded)
        return Palette::grey2A;
    return Qt::transparent;
}

QString accessoryToolTip(const TreeRow &row)
{
    switch (row.accessory) {
    case TreeRow::Accessory::MarkedItemsDot:
        return QStringLiteral("Contains hidden or skipped items");
    case TreeRow::Accessory::LocateFolder:
        return QStringLiteral("Locate sample");
    case TreeRow::Accessory::LocateFile:
        return QStringLiteral("Scroll to sample");
    case TreeRow::Accessory::LocateResult:
        return QStringLiteral("Locate in browser");
    case TreeRow::Accessory::None:
    case TreeRow::Accessory::Spinner:
        break;
    }
    return {};
}

void paint(QPainter &painter, const TreeRow &row, const QRectF &rowRect, const TreeRowStyle &style)
{
    painter.save();
    // Rows below a root stand on their parent's child list.
    if (row.level > 0 || row.kind == TreeRow::Kind::EmptyFolder)
        painter.fillRect(rowRect, Palette::grey2A);
    const QRectF content = TreeRowGeometry::contentRect(row, rowRect);

    switch (row.kind) {
    case TreeRow::Kind::EmptyFolder:
        painter.fillRect(content, Palette::grey2A);
        drawPlaceholderText(painter, content, QStringLiteral("No compatible files found"));
        break;
    case TreeRow::Kind::NoHiddenEntries:
        drawPlaceholderText(painter, content, QStringLiteral("No hidden entries found"));
        break;
    case TreeRow::Kind::IndexProgress:
        drawIndexProgress(painter, content, style.indexProgress, style.themeColor);
        break;
    case TreeRow::Kind::Node: {
        const QColor background = backgroundColor(row);
        // The background is dimmed through its own alpha, because the painter's opacity is not set
        // until after this fill. A transparent background is skipped, leaving what lies beneath.
        if (background.alpha() > 0)
            painter.fillRect(content, dimmed(background, row.dimOpacity));
        const QColor text = textColor(row, style.themeColor);
        // Stays in force for the icon or hide mark and the name, until it is put back to 1 before
        // the accessory.
        painter.setOpacity(row.dimOpacity);
        // In hide mode the toggle mark takes the place of the icon.
        if (row.isHideMode) {
            HideToggleButton::paintMark(painter, TreeRowGeometry::hideMarkRect(row, rowRect), row.isHiddenMarked,
                                        row.isSkipMarked, style.themeColor, std::nullopt,
                                        painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
        } else {
            const QRectF iconRect = TreeRowGeometry::iconRect(row, rowRect);
            // The icon is requested at the device's pixel ratio to stay sharp; a painter without a
            // device counts as 1.
            const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
            const QPixmap icon = Icon::pixmap(iconName(row), iconRect.size().toSize(), text, ratio);
            // Centring needs the size in logical units: a pixmap of 32 pixels at ratio 2 covers
            // 16, and using 32 would shift it up and left.
            const QSizeF shown = icon.deviceIndependentSize();
            painter.drawPixmap(QPointF(iconRect.center().x() - shown.width() / 2,
                                       iconRect.center().y() - shown.height() / 2),
                               icon);
        }
        QFont font = row.node.isDirectory ? AppFont::regular14() : AppFont::regular12();
        font.setItalic(row.isMissing);
        painter.setFont(font);
        painter.setPen(text);
        const QRectF nameRect = TreeRowGeometry::nameRect(row, rowRect);
        // Measured with the very font that draws the name, including the italic of a missing row,
        // so that the elided text fits.
        const QString name = QFontMetricsF(font).elidedText(displayName(row, style.hideFileExtensions),
                                                            Qt::ElideRight, nameRect.width());
        painter.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
        // The accessory is drawn at full strength even on a dimmed row.
        painter.setOpacity(1.0);

        const QRectF accessory = TreeRowGeometry::accessoryRect(row, rowRect);
        switch (row.accessory) {
        case TreeRow::Accessory::None:
            break;
        case TreeRow::Accessory::Spinner:
            drawSpinner(painter, accessory, style.spinnerPhase);
            break;
        case TreeRow::Accessory::MarkedItemsDot:
            drawDot(painter, accessory, Palette::orange);
            break;
        // The three locate accessories share one theme-coloured dot; their tooltips tell them
        // apart.
        case TreeRow::Accessory::LocateFolder:
        case TreeRow::Accessory::LocateFile:
        case TreeRow::Accessory::LocateResult:
            drawDot(painter, accessory, style.themeColor);
            break;
        }
        break;
    }
    }
    painter.restore();
}

} // namespace TreeRowPainter
