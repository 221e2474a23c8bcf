#pragma once

#include <QString>

// The state a tag pill is drawn in; the view embedding the tag grid decides it per tag.
enum class TagButtonState : int {
    off = 0,       // the tag does not apply
    on = 1,        // it applies (to every edited item, or it is chosen as a filter)
    inherited = 2, // it applies to every edited item, to one at least through a folder above
    mixed = 3,     // it applies to some of the edited items only
};

// How a pill of a state looks: whether the label is in the accent colour (else grey), its
// opacity, the opacity of the accent tint on the face, and whether the outline shows.
struct TagPillLook {
    bool accentLabel = false;
    double labelOpacity = 1;
    double tintOpacity = 0;
    bool outlined = false;
    bool operator==(const TagPillLook &) const = default;
};

TagPillLook tagPillLook(TagButtonState state);
// The pill's tooltip for the tag's name.
QString tagPillHelp(const QString &name, TagButtonState state);
