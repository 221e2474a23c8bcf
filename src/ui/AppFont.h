#pragma once

#include <QFont>
#include <QString>

// The application's fonts: Inter (the system sans-serif where Inter is missing) at 1.1 times
// a base size, in logical pixels. Each name carries the weight and the base size. Made on first
// use after the application object exists; main thread only.
struct AppFont {
    static constexpr double scale = 1.1;

    static const QFont &bold9();
    static const QFont &bold10();
    static const QFont &bold12();
    static const QFont &medium10();
    static const QFont &medium14();
    static const QFont &medium16();
    static const QFont &regular7();
    static const QFont &regular9();
    static const QFont &regular10();
    static const QFont &regular11();
    static const QFont &regular12();
    static const QFont &regular13();
    static const QFont &regular14();

    // The size a base size is drawn at: base × 1.1 (9 gives 9.9).
    static constexpr double sizeFor(double baseSize) { return baseSize * scale; }

    // A font of the application family at the given size in logical pixels and weight. Qt
    // draws faces at whole pixels only, so the fraction is kept in the width: 13.2 is drawn 13 px
    // high and as wide as 13.2 px text (a 102 % stretch).
    static QFont make(double size, QFont::Weight weight = QFont::Normal);
    // The font at another size in logical pixels, the fraction kept as above.
    static QFont resized(const QFont &font, double size);
    // The size a font's text is as wide as, in logical pixels (13.26 for 13.2: the stretch goes
    // in whole percents).
    static double size(const QFont &font);

    // Makes Inter available and the application's default font; falls back to the system
    // sans-serif. Call once after the application object exists.
    static void install();
    // The family in use: "Inter" when available, else the system's sans-serif family.
    static QString family();
};
