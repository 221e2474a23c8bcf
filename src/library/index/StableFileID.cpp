#include "library/index/StableFileID.h"

#include <QByteArray>
#include <QChar>
#include <QHash>
#include <QHashSeed>

#include <array>

QUuid stableFileID(QStringView path)
{
    std::array<char, 16> bytes{};
    const quint64 hash = qHash(path, QHashSeed::globalSeed());
    for (int i = 0; i < 8; ++i)
        bytes[i] = char((hash >> (56 - 8 * i)) & 0xFF);
    // The first eight UTF-8 bytes, encoded by hand: this runs for every file handed out.
    int filled = 0;
    for (qsizetype i = 0; i < path.size() && filled < 8; ++i) {
        char32_t c = path[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < path.size() && path[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(path[i], path[i + 1]);
            ++i;
        }
        char encoded[4];
        int length = 0;
        if (c < 0x80) {
            encoded[length++] = char(c);
        } else if (c < 0x800) {
            encoded[length++] = char(0xC0 | (c >> 6));
            encoded[length++] = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            encoded[length++] = char(0xE0 | (c >> 12));
            encoded[length++] = char(0x80 | ((c >> 6) & 0x3F));
            encoded[length++] = char(0x80 | (c & 0x3F));
        } else {
            encoded[length++] = char(0xF0 | (c >> 18));
            encoded[length++] = char(0x80 | ((c >> 12) & 0x3F));
            encoded[length++] = char(0x80 | ((c >> 6) & 0x3F));
            encoded[length++] = char(0x80 | (c & 0x3F));
        }
        for (int b = 0; b < length && filled < 8; ++b)
            bytes[8 + filled++] = encoded[b];
    }
    for (; filled < 8; ++filled)
        bytes[8 + filled] = char(8 + filled);
    return QUuid::fromRfc4122(QByteArrayView(bytes.data(), bytes.size()));
}
