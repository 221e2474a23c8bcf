#include "ui/AppFont.h"
#include "ui/ColorHex.h"
#include "platform/Defaults.h"
#include "ui/FittedFieldWidth.h"
#include "ui/Layout.h"
#include "ui/Palette.h"
#include "settings/UserSettings.h"

#include "TempDir.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <cmath>

TEST(ColorHex, ReadsSixAndThreeDigitFormsAndFallsBackToWhite)
{
    struct Case {
        const char *hex;
        int red, green, blue;
    };
    const Case cases[] = {
        {"F07676", 0xF0, 0x76, 0x76},
        {"#F07676", 0xF0, 0x76, 0x76},
        {"F07676;", 0xF0, 0x76, 0x76},
        {"  f07676 ", 0xF0, 0x76, 0x76},
        {"F76", 0xFF, 0x77, 0x66},
        {"#abc", 0xAA, 0xBB, 0xCC},
        // Any other length is white, even when the digits are valid.
        {"", 255, 255, 255},
        {"#", 255, 255, 255},
        {"F0767", 255, 255, 255},
        {"F0767600", 255, 255, 255},
        // Six characters: digits are read from the start as far as they go.
        {"ZZZZZZ", 0, 0, 0},
        {"12G456", 0, 0, 0x12},
        {"F0 676", 0, 0, 0xF0},
        // Inner characters stay and count towards the length.
        {"F0-76", 255, 255, 255},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hex);
        const QColor color = colorFromHex(QString::fromUtf8(c.hex));
        EXPECT_EQ(color, QColor(c.red, c.green, c.blue));
        EXPECT_EQ(color.alpha(), 255);
    }
}

TEST(ColorHex, CountsCharactersNotCodeUnits)
{
    // Three characters in four code units: the three-digit form, whose scan stops after "A".
    EXPECT_EQ(colorFromHex(QString::fromUtf8("A\xF0\x9F\x8E\xB5" "B")), QColor(0, 0, 0xAA));
    EXPECT_EQ(hexFromColor(colorFromHex(QStringLiteral("#cad8e8"))), "CAD8E8");
}

TEST(Palette, ThemeColorFollowsTheSettingAndFallsBackToThemeZero)
{
    TempDir dir;
    Defaults defaults(dir.filePath("defaults.plist"));
    UserSettings settings(defaults);
    const std::pair<int, QColor> cases[] = {
        {0, QColor(0xCA, 0xD8, 0xE8)}, {1, QColor(0xE4, 0xC8, 0xC8)}, {2, QColor(0xCE, 0xE9, 0xD1)},
        {3, QColor(0xE2, 0xE0, 0x9F)}, {4, QColor(0x8C, 0x95, 0xF0)}, {5, QColor(0xE1, 0x93, 0xAF)},
        {6, QColor(0xB1, 0xE4, 0x94)}, {7, QColor(0xF8, 0xD7, 0x96)}, {8, QColor(0xCA, 0xD8, 0xE8)},
        {-1, QColor(0xCA, 0xD8, 0xE8)},
    };
    for (const auto &[theme, expected] : cases) {
        SCOPED_TRACE(theme);
        settings.setSelectedTheme(theme);
        EXPECT_EQ(Palette::themeColor(settings), expected);
    }
    EXPECT_EQ(Palette::warningRed, colorFromHex("F07676"));
}

TEST(AppFont, SizesAreOnePointOneTimesTheBaseInLogicalPixels)
{
    EXPECT_DOUBLE_EQ(AppFont::sizeFor(9), 9.9);
    EXPECT_DOUBLE_EQ(AppFont::sizeFor(12), 13.200000000000001);
    const struct {
        const QFont &font;
        double size;
    } sizes[] = {{AppFont::regular7(), 7.7}, {AppFont::bold9(), 9.9},     {AppFont::regular12(), 13.2},
                 {AppFont::regular13(), 14.3}, {AppFont::medium14(), 15.4}, {AppFont::medium16(), 17.6}};
    for (const auto &c : sizes) {
        SCOPED_TRACE(c.size);
        // Stretched in whole percents: within half a percent of the asked size.
        EXPECT_NEAR(AppFont::size(c.font), c.size, c.size * 0.005);
    }
    EXPECT_EQ(AppFont::bold9().weight(), QFont::Bold);
    EXPECT_EQ(AppFont::medium14().weight(), QFont::Medium);
    EXPECT_EQ(AppFont::regular10().weight(), QFont::Normal);
    EXPECT_FALSE(AppFont::family().isEmpty());
}

TEST(AppFont, FractionalSizesReachTheDrawnText)
{
    // 13.2 px text is 1.5 % wider than 13 px text, 15.4 px text 2.7 % wider than 15 px text and
    // 17.6 px text 2.2 % narrower than 18 px text; a size rounded to whole pixels would draw each
    // pair alike.
    const QString text = QStringLiteral("Drum Loops 120 BPM, Vocal Chops and Pads in A Minor");
    const struct {
        const QFont &font;
        double rounded;
    } cases[] = {{AppFont::regular12(), 13}, {AppFont::regular14(), 15}, {AppFont::medium16(), 18}};
    for (const auto &c : cases) {
        const double size = AppFont::size(c.font);
        SCOPED_TRACE(size);
        QFont whole = AppFont::resized(c.font, c.rounded);
        const double ratio = QFontMetricsF(c.font).horizontalAdvance(text) / QFontMetricsF(whole).horizontalAdvance(text);
        EXPECT_NEAR(ratio, size / c.rounded, 0.006);
        EXPECT_NEAR(AppFont::size(whole), c.rounded, 1e-9);
    }
}

TEST(FittedFieldWidth, PadsTheMeasuredTextAndClampsIt)
{
    const QFont font = AppFont::regular12();
    const double text = std::ceil(QFontMetricsF(font).horizontalAdvance("Drums"));
    struct Case {
        QString text;
        double min, max;
        FittedWidth expected;
    };
    const Case cases[] = {
        {"", 0, 200, {4, 0}},
        {"", 30, 200, {30, 0}},
        {"", 2, 3, {3, 1}},
        {"Drums", 0, 200, {text + 4, 0}},
        {"Drums", text + 10, 200, {text + 10, 0}},
        {"Drums", 0, 20, {20, text + 4 - 20}},
        // A minimum above the maximum gives the maximum.
        {"Drums", 300, 200, {200, 100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " " + std::to_string(c.min) + " " + std::to_string(c.max));
        EXPECT_EQ(fittedFieldWidth(c.text, font, c.min, c.max), c.expected);
    }
    EXPECT_EQ(Layout::nameFieldMaxWidth, 200.0);
}
