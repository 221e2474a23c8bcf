#include "browser/tree/views/TreeRowGeometry.h"
#include "browser/tree/views/TreeRowPainter.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

TEST(TreeRowPainter, TheIndexProgressBarFillsInTheThemeColour)
{
    TreeRow row;
    row.kind = TreeRow::Kind::IndexProgress;
    TreeRowStyle style;
    style.themeColor = QColor(0x12, 0xC4, 0x7A);
    style.indexProgress = {0.5, QStringLiteral("Indexing..."), false};
    const QRectF rect(0, 0, 320, 60);
    QImage image(320, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        TreeRowPainter::paint(painter, row, rect, style);
    }
    const QRectF content = TreeRowGeometry::contentRect(row, rect);
    const int y = int(content.top()) + 18;
    // A quarter of the way along lies in the filled half, three quarters in the track.
    const int filled = int(content.left() + content.width() / 4);
    const int track = int(content.left() + content.width() * 3 / 4);
    EXPECT_EQ(image.pixelColor(filled, y), style.themeColor);
    EXPECT_NE(image.pixelColor(track, y), style.themeColor);
}
