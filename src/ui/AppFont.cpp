#include "ui/AppFont.h"

#include "platform/Logging.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>

#include <algorithm>
#include <cmath>

namespace {

const QString interFamily = QStringLiteral("Inter");

// Where Debian's fonts-inter puts its faces; fontconfig usually knows them already.
const char *const interFolders[] = {"/usr/share/fonts/opentype/inter", "/usr/share/fonts/truetype/inter"};

bool interAvailable()
{
    return QFontDatabase::families().contains(interFamily);
}

void registerInterFaces()
{
    for (const char *folder : interFolders) {
        const QDir dir(QString::fromLatin1(folder));
        const QStringList faces = dir.entryList({QStringLiteral("Inter-*.otf"), QStringLiteral("Inter-*.ttf")}, QDir::Files);
        for (const QString &face : faces)
            QFontDatabase::addApplicationFont(dir.filePath(face));
    }
}

QString resolveFamily()
{
    if (!interAvailable())
        registerInterFaces();
    if (interAvailable())
        return interFamily;
    qCWarning(lcUi).noquote() << QStringLiteral("Font Inter not found; using the system sans-serif");
    QFont fallback;
    fallback.setStyleHint(QFont::SansSerif);
    return QFontInfo(fallback).family();
}

} // namespace

QString AppFont::family()
{
    static const QString resolved = resolveFamily();
    return resolved;
}

QFont AppFont::make(double size, QFont::Weight weight)
{
    QFont font(family());
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(weight);
    return resized(font, size);
}

QFont AppFont::resized(const QFont &font, double size)
{
    // Qt loads every face at a whole number of device pixels, whether the size is asked in
    // pixels or in points. The fraction is kept in the width: the nearest whole pixel size,
    // stretched sideways to the asked size (13.2 px is 13 px at 102 %, 17.6 px is 18 px at 98 %),
    // so that text is as wide as at the fractional size and as tall as the nearest pixel allows.
    QFont result = font;
    const double wanted = std::max(1.0, size);
    const int pixels = std::max(1, int(std::lround(wanted)));
    result.setPixelSize(pixels);
    const int stretch = int(std::lround(100.0 * wanted / pixels));
    result.setStretch(stretch == 100 ? QFont::AnyStretch : stretch);
    return result;
}

double AppFont::size(const QFont &font)
{
    const double stretch = font.stretch() == QFont::AnyStretch ? 100.0 : font.stretch();
    const double pixels = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    return pixels * stretch / 100.0;
}

void AppFont::install()
{
    QFont base = make(sizeFor(12));
    QApplication::setFont(base);
}

#define PLIM_APP_FONT(name, weight, base)                                   \
    const QFont &AppFont::name()                                            \
    {                                                                       \
        static const QFont font = make(sizeFor(base), QFont::weight);       \
        return font;                                                        \
    }

PLIM_APP_FONT(bold9, Bold, 9)
PLIM_APP_FONT(bold10, Bold, 10)
PLIM_APP_FONT(bold12, Bold, 12)
PLIM_APP_FONT(medium10, Medium, 10)
PLIM_APP_FONT(medium14, Medium, 14)
PLIM_APP_FONT(medium16, Medium, 16)
PLIM_APP_FONT(regular7, Normal, 7)
PLIM_APP_FONT(regular9, Normal, 9)
PLIM_APP_FONT(regular10, Normal, 10)
PLIM_APP_FONT(regular11, Normal, 11)
PLIM_APP_FONT(regular12, Normal, 12)
PLIM_APP_FONT(regular13, Normal, 13)
PLIM_APP_FONT(regular14, Normal, 14)

#undef PLIM_APP_FONT
