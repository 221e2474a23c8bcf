/*
 * Paints tree rows and a folder drop zone into offscreen images and reads the pixels back. The row
 * tests hand a row and its style to the static painter, then ask the geometry functions for the
 * rectangles of bar, text and button, so drawing and layout are checked against each other. The
 * drop zone is a real widget, and its test collects the colours found anywhere in its picture
 * instead of looking at fixed places.
 */
#include "browser/tree/views/FolderDropZone.h"
#include "browser/tree/views/TreeRowGeometry.h"
#include "browser/tree/views/TreeRowPainter.h"
#include "platform/Defaults.h"
#include "settings/UserSettings.h"
#include "ui/Palette.h"
#include "TempDir.h"

#include <QImage>
#include <QList>
#include <QPainter>
#include <QSet>

#include <gtest/gtest.h>

#include <cmath>

TEST(TreeRowPainter, TheIndexProgressBarFillsInTheThemeColour)
{
    TreeRow row;
    row.kind = TreeRow::Kind::IndexProgress;
    TreeRowStyle style;
    // The three channels differ, so neither the black ground nor any grey can pass for this
    // colour.
    style.themeColor = QColor(0x12, 0xC4, 0x7A);
    style.indexProgress = {0.5, QStringLiteral("Indexing..."), false};
    const QRectF rect(0, 0, 320, 60);
    QImage image(320, 60, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so it is filled before anything is painted over it.
    image.fill(Qt::black);
    {
        // The inner scope ends the painter before the image is read below.
        QPainter painter(&image);
        TreeRowPainter::paint(painter, row, rect, style);
    }
    const QRectF bar = TreeRowGeometry::indexProgressBarRect(rect);
    const int y = int(bar.center().y());
    // A quarter of the way along lies in the filled half, three quarters in the track.
    const int filled = int(bar.left() + bar.width() / 4);
    // The track only has to differ from the theme colour; its own colour is not fixed here.
    const int track = int(bar.left() + bar.width() * 3 / 4);
    EXPECT_EQ(image.pixelColor(filled, y), style.themeColor);
    EXPECT_NE(image.pixelColor(track, y), style.themeColor);
}

TEST(TreeRowPainter, TheIndexProgressTextStandsAboveTheBarWithAPlainCancel)
{
    TreeRow row;
    row.kind = TreeRow::Kind::IndexProgress;
    TreeRowStyle style;
    // 0.32 agrees with the text: 64,000 / 200,000.
    style.indexProgress = {0.32, QStringLiteral("Building index\u2026 64,000 of 200,000"), true};
    const QRectF rect(0, 0, 320, TreeRowGeometry::indexProgressHeight);
    QImage image(rect.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    const QColor background(0x1A, 0x1A, 0x1A);
    image.fill(background);
    {
        QPainter painter(&image);
        TreeRowPainter::paint(painter, row, rect, style);
    }
    const QRectF text = TreeRowGeometry::indexProgressTextRect(rect);
    const QRectF bar = TreeRowGeometry::indexProgressBarRect(rect);
    const QRectF cancel = TreeRowGeometry::cancelButtonRect(rect);
    // Text line, 10 px, bar; the pair centred in the placeholder; "Cancel" ends the text line.
    EXPECT_DOUBLE_EQ(bar.top() - text.bottom(), 10.0);
    // Equal space above the text and below the bar means the pair is centred; 1 px is allowed for
    // rounding.
    EXPECT_NEAR(text.top() - rect.top(), rect.bottom() - bar.bottom(), 1.0);
    EXPECT_DOUBLE_EQ(cancel.right(), rect.right() - TreeRowGeometry::placeholderInset);
    EXPECT_DOUBLE_EQ(cancel.top(), text.top());

    // Lists the rows of the area that hold at least one pixel unlike the background, from top to
    // bottom. The break enters a row once, and the rounded-up bottom keeps a row that is only
    // partly covered.
    const auto inkRows = [&](const QRectF &area) {
        QList<int> rows;
        for (int y = int(area.top()); y < int(std::ceil(area.bottom())); ++y) {
            for (int x = int(area.left()); x < int(area.right()); ++x) {
                if (image.pixelColor(x, y) != background) {
                    rows.append(y);
                    break;
                }
            }
        }
        return rows;
    };
    // The progress text is drawn in the line above the bar.
    const QList<int> textInk = inkRows(QRectF(text.left(), rect.top(), cancel.left() - text.left(), bar.top() - rect.top()));
    // first() and last() below need a list that is not empty, hence the assertion.
    ASSERT_FALSE(textInk.isEmpty());
    // The search starts at the top of the row, so text drawn too high would give a first row above
    // the text line.
    EXPECT_GE(textInk.first(), int(text.top()));
    EXPECT_LT(textInk.last(), int(bar.top()));
    // "Cancel" is a plain title in B9B9B9: the corners of its rectangle stay unfilled.
    EXPECT_EQ(image.pixelColor(cancel.topLeft().toPoint()), background);
    // A QRectF's right and bottom lie one past the last pixel, hence the 1 taken off.
    EXPECT_EQ(image.pixelColor(QPoint(int(cancel.right()) - 1, int(cancel.bottom()) - 1)), background);
    // One pixel at full strength is enough, as the blended edges of the letters have other values.
    bool cancelInk = false;
    for (int y = int(cancel.top()); y < int(cancel.bottom()); ++y)
        for (int x = int(cancel.left()); x < int(cancel.right()); ++x)
            cancelInk = cancelInk || image.pixelColor(x, y) == QColor(0xB9, 0xB9, 0xB9);
    EXPECT_TRUE(cancelInk);
}

TEST(FolderDropZone, TheSymbolAndPromptAreGrey66AndTheLinkTheThemeColour)
{
    TempDir dir;
    Defaults defaults(dir.filePath(QStringLiteral("defaults.plist")));
    UserSettings settings(defaults);
    FolderDropZone zone(settings);
    zone.resize(320, 400);
    // On black, nothing blended from the drawn colours can come out as B9B9B9.
    QPalette black = zone.palette();
    black.setColor(QPalette::Window, Qt::black);
    zone.setPalette(black);
    // Makes Qt paint the Window colour behind the zone, so soft edges blend with black.
    zone.setAutoFillBackground(true);
    const QImage image = zone.grab().toImage();
    QSet<QRgb> solid; // the colours drawn at full strength
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                solid.insert(image.pixel(x, y) & 0xFFFFFF);
    // Both sides drop the alpha byte: 0xFF112233 and 0x112233 count as the same colour.
    EXPECT_TRUE(solid.contains(Palette::grey66.rgb() & 0xFFFFFF));
    EXPECT_TRUE(solid.contains(Palette::themeColor(settings).rgb() & 0xFFFFFF));
    EXPECT_FALSE(solid.contains(Palette::greyB9.rgb() & 0xFFFFFF));
}
