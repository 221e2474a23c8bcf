/*
 * Reads names as text: counts and cuts them by user-perceived character, parses integers, drops
 * extensions and classifies code points. Both grapheme functions answer plain text from its unit
 * count and walk Qt's boundary finder for the rest. Returned views point into the caller's text,
 * which must outlive them.
 */
#include "settings/NameText.h"

#include <QTextBoundaryFinder>

#include <limits>

namespace NameText {

namespace {

// Text below U+0300 holds no combining marks and no surrogates, so each code unit is one
// character; only CR LF joins two.
bool isOneUnitPerCharacter(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x300 || c == u'\r')
            return false;
    }
    return true;
}

} // namespace

qsizetype graphemeCount(QStringView text)
{
    if (isOneUnitPerCharacter(text))
        return text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    // The finder starts at 0 and stops at the end of each character, so the stops are the count:
    // "e" followed by U+0301 is two units but one stop.
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QStringView graphemePrefix(QStringView text, qsizetype count)
{
    if (count <= 0)
        return text.first(0);
    if (isOneUnitPerCharacter(text))
        return text.first(std::min(count, text.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    // `end` keeps the last boundary reached, so a text with fewer than `count` characters comes
    // back whole.
    qsizetype end = 0;
    for (qsizetype n = 0; n < count; ++n) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            break;
        end = next;
    }
    return text.first(end);
}

std::optional<qint64> parseInteger(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.sliced(1);
    }
    // Refuses a lone sign as well as empty text.
    if (text.isEmpty())
        return std::nullopt;
    // Accumulate towards the negative side, which has room for the smallest value.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        // Tests whether value * 10 - digit would fall below `lowest`, without overflowing. At
        // value -922337203685477580 a digit 8 passes and gives exactly `lowest`; for a 9 the bound
        // truncates to -922337203685477579 and the text is refused.
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // 9223372036854775808 without a minus ends up here; its negation would not fit 64 bits.
    if (value == lowest)
        return std::nullopt;
    return -value;
}

QStringView withoutExtension(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // "kit.tar.gz" gives "kit.tar". In "v1.2/kick" the last dot belongs to a folder, so the text
    // is returned unchanged.
    if (dot <= 0 || name.indexOf(u'/', dot) != -1)
        return name;
    return name.first(dot);
}

bool isAlphanumeric(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// `i` must be a valid index. An unpaired surrogate is returned as its own value with length 1, so
// a caller stepping by `length` still advances.
CodePoint codePointAt(QStringView text, qsizetype i)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text[i + 1]), 2};
    return {c.unicode(), 1};
}

} // namespace NameText
