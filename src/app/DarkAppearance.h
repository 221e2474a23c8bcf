#pragma once

class QApplication;

// The application is always dark: Fusion style with a dark palette. Disabled text is drawn
// flat (no etched shadow); menu entries marked with DestructiveAction draw their text in
// Palette::warningRed. Main thread only.
namespace DarkAppearance {
void apply(QApplication &app);
}
