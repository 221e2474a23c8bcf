/*
 * Converts between colours and hex strings. Reading trims the punctuation at both ends, picks the
 * form by the number of characters left and falls back to white for other lengths. Writing gives
 * six upper-case digits without "#" and drops the alpha.
 */
#include "ui/ColorHex.h"

#include <QTextBoundaryFinder>

namespace {

bool isLetterOrDigit(QChar c)
{
    return c.isLetterOrNumber();
}

// The length as the user sees it: one per character, however many code units it takes.
qsizetype characterCount(QStringView text)
{
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        return text.size();
    // Counting graphemes keeps a letter with a combining accent at one character.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.toString());
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

quint64 leadingHexValue(QStringView text)
{
    quint64 value = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        int nibble = -1;
        if (u >= '0' && u <= '9')
            nibble = u - '0';
        else if (u >= 'a' && u <= 'f')
            nibble = u - 'a' + 10;
        else if (u >= 'A' && u <= 'F')
            nibble = u - 'A' + 10;
        // Reading stops at the first character that is no hex digit, so "12zzzz" has the value 18.
        if (nibble < 0)
            break;
        value = (value << 4) | quint64(nibble);
    }
    return value;
}

} // namespace

QColor colorFromHex(const QString &hex)
{
    qsizetype begin = 0;
    qsizetype end = hex.size();
    while (begin < end && !isLetterOrDigit(hex.at(begin)))
        ++begin;
    while (end > begin && !isLetterOrDigit(hex.at(end - 1)))
        --end;
    const QStringView trimmed = QStringView(hex).mid(begin, end - begin);

    switch (characterCount(trimmed)) {
    case 6: {
        const quint64 value = leadingHexValue(trimmed);
        // "#EF5356" is trimmed to "EF5356" and gives 239, 83, 86.
        return QColor(int((value >> 16) & 255), int((value >> 8) & 255), int(value & 255));
    }
    case 3: {
        const quint64 value = leadingHexValue(trimmed);
        // Multiplying by 17 doubles a digit: "F80" gives 255, 136, 0, the same as "FF8800".
        return QColor(int(((value >> 8) & 15) * 17), int(((value >> 4) & 15) * 17), int((value & 15) * 17));
    }
    default:
        return QColor(255, 255, 255);
    }
}

QString hexFromColor(const QColor &color)
{
    return color.name(QColor::HexRgb).mid(1).toUpper();
}
