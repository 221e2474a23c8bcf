#pragma once

#include <QString>

// The one rule for workspace names, typed or read back (the registry, a workspace file's mark):
// a name is one line of printable text, trimmed, and at most maxLength characters long.
// Pure functions; any thread.
namespace WorkspaceName {

// The longest name kept, in user-perceived characters.
inline constexpr qsizetype maxLength = 100;

// The name as the list keeps it: every control character and line break becomes a blank, the
// result is trimmed at both ends and cut to its first maxLength characters (and trimmed again).
// Empty when nothing is left.
QString cleaned(const QString &name);

} // namespace WorkspaceName
