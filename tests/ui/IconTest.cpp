#include "ui/Icon.h"

#include <QFile>
#include <QImage>
#include <QSet>

#include "CapturedConsole.h"

#include <gtest/gtest.h>

namespace {

// The colours of the opaque pixels of a drawn icon.
QSet<QRgb> opaqueColors(const QPixmap &pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    QSet<QRgb> colors;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) == 255)
                colors.insert(image.pixel(x, y) & 0xFFFFFF);
        }
    }
    return colors;
}

} // namespace

TEST(Icon, EveryNameInTheTableIsACompiledResourceDrawnInTheAskedColour)
{
    const QStringList names = Icon::names();
    ASSERT_FALSE(names.isEmpty());
    for (const char *needed : {"PhX", "PhSearch", "PhFilter", "PhFolder", "PhGearFine", "PhArrowsClockwise", "PhMidi",
                               "PhWaveform", "trash", "checkmark", "arrow.triangle.2.circlepath", "eye.slash",
                               "folder.badge.plus"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(needed))) << needed;
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString path = Icon::resourcePath(name);
        ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
        EXPECT_TRUE(Icon::tintedSvg(name, Qt::red).contains("#ff0000"));
        const QSet<QRgb> colors = opaqueColors(Icon::pixmap(name, {32, 32}, QColor(0x12, 0x34, 0x56)));
        EXPECT_EQ(colors, QSet<QRgb>{0x123456});
    }
}

TEST(Icon, UnknownNameDrawsTheFallbackAndSaysSoOnce)
{
    CapturedConsole console;
    const QPixmap first = Icon::pixmap("no.such.icon", {32, 32}, Qt::white);
    Icon::pixmap("no.such.icon", {24, 24}, Qt::white);
    EXPECT_EQ(console.lines(), QStringList{QStringLiteral("Unknown icon \"no.such.icon\"")});
    EXPECT_TRUE(Icon::resourcePath("no.such.icon").isEmpty());
    EXPECT_FALSE(opaqueColors(first).isEmpty());
    // Menus get the same drawing through QIcon.
    EXPECT_FALSE(Icon::icon("PhX", Qt::white).pixmap(16, 16).isNull());
}

TEST(Icon, TheSpaceKeyIsAnOpenBoxNotAMinusSign)
{
    // The space bar's cap: a bar along the bottom with its two ends turned up; a minus sign is
    // one level line with nothing above or below it.
    const QImage image = Icon::pixmap("space", {32, 32}, Qt::white).toImage().convertToFormat(QImage::Format_ARGB32);
    const auto inked = [&](int x, int y) { return qAlpha(image.pixel(x, y)) > 128; };
    int top = 32, bottom = -1, left = 32, right = -1;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            if (inked(x, y)) {
                top = std::min(top, y), bottom = std::max(bottom, y);
                left = std::min(left, x), right = std::max(right, x);
            }
        }
    }
    ASSERT_GE(bottom, 0);
    EXPECT_GE(bottom - top, 6);       // taller than a line
    const int upper = top + 1;        // a row through the raised ends
    EXPECT_TRUE(inked(left + 1, upper));
    EXPECT_TRUE(inked(right - 1, upper));
    EXPECT_FALSE(inked(16, upper));   // open above the bar
    EXPECT_TRUE(inked(16, bottom - 1)); // the bar itself
}
