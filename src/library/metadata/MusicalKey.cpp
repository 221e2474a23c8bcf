/*
 * Reads musical keys out of text and names pitch classes, working from constant tables and keeping
 * no state between calls. Parsing tries a Camelot code first, then a note name with accidental and
 * quality. The check for a single word runs that parser and refuses results that were only a bare
 * note. Detection cuts a file or folder name into words and goes from the strongest evidence to
 * the weakest: phrases, single key words, a root altered by "sharp" or "flat", then, if allowed, a
 * lone root with an accidental.
 */
#include "library/metadata/MusicalKey.h"

#include "settings/NameText.h"

#include <array>
#include <vector>

namespace {

// Indexed by pitch class, as are the two tables below, so the order must stay C to B.
constexpr std::array<QStringView, 12> kFlatNames = {u"C",  u"Db", u"D",  u"Eb", u"E",  u"F",
                                                    u"Gb", u"G",  u"Ab", u"A",  u"Bb", u"B"};
constexpr std::array<QStringView, 12> kSharpNames = {u"C",  u"C#", u"D",  u"D#", u"E",  u"F",
                                                     u"F#", u"G",  u"G#", u"A",  u"A#", u"B"};
constexpr std::array<QStringView, 12> kMinorAutoNames = {u"C",  u"C#", u"D",  u"Eb", u"E",  u"F",
                                                         u"F#", u"G",  u"G#", u"A",  u"Bb", u"B"};

// Camelot wheel positions 1 to 12, with the pitch class of each name.
struct WheelEntry {
    QStringView name;
    int pitchClass;
};
// The index is the wheel position less one. Both tables hold relative keys at the same index:
// position 8 is A (9) here and C (0) in the major table.
constexpr std::array<WheelEntry, 12> kCamelotMinor = {{{u"G#", 8}, {u"Eb", 3}, {u"Bb", 10}, {u"F", 5},
                                                       {u"C", 0}, {u"G", 7}, {u"D", 2}, {u"A", 9},
                                                       {u"E", 4}, {u"B", 11}, {u"F#", 6}, {u"C#", 1}}};
constexpr std::array<WheelEntry, 12> kCamelotMajor = {{{u"B", 11}, {u"F#", 6}, {u"Db", 1}, {u"Ab", 8},
                                                       {u"Eb", 3}, {u"Bb", 10}, {u"F", 5}, {u"C", 0},
                                                       {u"G", 7}, {u"D", 2}, {u"A", 9}, {u"E", 4}}};

// Expects an upper-case letter; a lower-case one gives nothing, so parse() raises the case first.
std::optional<int> letterPitchClass(QChar upper)
{
    switch (upper.unicode()) {
    case u'C': return 0;
    case u'D': return 2;
    case u'E': return 4;
    case u'F': return 5;
    case u'G': return 7;
    case u'A': return 9;
    case u'B': return 11;
    default: return std::nullopt;
    }
}

QStringView trimmedSpacesAndTabs(QStringView text)
{
    while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t'))
        text.chop(1);
    return text;
}

bool isMajorWord(const QString &lower)
{
    return lower == u"maj" || lower == u"major";
}

bool isMinorWord(const QString &lower)
{
    return lower == u"min" || lower == u"minor";
}

// A key in the mode the word names, if it names one.
std::optional<MusicalKey> inModeOf(MusicalKey key, QStringView word)
{
    const QString lower = word.toString().toLower();
    if (isMajorWord(lower))
        key.isMinor = false;
    else if (isMinorWord(lower))
        key.isMinor = true;
    else
        return std::nullopt;
    return key;
}

// A word that stands for a root alone: a letter with at most an accidental, no quality and no
// Camelot code ("C", "F#", "eb").
std::optional<MusicalKey> bareRoot(QStringView word, qsizetype wordLength)
{
    // The length counts graphemes, not UTF-16 units, and comes from the caller, which has it at
    // hand.
    if (wordLength >= 3 || word.isEmpty() || !word.front().isLetter())
        return std::nullopt;
    std::optional<MusicalKey> key = MusicalKey::parse(word);
    // Comparing lengths refuses a written quality that leaves the key major: "CM" parses as C, one
    // grapheme against two.
    if (!key || key->isMinor || NameText::graphemeCount(key->spelling) != wordLength)
        return std::nullopt;
    return key;
}

// The accidental signs count as part of a word, so "F#" is not cut down to "F".
bool isWordCharacter(char32_t c)
{
    return NameText::isAlphanumeric(c) || c == U'#' || c == U'\u266F' || c == U'\u266D';
}

// The views point into the text and must not outlive its characters. "Loop (F# minor)" gives
// "Loop", "F#" and "minor".
std::vector<QStringView> wordsOf(QStringView text)
{
    std::vector<QStringView> words;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype start = i;
        NameText::CodePoint c{};
        // Steps by whole code points, so a surrogate pair is never split.
        while (i < text.size() && isWordCharacter((c = NameText::codePointAt(text, i)).value))
            i += c.length;
        if (i > start)
            words.push_back(text.sliced(start, i - start));
        else
            i += NameText::codePointAt(text, i).length;
    }
    return words;
}

} // namespace

