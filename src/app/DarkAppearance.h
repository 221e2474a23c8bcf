#pragma once

class QApplication;

// The application is always dark: Fusion style with a dark palette.
namespace DarkAppearance {
void apply(QApplication &app);
}
