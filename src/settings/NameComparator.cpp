/*
 * Orders items by roman numeral, then BPM, then collated name, the first two only when switched
 * on. compare() weighs one pair directly, while key() and sort() go through appendKey(), which
 * writes the same criteria as bytes. Both routes must take the criteria in the same sequence with
 * absent values last, or they would disagree. Keys compare meaningfully only when built with equal
 * options, since a criterion that is off leaves no bytes.
 */
#include "settings/NameComparator.h"

#include "settings/NameCollation.h"
#include "settings/UserSettings.h"

NameOrderOptions NameOrderOptions::from(const UserSettings &settings)
{
    return {settings.sortRomanNumerals(), settings.sortByBPM()};
}

namespace {

// Lower case as far as the numeral rule looks: the ASCII letters and "Ø". No other character
// lower-cases to one the rule compares with.
char16_t folded(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'A' && u <= u'Z')
        return char16_t(u + (u'a' - u'A'));
    if (u == u'\u00D8')
        return u'\u00F8';
    return u;
}

// Only `text` is folded, so the prefix must be passed in lower case.
bool startsWithFolded(QStringView text, QStringView lowerPrefix)
{
    if (text.size() < lowerPrefix.size())
        return false;
    for (qsizetype i = 0; i < lowerPrefix.size(); ++i) {
        if (folded(text[i]) != lowerPrefix[i].unicode())
            return false;
    }
    return true;
}

template <typename T>
int compareOptional(const std::optional<T> &a, const std::optional<T> &b)
{
    // Needs nothing but operator<. Two absent values tie, which leaves the decision to the next
    // criterion.
    if (a && b)
        return *a < *b ? -1 : *b < *a ? 1 : 0;
    if (a)
        return -1; // present before absent
    if (b)
        return 1;
    return 0;
}

} // namespace

std::optional<int> NameComparator::romanNumeralValue(QStringView name)
{
    struct Numeral {
        QStringView text;
        int value;
    };
    // Longer numerals before the shorter ones they start with.
    static constexpr Numeral numerals[] = {
        {u"vii", 7}, {u"iii", 3}, {u"vi", 6}, {u"iv", 4}, {u"ii", 2}, {u"v", 5}, {u"i", 1},
    };

    QStringView rest = name;
    int accidental = 0;
    // "B" counts like "b". "Bass" loses its first letter here, but "ass" starts with no numeral,
    // so the result is still nothing.
    if (!rest.isEmpty() && folded(rest.front()) == u'b') {
        accidental = -1;
        rest = rest.sliced(1);
    } else if (!rest.isEmpty() && rest.front() == u'#') {
        accidental = 1;
        rest = rest.sliced(1);
    }

    // The first numeral that matches decides. "VII° pad" matches "vii", skips the degree sign,
    // stops at the space and gives 14. "Intro" matches "i" but goes on with "n", so it gives
    // nothing. Giving up there loses no shorter match, because a shorter numeral would be followed
    // by another numeral letter.
    for (const Numeral &numeral : numerals) {
        if (!startsWithFolded(rest, numeral.text))
            continue;
        qsizetype i = numeral.text.size();
        while (i < rest.size() && (rest[i] == u'\u00B0' || folded(rest[i]) == u'\u00F8' || rest[i] == u'+'))
            ++i;
        if (i < rest.size() && !QStringView(u" -_.,()[]").contains(rest[i]))
            return std::nullopt;
        // Doubling leaves the odd numbers free for accidentals: "#IV" is 4 * 2 + 1 = 9 and "bV" is
        // 5 * 2 - 1 = 9, so these two tie.
        return numeral.value * 2 + accidental;
    }
    return std::nullopt;
}

int NameComparator::compareLeadingCriteria(std::optional<int> romanA, std::optional<qint64> bpmA,
                                           std::optional<int> romanB, std::optional<qint64> bpmB) const
{
    if (options_.sortRomanNumerals) {
        if (const int order = compareOptional(romanA, romanB))
            return order;
    }
    if (options_.sortByBPM)
        return compareOptional(bpmA, bpmB);
    return 0;
}

bool NameComparator::compare(QStringView nameA, std::optional<qint64> bpmA, QStringView nameB,
                             std::optional<qint64> bpmB) const
{
    std::optional<int> romanA;
    std::optional<int> romanB;
    if (options_.sortRomanNumerals) {
        romanA = romanNumeralValue(nameA);
        romanB = romanNumeralValue(nameB);
    }
    if (const int order = compareLeadingCriteria(romanA, bpmA, romanB, bpmB))
        return order < 0;
    return NameCollation::compare(nameA, nameB) < 0;
}

// Each criterion becomes bytes that order as the criterion does: a marker that puts present
// values before absent ones, then the value big-endian with its sign bit flipped; the collation
// key of the name comes last.
namespace {

void appendOrderedInteger(QByteArray &bytes, qint64 value)
{
    // With the sign bit flipped, -1 starts with byte 7F and 0 with byte 80, so negative values
    // sort first; unflipped, -1 would start with FF and sort last.
    const quint64 ordered = quint64(value) ^ (quint64(1) << 63);
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes.append(char(uchar(ordered >> shift)));
}

void appendOptional(QByteArray &bytes, std::optional<qint64> value)
{
    // A present value takes nine bytes and an absent one takes one. The differing marker settles
    // such a pair before the bytes that follow can be compared out of step.
    if (value) {
        bytes.append('\0');
        appendOrderedInteger(bytes, *value);
    } else {
        bytes.append('\1');
    }
}

} // namespace

// The rank is always present, so it needs no marker. Its fixed eight bytes go in front of the rest
// of the key and outweigh every other criterion.
void NameComparator::appendRank(QByteArray &bytes, int rank)
{
    appendOrderedInteger(bytes, rank);
}

// Must append in the sequence compareLeadingCriteria() compares in. The name's key varies in
// length and therefore goes last.
void NameComparator::appendKey(QByteArray &bytes, QStringView name, std::optional<qint64> bpm) const
{
    if (options_.sortRomanNumerals)
        appendOptional(bytes, romanNumeralValue(name));
    if (options_.sortByBPM)
        appendOptional(bytes, bpm);
    bytes.append(NameCollation::sortKey(name));
}

NameComparator::Key NameComparator::key(QStringView name, std::optional<qint64> bpm) const
{
    Key key;
    appendKey(key.bytes, name, bpm);
    return key;
}

bool NameComparator::operator()(const Key &a, const Key &b) const
{
    return a.bytes < b.bytes;
}