QString MusicalKey::keyString() const
{
    return isMinor ? spelling + u'm' : spelling;
}

// Does not trim: a trailing space is taken for the letter and refused. parse() trims beforehand.
std::optional<MusicalKey> MusicalKey::parseCamelot(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QChar letter = text.back().toUpper();
    if (letter != u'A' && letter != u'B')
        return std::nullopt;
    const std::optional<qint64> number = NameText::parseInteger(text.first(text.size() - 1));
    // This range check is what keeps the table index below within 0 to 11.
    if (!number || *number < 1 || *number > 12)
        return std::nullopt;
    const bool minor = letter == u'A';
    const WheelEntry &entry = (minor ? kCamelotMinor : kCamelotMajor)[size_t(*number - 1)];
    return MusicalKey{entry.pitchClass, minor, entry.name.toString()};
}

std::optional<MusicalKey> MusicalKey::parse(QStringView text)
{
    text = trimmedSpacesAndTabs(text);
    if (text.isEmpty())
        return std::nullopt;
    if (std::optional<MusicalKey> camelot = parseCamelot(text))
        return camelot;

    const QChar root = text.front().toUpper();
    const std::optional<int> rootPitch = letterPitchClass(root);
    if (!rootPitch)
        return std::nullopt;
    MusicalKey key{*rootPitch, false, QString(root)};
    QStringView rest = text.sliced(1);
    if (!rest.isEmpty()) {
        // Only a lower-case "b" is a flat: "bb" is B flat, while "BB" fails as an unknown quality.
        // Either flat sign is spelled "b", and either sharp sign "#".
        const QChar sign = rest.front();
        if (sign == u'#' || sign == u'\u266F') {
            key.pitchClass += 1;
            key.spelling += u'#';
            rest = rest.sliced(1);
        } else if (sign == u'b' || sign == u'\u266D') {
            // Adding 11 is one semitone down modulo 12 without going negative: B flat is 11 + 11 =
            // 22, which becomes 10.
            key.pitchClass += 11;
            key.spelling += u'b';
            rest = rest.sliced(1);
        }
    }
    key.pitchClass %= 12;

    const QStringView quality = trimmedSpacesAndTabs(rest);
    // Must come before the lower-casing, after which "M" would read as the minor "m".
    if (quality == u"M")
        return key;
    const QString lower = quality.toString().toLower();
    if (lower.isEmpty() || isMajorWord(lower))
        return key;
    if (lower == u"m" || isMinorWord(lower)) {
        key.isMinor = true;
        return key;
    }
    return std::nullopt;
}

