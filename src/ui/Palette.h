#pragma once

#include <QColor>

class UserSettings;

// The named colours every screen draws with, and the accent colours of the themes.
struct Palette {
    static const QColor grey11;
    static const QColor grey1A;
    static const QColor grey22;
    static const QColor grey2A;
    static const QColor grey33;
    static const QColor grey37;
    static const QColor grey3A;
    static const QColor grey44;
    static const QColor grey55;
    static const QColor grey66;
    static const QColor grey6A;
    static const QColor greyA9;
    static const QColor greyB9;
    static const QColor greyC9;
    static const QColor white;
    static const QColor orange;
    // Missing items and destructive buttons.
    static const QColor warningRed;

    static const QColor theme0;
    static const QColor theme1;
    static const QColor theme2;
    static const QColor theme3;
    static const QColor theme4;
    static const QColor theme5;
    static const QColor theme6;
    static const QColor theme7;

    // The accent colour of a theme number: 1 to 7 pick their own, anything else theme 0.
    static QColor themeColor(int selectedTheme);
    // The accent colour of the user's current theme, read afresh on every call.
    static QColor themeColor(const UserSettings &settings);
};
