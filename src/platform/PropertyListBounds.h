#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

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

// The 32 bytes that end a binary list: the width of its offsets and of its object references,
// how many objects it holds, which one is the top and where the table of their offsets begins.
struct BinaryTrailer {
    int offsetSize = 0;
    int refSize = 0;
    quint64 objectCount = 0;
    quint64 topObject = 0;
    quint64 tableOffset = 0;
};
inline constexpr qsizetype binaryTrailerSize = 32;

// The trailer in `last`, the last 32 bytes of binary data `size` bytes long, when its widths
// are possible and its table of offsets lies after the header and before the trailer with room
// for every object's offset. The one reader of a binary list's end: the checks below and the
// readers of a file's ends (PropertyListFile) go through it.
std::optional<BinaryTrailer> binaryTrailer(QByteArrayView last, quint64 size);

// What the first bytes of a binary object with a count (data, text, arrays, sets and
// dictionaries) say: its type (the marker's upper four bits), its count (bytes, characters or
// entries) and how many bytes the marker and count take. nullopt when the count runs past
// `bytes` or is no integer of 1 to 8 bytes.
struct BinaryObjectHeader {
    int type = 0;
    quint64 count = 0;
    int length = 0;
};
std::optional<BinaryObjectHeader> binaryObjectHeader(QByteArrayView bytes);

// True when binary ("bplist00") data keeps within the bounds; false for a malformed offset
// table or object reference as well.
bool binaryWithinBounds(const QByteArray &data, int depthLimit = maxDepth, qint64 nodeLimit = maxNodes);

// True when the nesting of <array> and <dict> elements in XML data stays within depthLimit and
// the text holds no NUL character, raw or as a character reference.
bool xmlWithinBounds(const QByteArray &data, int depthLimit = maxDepth);

} // namespace PropertyListBounds
