#pragma once

#include <QByteArray>

// Checks a property list's shape before it is handed to the parser, whose readers (and ours)
// walk nested arrays and dictionaries on the call stack and copy objects that a binary list
// shares, and whose string readers abort on a NUL character. A list nested deeper than
// `maxDepth`, one whose objects refer to themselves, a binary list that expands to more than
// `maxNodes` values, or a string holding a NUL is refused. Pure functions; any thread.
namespace PropertyListBounds {

// Far above any file this application writes (the deepest nests a handful of levels).
inline constexpr int maxDepth = 512;
// A million hidden paths and as many tags fit with room to spare.
inline constexpr qint64 maxNodes = 16'000'000;

// True when binary ("bplist00") data keeps within the bounds; false for a malformed offset
// table or object reference as well.
bool binaryWithinBounds(const QByteArray &data, int depthLimit = maxDepth, qint64 nodeLimit = maxNodes);

// True when the nesting of <array> and <dict> elements in XML data stays within depthLimit and
// the text holds no NUL character, raw or as a character reference.
bool xmlWithinBounds(const QByteArray &data, int depthLimit = maxDepth);

} // namespace PropertyListBounds
