/*
 * Builds the named colours from hex strings during static initialisation and maps a theme number
 * to one of the accents. The settings overload only fetches the number and passes it to the
 * integer overload, so the fallback rule lives in one place. The language does not fix the order
 * of initialisation between source files, so a global elsewhere must not read these colours in its
 * own initialiser.
 */
#include "ui/Palette.h"

#include "ui/ColorHex.h"
#include "settings/UserSettings.h"

// A grey's suffix is the byte repeated for red, green and blue, so grey1A is 1A1A1A and a higher
// suffix is a lighter grey.
const QColor Palette::grey11 = colorFromHex(QStringLiteral("111111"));
const QColor Palette::grey1A = colorFromHex(QStringLiteral("1A1A1A"));
const QColor Palette::grey22 = colorFromHex(QStringLiteral("222222"));
const QColor Palette::grey2A = colorFromHex(QStringLiteral("2A2A2A"));
const QColor Palette::grey33 = colorFromHex(QStringLiteral("333333"));
const QColor Palette::grey37 = colorFromHex(QStringLiteral("373737"));
const QColor Palette::grey3A = colorFromHex(QStringLiteral("3A3A3A"));
const QColor Palette::grey44 = colorFromHex(QStringLiteral("444444"));
const QColor Palette::grey55 = colorFromHex(QStringLiteral("555555"));
const QColor Palette::grey66 = colorFromHex(QStringLiteral("666666"));
const QColor Palette::grey6A = colorFromHex(QStringLiteral("6A6A6A"));
const QColor Palette::greyA9 = colorFromHex(QStringLiteral("A9A9A9"));
const QColor Palette::greyB9 = colorFromHex(QStringLiteral("B9B9B9"));
const QColor Palette::greyC9 = colorFromHex(QStringLiteral("C9C9C9"));
const QColor Palette::white = colorFromHex(QStringLiteral("FFFFFF"));
const QColor Palette::orange = colorFromHex(QStringLiteral("FFA44F"));
const QColor Palette::warningRed = colorFromHex(QStringLiteral("F07676"));

const QColor Palette::theme0 = colorFromHex(QStringLiteral("CAD8E8"));
const QColor Palette::theme1 = colorFromHex(QStringLiteral("E4C8C8"));
const QColor Palette::theme2 = colorFromHex(QStringLiteral("CEE9D1"));
const QColor Palette::theme3 = colorFromHex(QStringLiteral("E2E09F"));
const QColor Palette::theme4 = colorFromHex(QStringLiteral("8C95F0"));
const QColor Palette::theme5 = colorFromHex(QStringLiteral("E193AF"));
const QColor Palette::theme6 = colorFromHex(QStringLiteral("B1E494"));
const QColor Palette::theme7 = colorFromHex(QStringLiteral("F8D796"));

QColor Palette::themeColor(int selectedTheme)
{
    switch (selectedTheme) {
    case 1: return theme1;
    case 2: return theme2;
    case 3: return theme3;
    case 4: return theme4;
    case 5: return theme5;
    case 6: return theme6;
    case 7: return theme7;
    // Takes 0, negative numbers and 8 upwards. A new theme needs its own case above, or it shows
    // in the colour of theme 0.
    default: return theme0;
    }
}

QColor Palette::themeColor(const UserSettings &settings)
{
    return themeColor(settings.selectedTheme());
}
