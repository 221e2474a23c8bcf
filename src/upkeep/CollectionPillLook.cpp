/*
 * Blends each colour and opacity of a pill straight from the shares, keeping no state of its own.
 */
#include "upkeep/CollectionPillLook.h"

#include "ui/Motion.h"
#include "ui/Palette.h"

namespace {

double between(double from, double to, double share)
{
    // Linear: between(1.0, 0.4, 0.5) is 0.7.
    return from + (to - from) * share;
}

QColor withAlpha(QColor color, double alpha)
{
    // Scales the alpha the colour already has, so a theme colour at 0.5 ends at 0.125 under a
    // factor of 0.25.
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

} // namespace

CollectionPillLook CollectionPillLook::at(const CollectionPillMotion::Shares &shares, const QColor &collectionColor,
                                          const QColor &themeColor)
{
    const double selected = shares.selected;
    CollectionPillLook look;
    look.baseFill = withAlpha(Motion::mixColors(Palette::grey2A, Palette::grey1A, selected),
                              between(1.0, 0.4, shares.dimmed));
    look.themeFill = withAlpha(themeColor, 0.25 * selected);
    look.outline = withAlpha(themeColor, 0.5 * selected);
    look.foreground = Motion::mixColors(Palette::grey66, Palette::white, selected);
    look.dot = withAlpha(collectionColor, between(0.5, 1.0, selected));
    look.dotOpacity = 1.0 - shares.mark;
    look.markTint = look.dot;
    // Unselected, a hidden collection's mark is dimmed with its pill; selected, a marked one is
    // drawn at 0.8 and an unmarked one whole.
    const double unselected = between(1.0, 0.4, shares.dimmed);
    // For a dimmed, marked pill the mark goes from 0.4 unselected to 0.8 selected, and stands at
    // 0.6 halfway through the selection.
    const double whenSelected = between(unselected, 0.8, shares.marked);
    look.markOpacity = shares.mark * between(unselected, whenSelected, selected);
    look.markedShare = shares.marked;
    look.namePlace = shares.mark;
    return look;
}
