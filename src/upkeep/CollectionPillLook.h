#pragma once

#include "upkeep/CollectionPillMotion.h"

#include <QColor>

// The colours and opacities a collection pill is drawn with, at any point of its motion: each
// one stands between its values for the two ends of the shares it follows.
//   selection: fill grey 2A -> grey 1A under the theme colour at 0 -> 0.25, outline theme colour
//              at 0 -> 0.5, name grey 66 -> white, dot and hide-mark outline in the collection's
//              colour at 0.5 -> 1;
//   dimming:   the grey fill and an unselected hide mark at 1 -> 0.4;
//   mark:      the dot fades out as the hide mark fades in, and the name moves along with them;
//   marked:    the marked hide mark over the unmarked one; a selected marked one at 0.8.
// Window-free; any thread.
struct CollectionPillLook {
    QColor baseFill;
    QColor themeFill;
    QColor outline;
    QColor foreground;
    QColor dot;
    double dotOpacity = 1;
    // The outline of the unmarked hide mark.
    QColor markTint;
    double markOpacity = 0;
    // How much of the marked look covers the unmarked one.
    double markedShare = 0;
    // Where the name stands between its place after the dot (0) and after the hide mark (1).
    double namePlace = 0;

    static CollectionPillLook at(const CollectionPillMotion::Shares &shares, const QColor &collectionColor,
                                 const QColor &themeColor);
};
