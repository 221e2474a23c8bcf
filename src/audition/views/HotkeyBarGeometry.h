#pragma once

// Where things stand on the hotkey bar, in logical pixels. Pure.
namespace HotkeyBarGeometry {

inline constexpr int barHeight = 36;
inline constexpr int slotSpacing = 5; // between slots, and after the last
inline constexpr int barPadding = 5;  // before the set indicator
inline constexpr int indicatorWidth = 20;
inline constexpr int hoverLabelInset = 4;
inline constexpr int hoverLabelLift = 12; // the label's centre above the bar's top edge

// The width of each of the nine slots in a bar of the given width.
double slotWidth(double barWidth);
// The horizontal centre of a slot.
double slotCentre(double barWidth, int slot);
// The hover label's centre: over its slot, kept 4 px inside the bar, or centred in the bar
// when it is too wide for both.
double labelCentre(double barWidth, double slotCentre, double labelWidth);

} // namespace HotkeyBarGeometry