std::optional<MusicalKey> MusicalKey::parseCandidate(QStringView word)
{
    if (word.isEmpty())
        return std::nullopt;
    // The digit test is needed for codes whose note name is as long as the code: "1A" is spelled
    // "G#", two graphemes each.
    if (std::optional<MusicalKey> key = parse(word)) {
        // A Camelot code, or a note name with a quality written after it.
        if (word.front().isDigit() || NameText::graphemeCount(key->spelling) < NameText::graphemeCount(word))
            return key;
        return std::nullopt;
    }
    // A chord word: the key of what is left without its trailing digits ("Cmaj7", "Am7").
    QStringView stem = word;
    while (!stem.isEmpty() && stem.back() >= u'0' && stem.back() <= u'9')
        stem.chop(1);
    // Nothing was cut, only digits were there, or a digit leads: "8A5" is not read as "8A".
    if (stem.size() == word.size() || stem.isEmpty() || stem.front().isDigit())
        return std::nullopt;
    std::optional<MusicalKey> key = parse(stem);
    // "Cmaj7" leaves "Cmaj", longer than "C", and gives C major; "C7" leaves a bare "C" and gives
    // nothing.
    if (key && NameText::graphemeCount(key->spelling) < NameText::graphemeCount(stem))
        return key;
    return std::nullopt;
}

std::optional<MusicalKey> MusicalKey::detect(QStringView name, bool allowBareRoot)
{
    const std::vector<QStringView> words = wordsOf(NameText::withoutExtension(name));
    if (words.empty())
        return std::nullopt;
    std::vector<qsizetype> lengths;
    lengths.reserve(words.size());
    for (QStringView word : words)
        lengths.push_back(NameText::graphemeCount(word));

    // Phrases: a root followed by a mode word, or a single letter followed by "sharp" or "flat"
    // and perhaps a mode word.
    std::optional<MusicalKey> remembered;
    // Phrases are sought through the whole name before any single word, so "8A F# minor" gives F#
    // minor.
    for (size_t i = 0; i < words.size(); ++i) {
        std::optional<MusicalKey> root = bareRoot(words[i], lengths[i]);
        if (!root || i + 1 >= words.size())
            continue;
        // Two graphemes mean the accidental is already written, so only a mode word can complete
        // the phrase.
        if (lengths[i] == 2) {
            if (std::optional<MusicalKey> key = inModeOf(*root, words[i + 1]))
                return key;
            continue;
        }
        const QString next = words[i + 1].toString().toLower();
        if (next == u"sharp" || next == u"flat") {
            MusicalKey altered = *root;
            altered.pitchClass = (altered.pitchClass + (next == u"sharp" ? 1 : 11)) % 12;
            altered.spelling += next == u"sharp" ? u'#' : u'b';
            if (i + 2 < words.size()) {
                if (std::optional<MusicalKey> key = inModeOf(altered, words[i + 2]))
                    return key;
            }
            // Only the first altered root is kept, and it waits until no single word gives a key:
            // "C sharp 8A" is A minor.
            if (!remembered)
                remembered = altered;
            continue;
        }
        if (std::optional<MusicalKey> key = inModeOf(*root, words[i + 1]))
            return key;
    }

    for (QStringView word : words) {
        if (std::optional<MusicalKey> key = parseCandidate(word))
            return key;
    }
    if (remembered)
        return remembered;

    if (allowBareRoot) {
        for (size_t i = 0; i < words.size(); ++i) {
            // A single letter is never taken as a key here, since it may be an ordinary word such
            // as "A".
            if (lengths[i] != 2)
                continue;
            std::optional<MusicalKey> root = bareRoot(words[i], lengths[i]);
            if (root && NameText::graphemeCount(root->spelling) == 2)
                return root;
        }
    }
    return std::nullopt;
}

QString MusicalKey::noteName(int pitchClass, std::optional<bool> isMinor, KeySpelling spelling)
{
    // The remainder of a negative number is negative in C++, hence the second step: -1 becomes 11,
    // "B".
    const size_t index = size_t(((pitchClass % 12) + 12) % 12);
    switch (spelling) {
    case KeySpelling::Flat:
        return kFlatNames[index].toString();
    case KeySpelling::Sharp:
        return kSharpNames[index].toString();
    case KeySpelling::Auto:
        break;
    }
    // Without a mode the major names serve: pitch class 1 is "Db", but "C#" for a minor key.
    return (isMinor.value_or(false) ? kMinorAutoNames : kFlatNames)[index].toString();
}
