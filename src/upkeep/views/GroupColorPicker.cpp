/*
 * Lays the swatches out in a fixed grid, paints them and reports the one under a released mouse
 * button through the callback. Painting and hit testing both take their geometry from swatchRect,
 * so what is drawn and what can be clicked stay the same; sizeHint uses the same constants and
 * must change with it.
 */
#include "upkeep/views/GroupColorPicker.h"

#include "ui/ColorHex.h"
#include "ui/Palette.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int columns = 4;
}

GroupColorPicker::GroupColorPicker(QStringList swatches, QString selectedHex,
                                   std::function<void(const QString &)> onSelect, QWidget *parent)
    : QWidget(parent)
    , swatches_(std::move(swatches))
    , selectedHex_(std::move(selectedHex))
    , onSelect_(std::move(onSelect))
{
    setFixedSize(sizeHint());
}

QSize GroupColorPicker::sizeHint() const
{
    // Rounds up so that a part-filled last row gets its full height: 16 swatches give 4 rows, 17
    // give 5, none gives 0.
    const int rows = int((swatches_.size() + columns - 1) / columns);
    return {2 * padding + columns * columnWidth + (columns - 1) * columnSpacing,
            2 * padding + rows * swatchSize + std::max(0, rows - 1) * rowSpacing};
}

QRect GroupColorPicker::swatchRect(int index) const
{
    const int column = index % columns, row = index / columns;
    // Centres the swatch in its wider column, 1 px on either side: column 1 starts at 10 + 32 + 1
    // = 43.
    const int x = padding + column * (columnWidth + columnSpacing) + (columnWidth - swatchSize) / 2;
    const int y = padding + row * (swatchSize + rowSpacing);
    return {x, y, swatchSize, swatchSize};
}

int GroupColorPicker::swatchAt(QPoint point) const
{
    for (int i = 0; i < swatches_.size(); ++i) {
        if (swatchRect(i).contains(point))
            return i;
    }
    return -1;
}

void GroupColorPicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Palette::grey2A);
    for (int i = 0; i < swatches_.size(); ++i) {
        const QRectF box = swatchRect(i);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colorFromHex(swatches_[i]));
        painter.drawEllipse(box);
        if (swatches_[i] == selectedHex_) {
            // The ring is inset by half its pen width, so its outer edge meets the swatch's edge
            // instead of spilling over.
            painter.setPen(QPen(Palette::white, 2.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(box.adjusted(1.25, 1.25, -1.25, -1.25));
        }
    }
}

void GroupColorPicker::mouseReleaseEvent(QMouseEvent *event)
{
    const int index = swatchAt(event->position().toPoint());
    if (index >= 0 && onSelect_)
        onSelect_(swatches_[index]);
}
