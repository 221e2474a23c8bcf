/*
 * Plain arithmetic that divides the bar into nine equal slots and keeps a label within it.
 */
#include "audition/views/HotkeyBarGeometry.h"

#include <algorithm>

namespace HotkeyBarGeometry {

namespace {
constexpr double leadingFixed = barPadding + indicatorWidth + slotSpacing;
}

double slotWidth(double barWidth)
{
    // A bar 480 wide gives (480 - 30 - 5 - 40) / 9 = 45; slot 0 is then centred at 52.5.
    return (barWidth - leadingFixed - slotSpacing - 8.0 * slotSpacing) / 9.0;
}

double slotCentre(double barWidth, int slot)
{
    const double width = slotWidth(barWidth);
    return leadingFixed + slot * (width + slotSpacing) + width / 2.0;
}

double labelCentre(double barWidth, double slotCentre, double labelWidth)
{
    const double half = labelWidth / 2.0;
    const double lower = half + hoverLabelInset;
    const double upper = barWidth - hoverLabelInset - half;
    // std::clamp needs lower <= upper.
    if (lower > upper)
        return barWidth / 2.0;
    return std::clamp(slotCentre, lower, upper);
}

} // namespace HotkeyBarGeometry
