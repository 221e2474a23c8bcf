#include "library/index/StableFileID.h"

#include <QChar>
#include <QHashSeed>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <array>

QUuid stableFileID(QStringView path)
{
    // XXH3 reads every byte of the path and its length and gives the same value on every
    // processor for a seed. Qt's string hash does neither: with AES instructions it reads only
    // the two ends of a path of 9-16 characters, so two such paths that share their first and
    // last eight characters would get one id.
    const quint64 hash = XXH3_64bits_withSeed(path.utf16(), size_t(path.size()) * sizeof(char16_t),
                                              XXH64_hash_t(QHashSeed::globalSeed()));
    std::array<uchar, 8> prefix{};
    // The first eight UTF-8 bytes, encoded by hand: this runs for every file handed out. Most
    // paths begin with eight ASCII characters.
    int filled = 0;
    if (path.size() >= 8 && std::all_of(path.begin(), path.begin() + 8, [](QChar c) { return c.unicode() < 0x80; })) {
        for (; filled < 8; ++filled)
            prefix[size_t(filled)] = uchar(path[filled].unicode());
    }
    for (qsizetype i = 0; i < path.size() && filled < 8; ++i) {
        char32_t c = path[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < path.size() && path[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(path[i], path[i + 1]);
            ++i;
        }
        uchar encoded[4];
        int length = 0;
        if (c < 0x80) {
            encoded[length++] = uchar(c);
        } else if (c < 0x800) {
            encoded[length++] = uchar(0xC0 | (c >> 6));
            encoded[length++] = uchar(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            encoded[length++] = uchar(0xE0 | (c >> 12));
            encoded[length++] = uchar(0x80 | ((c >> 6) & 0x3F));
            encoded[length++] = uchar(0x80 | (c & 0x3F));
        } else {
            encoded[length++] = uchar(0xF0 | (c >> 18));
            encoded[length++] = uchar(0x80 | ((c >> 12) & 0x3F));
            encoded[length++] = uchar(0x80 | ((c >> 6) & 0x3F));
            encoded[length++] = uchar(0x80 | (c & 0x3F));
        }
        for (int b = 0; b < length && filled < 8; ++b)
            prefix[size_t(filled++)] = encoded[b];
    }
    for (; filled < 8; ++filled)
        prefix[size_t(filled)] = uchar(8 + filled);
    // Bytes 0-7 of the id, most significant first, are its first three fields.
    return QUuid(uint(hash >> 32), ushort(hash >> 16), ushort(hash), prefix[0], prefix[1], prefix[2], prefix[3],
                 prefix[4], prefix[5], prefix[6], prefix[7]);
}
