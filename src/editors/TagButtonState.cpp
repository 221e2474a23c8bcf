/*
 * Maps each tag state to the look its pill is drawn with and to the tooltip that explains it.
 */
#include "editors/TagButtonState.h"

TagPillLook tagPillLook(TagButtonState state)
{
    switch (state) {
    case TagButtonState::off:
        return {};
    case TagButtonState::on:
    case TagButtonState::inherited:
        return {1, 1, 0.12, 1};
    case TagButtonState::mixed:
        return {1, 0.55, 0.06, 0};
    }
    // Reached only when state holds a value outside the enum; the pill then looks like off.
    return {};
}

QString tagPillHelp(const QString &name, TagButtonState state)
{
    switch (state) {
    case TagButtonState::mixed:
        return name + QStringLiteral(" — on some of the selection");
    case TagButtonState::inherited:
        return name + QStringLiteral(" — inherited from a folder above; click to remove it here");
    case TagButtonState::off:
    case TagButtonState::on:
        break;
    }
    return name;
}
