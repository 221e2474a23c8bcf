#pragma once

#include <QString>

// The one rule for collection names typed by the user. Pure functions; any thread.
namespace CollectionName {

// The longest name the name field keeps, in user-perceived characters.
constexpr int maxLength = 24;

// The name without leading and trailing whitespace: spaces, tabs and line breaks alike, so a
// name of nothing but line breaks is empty.
QString trimmed(const QString &name);

// A name as the field keeps it while typing: inner line breaks become spaces (a name is one
// line), at most maxLength characters, and, when `capitalize` is set, the first character
// upper-cased.
QString limited(const QString &name, bool capitalize);

} // namespace CollectionName
