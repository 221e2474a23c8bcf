#pragma once

class QApplication;

// The application is always dark: Fusion style with a dark palette. Disabled text is drawn
// flat (no etched shadow); menu entries marked with DestructiveAction draw their text in
// Palette::warningRed; a lone Alt leaves a menu open. Main thread only.
namespace DarkAppearance {
void apply(QApplication &app);
}
