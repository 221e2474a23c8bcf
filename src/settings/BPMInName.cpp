/*
 * Reads a tempo out of a name in two passes. A number directly labelled BPM wins; without a usable
 * one, the bare numbers of the name are considered, provided they agree on one plausible value.
 * Both passes walk the text by code point, so characters stored as surrogate pairs are stepped
 * over whole.
 */
#include "settings/BPMInName.h"

#include "settings/NameText.h"

namespace BPMInName {

namespace {

bool isLabelSeparator(char32_t c)
{
    return c == U'_' || c == U'-' || c == U'.' || QChar::isSpace(c);
}

// Tests the prefix only; what follows the three letters does not matter.
bool startsWithBPM(QStringView text)
{
    return text.size() >= 3 && (text[0] == u'B' || text[0] == u'b') && (text[1] == u'P' || text[1] == u'p')
        && (text[2] == u'M' || text[2] == u'm');
}

} // namespace

std::optional<qint64> labelledBPM(QStringView name)
{
    using NameText::codePointAt;
    const qsizetype n = name.size();
    qsizetype i = 0;
    while (i < n) {
        NameText::CodePoint c = codePointAt(name, i);
        if (!QChar::isDigit(c.value)) {
            i += c.length;
            continue;
        }
        // A label can only start where a run of digits starts: a shorter tail of the run ends
        // the same way.
        const qsizetype start = i;
        bool asciiOnly = true;
        while (i < n && QChar::isDigit((c = codePointAt(name, i)).value)) {
            asciiOnly = asciiOnly && c.value < 0x80;
            i += c.length;
        }
        const qsizetype end = i;
        // Separators are optional and may repeat, so "120BPM" and "120 - bpm" both match. The scan
        // uses j and leaves i at the end of the digits: in "12 120bpm" the 12 fails and the search
        // goes on to find 120.
        qsizetype j = end;
        while (j < n && isLabelSeparator((c = codePointAt(name, j)).value))
            j += c.length;
        if (startsWithBPM(name.sliced(j))) {
            // Digits of other scripts count as digits of a label but give no number.
            if (!asciiOnly)
                return std::nullopt;
            // The first label settles the result, even when its digits give no number; later
            // labels are not tried.
            return NameText::parseInteger(name.sliced(start, end - start));
        }
    }
    return std::nullopt;
}

// For example, "Song 120 v2.wav" gives 120, as "v2" is a single word that is not all digits. "128
// 2024" gives 128 because numbers out of range are not compared, while "90 120" gives nothing.
std::optional<qint64> detectBPMFromNumberTokens(QStringView name)
{
    const QStringView stem = NameText::withoutExtension(name);
    std::optional<qint64> found;
    qsizetype i = 0;
    const qsizetype n = stem.size();
    while (i < n) {
        // One word: a run of letters, marks and digits.
        const qsizetype start = i;
        bool allDigits = true;
        while (i < n) {
            const NameText::CodePoint c = NameText::codePointAt(stem, i);
            if (!NameText::isAlphanumeric(c.value))
                break;
            allDigits = allDigits && c.value >= U'0' && c.value <= U'9';
            i += c.length;
        }
        const QStringView word = stem.sliced(start, i - start);
        // An empty word means i stands on a separator; without this step the loop would not
        // advance.
        if (word.isEmpty()) {
            i += NameText::codePointAt(stem, i).length;
            continue;
        }
        if (!allDigits || word.front() == u'0')
            continue;
        const std::optional<qint64> value = NameText::parseInteger(word);
        if (!value || *value < 60 || *value > 180)
            continue;
        if (!found)
            found = value;
        else if (*found != *value)
            return std::nullopt;
    }
    return found;
}

std::optional<qint64> bpmFromName(QStringView name)
{
    // A label is not held to the 60 to 180 range: "200 bpm" gives 200, while a bare 200 is
    // ignored.
    if (const std::optional<qint64> labelled = labelledBPM(name))
        return labelled;
    return detectBPMFromNumberTokens(name);
}

} // namespace BPMInName
