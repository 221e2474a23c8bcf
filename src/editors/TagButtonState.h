#pragma once

#include <QString>

// The state a tag pill is drawn in; the view embedding the tag grid decides it per tag.
enum class TagButtonState : int {
    off = 0,       // the tag does not apply
    on = 1,        // it applies (to every edited item, or it is chosen as a filter)
    inherited = 2, // it applies to every edited item, to one at least through a folder above
    mixed = 3,     // it applies to some of the edited items only
};

// How a pill of a state looks: how far the label is in the accent colour (1) rather than grey (0),
// its opacity, the opacity of the accent tint on the face, and how far the outline shows (0 to
// 1). A pill changing state passes through looks between those of its states.
struct TagPillLook {
    double accent = 0;
    double labelOpacity = 1;
    double tintOpacity = 0;
    double outline = 0;
    bool operator==(const TagPillLook &) const = default;
};

TagPillLook tagPillLook(TagButtonState state);
// The pill's tooltip for the tag's name.
QString tagPillHelp(const QString &name, TagButtonState state);
