/*
 * Checks how musical keys are read from text, named and filtered. Tables of cases go through
 * parse, which wants the whole text to be a key, parseCandidate, which judges a single word, and
 * detect, which searches a file name. Later tests cover the note name chosen for a pitch class,
 * the filter that can also admit the relative key, and equality of search filters. The tests share
 * helpers but no state.
 */
#include "library/metadata/KeyFilter.h"
#include "library/metadata/MusicalKey.h"
#include "library/metadata/SearchFilters.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using std::nullopt;

namespace {

struct KeyCase {
    const char16_t *text;
    // Empty when the function must find no key in the text.
    std::optional<MusicalKey> key;
};

// Pitch classes count semitones up from C, so 0 is C, 9 is A and 11 is B. The spelling is the root
// alone, without the mode: "C#m" is 1, minor, "C#".
MusicalKey key(int pitchClass, bool minor, const char *spelling)
{
    return MusicalKey{pitchClass, minor, QString::fromUtf8(spelling)};
}

// Takes parse or parseCandidate, which share this signature; detect needs a flag as well and so
// has its own loop. A wrong row is reported without ending the test, so the rows after it still
// run.
void expectKeys(const std::vector<KeyCase> &cases, std::optional<MusicalKey> (*function)(QStringView))
{
    for (const KeyCase &c : cases) {
        const std::optional<MusicalKey> found = function(c.text);
        EXPECT_EQ(found, c.key) << QString::fromUtf16(c.text).toStdString() << " gave "
                                << (found ? found->keyString().toStdString() : "none");
    }
}

} // namespace

// A step up the Camelot wheel adds 7 semitones modulo 12; A codes are minor, B codes major. From
// 8B, C major at 0, four steps to 12B make 28, which is 4, E. The case of a lone m decides the
// mode, "CM" against "Cm", while "CMIN" is minor in capitals too. A chord ending, as in "Cmaj7",
// makes parse refuse the text.
TEST(MusicalKey, Parse)
{
    expectKeys(
        {
            {u"8A", key(9, true, "A")},
            {u"1a", key(8, true, "G#")},
            {u"12B", key(4, false, "E")},
            {u"08a", key(9, true, "A")},
            {u"3B", key(1, false, "Db")},
            {u"13A", nullopt},
            {u"0B", nullopt},
            {u"A", key(9, false, "A")}, // no number: a note name
            {u"C#m", key(1, true, "C#")},
            {u"Dbm", key(1, true, "Db")},
            {u"db", key(1, false, "Db")},
            {u"E\u266D minor", key(3, true, "Eb")},
            {u"F\u266F", key(6, false, "F#")},
            {u"Cb", key(11, false, "Cb")},
            {u"B#", key(0, false, "B#")},
            {u"CM", key(0, false, "C")},
            {u"Cm", key(0, true, "C")},
            {u"C Major", key(0, false, "C")},
            {u"CMIN", key(0, true, "C")},
            {u" \tG maj\t ", key(7, false, "G")},
            {u"Cmaj7", nullopt},
            {u"Dm7", nullopt},
            {u"C7", nullopt},
            {u"C##", nullopt},
            {u"H", nullopt},
            {u"", nullopt},
            {u"  ", nullopt},
        },
        &MusicalKey::parse);
    // parse accepts both of these texts as note names; the Camelot reader alone insists on a
    // number.
    EXPECT_EQ(MusicalKey::parseCamelot(u"A"), nullopt);
    EXPECT_EQ(MusicalKey::parseCamelot(u"C#m"), nullopt);
}

// Stricter than parse about roots and looser about endings: "Eb" is refused for want of a mode,
// while "Dm7" passes as D minor with the 7 ignored. "C7" fails because a 7 without a mode says
// nothing of major or minor.
TEST(MusicalKey, ParseCandidate)
{
    expectKeys(
        {
            {u"Eb", nullopt}, // a bare note name is no key word
            {u"C", nullopt},
            {u"Ebm", key(3, true, "Eb")},
            {u"Am", key(9, true, "A")},
            {u"Dm7", key(2, true, "D")},
            {u"Am7", key(9, true, "A")},
            {u"Cmaj7", key(0, false, "C")},
            {u"C7", nullopt},
            {u"808", nullopt},
            {u"11B", key(9, false, "A")},
            {u"8A", key(9, true, "A")},
            {u"Kick808", nullopt},
        },
        &MusicalKey::parseCandidate);
}

TEST(MusicalKey, KeyStringsRoundTrip)
{
    for (const char *text : {"C#m", "Eb", "F#m", "A", "Bbm", "G#m", "Cb", "B#m"}) {
        const std::optional<MusicalKey> parsed = MusicalKey::parse(QString::fromUtf8(text));
        // Ends the test if nothing was parsed, since the next lines dereference the result.
        ASSERT_TRUE(parsed) << text;
        // The spelling must survive: "Cb" may not come back as "B", nor "B#m" as "Cm", though the
        // pitches are equal.
        EXPECT_EQ(parsed->keyString(), QString::fromUtf8(text));
        EXPECT_EQ(MusicalKey::parse(parsed->keyString()), parsed);
    }
    // A Camelot code travels as the wheel's name.
    EXPECT_EQ(MusicalKey::parse(u"2A")->keyString(), u"Ebm");
}

