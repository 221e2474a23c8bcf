#pragma once

#include <QVariant>

// Whether two stored values are the same property-list value (PropertyList::same): of the same
// types throughout and equal. Where a list, a table or bytes share one copy, at any level, they
// are the same without a walk through them, so that comparing a value with an unchanged copy of
// itself costs nothing however big it is; values of separate storage (a text made from a
// literal, an empty text, a list built again) are compared by what they hold. Any thread, as for
// the values themselves.
bool sameStoredValue(const QVariant &a, const QVariant &b);