TEST(MusicalKey, DetectInNames)
{
    struct Case {
        const char16_t *name;
        // Lets a root with an accidental but no mode count as a major key, as "Eb" does in
        // "Bass_Eb.wav". An accidental written out as a word, as in "C sharp", needs no such
        // leave.
        bool allowBareRoot;
        std::optional<MusicalKey> key;
    };
    const std::vector<Case> cases = {
        {u"Pad_F#_minor_120.wav", false, key(6, true, "F#")},
        {u"Keys C sharp minor.wav", false, key(1, true, "C#")},
        {u"Lead C sharp.wav", false, key(1, false, "C#")},
        {u"Lead E flat major.wav", false, key(3, false, "Eb")},
        {u"Pad A minor.wav", false, key(9, true, "A")},
        {u"Pad Bb Major.wav", false, key(10, false, "Bb")},
        {u"Bass_Eb.wav", false, nullopt},
        {u"Bass_Eb.wav", true, key(3, false, "Eb")},
        {u"Bass_E.wav", true, nullopt}, // a lone letter is never a key
        {u"Dm7 chord.mid", false, key(2, true, "D")},
        {u"8A Loop.wav", false, key(9, true, "A")},
        {u"Kick 808.wav", true, nullopt},
        {u"Loop_Am_120.wav", false, key(9, true, "A")},
        // A key word is preferred to a remembered sharpened root.
        {u"C sharp Loop Am.wav", false, key(9, true, "A")},
        // The first sharpened root is the one remembered.
        {u"G flat then D sharp.wav", false, key(6, false, "Gb")},
        // A Camelot code followed by a mode word stays the code's key.
        {u"Pad 3B minor.wav", false, key(1, false, "Db")},
        {u"F#.wav", true, key(6, false, "F#")}, // the extension is dropped
        {u"", true, nullopt},
        {u"___", true, nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<MusicalKey> found = MusicalKey::detect(c.name, c.allowBareRoot);
        EXPECT_EQ(found, c.key) << QString::fromUtf16(c.name).toStdString() << " gave "
                                << (found ? found->keyString().toStdString() : "none");
    }
}

// Pitch classes outside 0 to 11 wrap round: 13 is 1, and -13 is 11, B, which a plain remainder of
// -1 would miss. The name carries no mode, so B flat minor is still "Bb".
TEST(MusicalKey, NoteNamesBySpelling)
{
    struct Case {
        int pitchClass;
        // Without a value the mode is unknown, which matters to Auto: pitch class 6 is "F#" in
        // minor but "Gb" here.
        std::optional<bool> minor;
        KeySpelling spelling;
        const char *name;
    };
    const std::vector<Case> cases = {
        {10, false, KeySpelling::Flat, "Bb"},  {10, false, KeySpelling::Auto, "Bb"}, {10, false, KeySpelling::Sharp, "A#"},
        {10, true, KeySpelling::Auto, "Bb"},   {6, true, KeySpelling::Auto, "F#"},   {6, nullopt, KeySpelling::Auto, "Gb"},
        {1, true, KeySpelling::Auto, "C#"},    {3, true, KeySpelling::Auto, "Eb"},   {8, true, KeySpelling::Flat, "Ab"},
        {-1, nullopt, KeySpelling::Flat, "B"}, {13, nullopt, KeySpelling::Flat, "Db"}, {13, nullopt, KeySpelling::Sharp, "C#"},
        {-13, nullopt, KeySpelling::Sharp, "B"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MusicalKey::noteName(c.pitchClass, c.minor, c.spelling), QString::fromUtf8(c.name)) << c.pitchClass;
}

// A relative minor lies 3 semitones below its major, modulo 12: C major at 0 pairs with A minor at
// 9, F# major at 6 with minor at 3. The mode must change with the root, so C major's filter still
// refuses A major.
TEST(KeyFilter, RelativeKeys)
{
    const KeyFilter aMinor{9, true, false};
    const KeyFilter aMinorRelative{9, true, true};
    const KeyFilter cMajorRelative{0, false, true};
    // With no mode there is no single relative key, so the flag adds nothing: both modes of C pass
    // and A minor does not.
    const KeyFilter cEitherRelative{0, nullopt, true};
    const KeyFilter fSharpMajorRelative{6, false, true};
    struct Case {
        KeyFilter filter;
        int pitchClass;
        bool minor;
        bool passes;
    };
    const std::vector<Case> cases = {
        {aMinor, 9, true, true},           {aMinor, 9, false, false},          {aMinor, 0, false, false},
        {aMinorRelative, 0, false, true},  {aMinorRelative, 0, true, false},   {aMinorRelative, 9, false, false},
        {cMajorRelative, 9, true, true},   {cMajorRelative, 9, false, false},  {cEitherRelative, 0, false, true},
        {cEitherRelative, 0, true, true},  {cEitherRelative, 9, true, false},  {fSharpMajorRelative, 3, true, true},
        {fSharpMajorRelative, 3, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.filter.matches(c.pitchClass, c.minor), c.passes)
            << c.filter.pitchClass << "/" << c.pitchClass << (c.minor ? "m" : "");
    }
    EXPECT_TRUE(cMajorRelative.matches(*MusicalKey::parse(u"Am")));
}

TEST(SearchFilters, Equality)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    SearchFilters first;
    EXPECT_TRUE(first.isEmpty());
    first.tags = {a, b};
    SearchFilters second;
    // Added in the opposite order to first's list, as the order of tags must not affect equality.
    second.tags.insert(b);
    second.tags.insert(a);
    EXPECT_EQ(first, second);
    second.shuffleSeed = 7;
    EXPECT_NE(first, second);
    // Put back to unset so that the key alone makes the next difference.
    second.shuffleSeed.reset();
    second.key = KeyFilter{9, true, false};
    EXPECT_NE(first, second);
    first.key = KeyFilter{9, true, false};
    EXPECT_EQ(first, second);
    first.mode = SearchFilters::Mode::Folder;
    EXPECT_NE(first, second);
    EXPECT_FALSE(first.isEmpty());
}
