/*
 * Checks the rules that read meaning from file names and order them, along with path containment
 * and character counting. A tempo is taken from a "bpm" label first and from bare number words
 * second. NameComparator orders by Roman numeral, then BPM, then name, the first two only when
 * their options are on. Its key-based sort must give the same order as its pairwise compare, just
 * as the sort keys of NameCollation must order as its compare does.
 */
#include "settings/BPMInName.h"
#include "settings/NameCollation.h"
#include "settings/NameComparator.h"
#include "settings/NameText.h"
#include "settings/PathSet.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using std::nullopt;

// An empty bpm means that no tempo may be found in the name.
struct BPMCase {
    const char16_t *name;
    std::optional<qint64> bpm;
};

// A label is a run of digits followed by "bpm" in either case, with spaces, underscores, hyphens
// or dots allowed between them. In "A 12 then 140bpm" the word after 12 breaks the match, so 140
// is the result.
TEST(BPMInName, LabelledBPMIsTakenWithoutRangeCheck)
{
    const std::vector<BPMCase> cases = {
        {u"Kick 128 BPM.wav", 128},
        {u"Loop_124bpm_Am.wav", 124},
        {u"Pad 96-Bpm", 96},
        {u"Fill 5000bpm.wav", 5000},
        {u"Loop 90 _-. BpM", 90},
        {u"A 12 then 140bpm", 140},     // the first label, not the first number
        {u"Kick 128bpm 90bpm.wav", 128}, // the first label wins
        {u"bpm 120", nullopt},           // digits must come first
        {u"No label.wav", nullopt},
    };
    for (const BPMCase &c : cases)
        EXPECT_EQ(BPMInName::labelledBPM(c.name), c.bpm) << QString::fromUtf16(c.name).toStdString();
}

// Only words made of digits alone count, and only from 60 to 180 inclusive. Candidates must agree:
// "Drums_120_120" gives 120, while "Loop 60 180" holds two different valid values and gives none.
// Values out of range are dropped before that comparison, so in "Track 7 140" the 7 does not
// compete with 140.
TEST(BPMInName, NumberTokens)
{
    const std::vector<BPMCase> cases = {
        {u"Drums_120_120.wav", 120},
        {u"Pad 90 - 120.wav", nullopt}, // two different candidates
        {u"Track 7 140.wav", 140},      // 7 is out of range
        {u"Vox_095.wav", nullopt},      // leading zero
        {u"Bass 200.wav", nullopt},
        {u"120bpm", nullopt},           // letters in the word
        {u"Loop 60 180", nullopt},
        {u"Loop 180.wav", 180},
        {u"Loop 60.wav", 60},
        {u"Loop 59 181", nullopt},
        {u"Groove 128.5", 128},          // ".5" is the extension
        {u"Ritmo \u0661\u0662\u0660 loop", nullopt}, // digits of other scripts give no number
        {u"", nullopt},
    };
    for (const BPMCase &c : cases)
        EXPECT_EQ(BPMInName::detectBPMFromNumberTokens(c.name), c.bpm) << QString::fromUtf16(c.name).toStdString();
}

// In the first name 100 is a valid number word, but the label on 128 is tried first and settles
// the result.
TEST(BPMInName, LabelFirstThenNumberTokens)
{
    EXPECT_EQ(BPMInName::bpmFromName(u"Loop 100 128bpm.wav"), 128);
    EXPECT_EQ(BPMInName::bpmFromName(u"Loop 100.wav"), 100);
    EXPECT_EQ(BPMInName::bpmFromName(u"Loop.wav"), nullopt);
}

TEST(BPMInName, ANumberTooLongForAnIntegerIsNoBPM)
{
    // The long number overflows a 64-bit integer, and because "bpm" is attached it is not a number
    // word either, which leaves 120 as the only candidate.
    const QString huge = QStringLiteral("Loop 99999999999999999999999bpm 120.wav");
    EXPECT_EQ(BPMInName::labelledBPM(huge), nullopt);
    EXPECT_EQ(BPMInName::bpmFromName(huge), 120); // falls back to the number words
    // The largest signed 64-bit value is still accepted, and one more is refused instead of
    // wrapping round.
    EXPECT_EQ(BPMInName::labelledBPM(u"9223372036854775807bpm"), 9223372036854775807LL);
    EXPECT_EQ(BPMInName::labelledBPM(u"9223372036854775808bpm"), nullopt);
    // An overflowing number word is skipped like one out of range and does not end the search.
    EXPECT_EQ(BPMInName::detectBPMFromNumberTokens(u"Loop 99999999999999999999999999 120"), 120);
}

TEST(NameComparator, RomanNumeralValues)
{
    const std::vector<std::pair<const char16_t *, std::optional<int>>> cases = {
        {u"IV - Pad.wav", 8},   {u"V.wav", 10},   {u"vii\u00B0 stab", 14}, {u"bVII", 13}, {u"#iv", 9},
        {u"Vox.wav", nullopt},  {u"viii", nullopt}, {u"Bass", nullopt},  {u"bII", 3},   {u"II", 4},
        {u"#II", 5},            {u"I", 2},        {u"iii+ (aug)", 6},      {u"vi\u00D8", 12}, {u"", nullopt},
        {u"VI[keys]", 12},      {u"iv\tpad", nullopt},
    };
    for (const auto &[name, value] : cases)
        EXPECT_EQ(NameComparator::romanNumeralValue(name), value) << QString::fromUtf16(name).toStdString();
}

TEST(NameCollation, CaseInsensitiveWithDigitRunsByValue)
{
    // Digit by digit "10" would come before "9"; comparing whole runs by value puts 9 first.
    EXPECT_LT(NameCollation::compare(u"Loops 9", u"Loops 10"), 0);
    EXPECT_GT(NameCollation::compare(u"Loops 10", u"Loops 9"), 0);
    EXPECT_EQ(NameCollation::compare(u"kick", u"KICK"), 0);
    EXPECT_LT(NameCollation::compare(u"apple", u"Banana"), 0);
    EXPECT_LT(NameCollation::compare(u"a", u"ab"), 0);
    // Leading zeros do not count: 010 is ten and sorts after 2, although "0" precedes "2" as a
    // character.
    EXPECT_LT(NameCollation::compare(u"Take 2", u"take 010"), 0);
    // Sort keys order as compare does.
    EXPECT_LT(NameCollation::sortKey(u"Loops 9"), NameCollation::sortKey(u"Loops 10"));
    EXPECT_EQ(NameCollation::sortKey(u"Snare"), NameCollation::sortKey(u"sNARE"));
    EXPECT_LT(NameCollation::sortKey(u"a"), NameCollation::sortKey(u"ab"));
}

TEST(NameCollation, KeysAppendedOneAfterAnotherAreTheKeysThemselves)
{
    // Short, empty, accented, non-Latin and long names, the last with a key longer than the
    // room first tried for it.
    const QString names[] = {QStringLiteral("Snare"), QString(), QStringLiteral("Été 09.wav"), QStringLiteral("キック 808"),
                             QStringLiteral("x").repeated(3) + QStringLiteral("\u00e9\u00e8\u00ea").repeated(40),
                             QStringLiteral("Loops 10"), QStringLiteral("0123456789").repeated(20)};
    // Starting with text in the buffer shows that appending neither overwrites nor moves what was
    // there.
    std::string keys = "before";
    size_t at = keys.size();
    for (const QString &name : names) {
        // The returned length is the only record of where a key ends in the shared buffer, so it
        // must equal the growth of the buffer exactly.
        const size_t length = NameCollation::appendSortKey(name, keys);
        ASSERT_EQ(keys.size(), at + length) << name.toStdString();
        const QByteArray expected = NameCollation::sortKey(name);
        // Both sides are compared with explicit sizes, so a zero byte inside a key would not cut
        // the comparison short.
        EXPECT_EQ(std::string_view(keys).substr(at, length), std::string_view(expected.constData(), size_t(expected.size())))
            << name.toStdString();
        at += length;
    }
    EXPECT_EQ(keys.substr(0, 6), "before");
}

TEST(NameComparator, CriteriaInOrder)
{
    // The first option turns on Roman numerals, the second BPM.
    const NameComparator plain({false, false});
    const NameComparator byBPM({false, true});
    const NameComparator both({true, true});

    // Names alone.
    EXPECT_TRUE(plain.compare(u"Loops 9", 200, u"Loops 10", 100));
    // Names differing only in case are equal: neither comes before the other, whichever is passed
    // first.
    EXPECT_FALSE(plain.compare(u"Kick", nullopt, u"kick", nullopt));
    EXPECT_FALSE(plain.compare(u"kick", nullopt, u"Kick", nullopt));

    // A BPM before none, lower first, then names.
    EXPECT_TRUE(byBPM.compare(u"Zed", 90, u"Alpha", nullopt));
    EXPECT_TRUE(byBPM.compare(u"Zed", 90, u"Alpha", 120));
    EXPECT_TRUE(byBPM.compare(u"Alpha", 120, u"Zed", 120));
    EXPECT_FALSE(byBPM.compare(u"Zed", nullopt, u"Alpha", nullopt));

    // The numeral decides before the BPM.
    EXPECT_TRUE(both.compare(u"II Keys", nullopt, u"Pad", 90));
    EXPECT_FALSE(both.compare(u"Pad", 90, u"II Keys", nullopt));
    EXPECT_TRUE(both.compare(u"ii", nullopt, u"V", nullopt));
    // Roman numerals are ignored while that option is off.
    EXPECT_FALSE(byBPM.compare(u"II Keys", nullopt, u"Pad", 90));
}

// Sorts the same items by precomputed keys and by std::stable_sort with compare, under all four
// option combinations, and expects identical permutations.
TEST(NameComparator, KeySortAgreesWithCompareAndIsStable)
{
    QStringList names = {u"Loops 10"_qs, u"loops 9"_qs, u"II Chord"_qs, u"Kick"_qs, u"kick"_qs, u"V Chord"_qs,
                         u"Pad 90"_qs,   u"bVII"_qs,    u"Zed"_qs,      u"Alpha"_qs};
    // Entries pair with names by index, so both lists must keep the same length. Kick and kick
    // share 90, so no criterion separates them.
    const std::vector<std::optional<qint64>> bpms = {nullopt, 120, nullopt, 90, 90, nullopt, 90, nullopt, 80, nullopt};
    struct Item {
        QString name;
        std::optional<qint64> bpm;
        // Original position, which tells apart items that compare equal and so reveals a sort that
        // is not stable.
        int input;
    };
    for (const NameOrderOptions options :
         {NameOrderOptions{false, false}, NameOrderOptions{true, false}, NameOrderOptions{false, true},
          NameOrderOptions{true, true}}) {
        const NameComparator comparator(options);
        std::vector<Item> byKey;
        for (qsizetype i = 0; i < names.size(); ++i)
            byKey.push_back({names[i], bpms[size_t(i)], int(i)});
        std::vector<Item> byCompare = byKey;
        // The name callback returns a view into the item's own string, so it must take the item by
        // reference; a copy would leave the view dangling.
        comparator.sort(byKey, [](const Item &item) { return QStringView(item.name); },
                        [](const Item &item) { return item.bpm; });
        std::stable_sort(byCompare.begin(), byCompare.end(), [&](const Item &a, const Item &b) {
            return comparator.compare(a.name, a.bpm, b.name, b.bpm);
        });
        ASSERT_EQ(byKey.size(), byCompare.size());
        for (size_t i = 0; i < byKey.size(); ++i)
            EXPECT_EQ(byKey[i].input, byCompare[i].input) << i;
        // "Kick" and "kick" compare equal and keep their input order.
        const auto position = [&](int input) {
            // Looks up where the item with the given input position ended up in the sorted list.
            return std::find_if(byKey.begin(), byKey.end(), [&](const Item &item) { return item.input == input; })
                - byKey.begin();
        };
        EXPECT_LT(position(3), position(4));
    }
}

TEST(NameComparator, RankedSortPutsLowerRanksFirst)
{
    // The names alone would put a.mid first; rank 1 for .mid sends both of them behind the .wav
    // files, and names decide within each rank.
    QStringList names = {u"b.mid"_qs, u"a.mid"_qs, u"zz.wav"_qs, u"c.wav"_qs};
    NameComparator().sort(
        names, [](const QString &name) { return name.endsWith(u".mid") ? 1 : 0; },
        [](const QString &name) { return QStringView(name); }, [](const QString &) { return std::optional<qint64>(); });
    EXPECT_EQ(names, (QStringList{u"c.wav"_qs, u"zz.wav"_qs, u"a.mid"_qs, u"b.mid"_qs}));
}

// Containment is judged by whole path components and is case-sensitive: "/a/b" covers
// "/a/b/c/d.wav" but not "/a/bc/d", which only shares leading characters. It does not work
// upwards, so "/a" is not covered.
TEST(PathSet, PathOrAncestor)
{
    const QSet<QString> set = {u"/a/b"_qs};
    EXPECT_TRUE(PathSet::containsPathOrAncestor(u"/a/b/c/d.wav"_qs, set));
    EXPECT_TRUE(PathSet::containsPathOrAncestor(u"/a/b"_qs, set));
    EXPECT_TRUE(PathSet::containsPathOrAncestor(u"/a/b/"_qs, set));
    EXPECT_FALSE(PathSet::containsPathOrAncestor(u"/a/bc/d"_qs, set));
    EXPECT_FALSE(PathSet::containsPathOrAncestor(u"/a"_qs, set));
    EXPECT_FALSE(PathSet::containsPathOrAncestor(u"/A/B/c"_qs, set));
    EXPECT_FALSE(PathSet::containsPathOrAncestor(u"/a/b/c"_qs, {}));

    // The root hides nothing but itself.
    const QSet<QString> root = {u"/"_qs};
    EXPECT_FALSE(PathSet::containsPathOrAncestor(u"/x"_qs, root));
    EXPECT_FALSE(PathSet::containsPathOrAncestor(u"/x/y"_qs, root));
    EXPECT_TRUE(PathSet::containsPathOrAncestor(u"/"_qs, root));
    EXPECT_FALSE(PathSet::containsPathOrAncestor(u"relative/x"_qs, {u""_qs}));
    // Relative paths follow the same ancestor rule as absolute ones.
    EXPECT_TRUE(PathSet::containsPathOrAncestor(u"relative/x"_qs, {u"relative"_qs}));
}

TEST(NameText, CharactersAreGraphemes)
{
    EXPECT_EQ(NameText::graphemeCount(u"Kick"), 4);
    // Five code units make three characters, since each accent joins the letter before it.
    EXPECT_EQ(NameText::graphemeCount(u"e\u0301te\u0301"), 3); // combining accents
    EXPECT_EQ(NameText::graphemeCount(u"\U0001F941drum"), 5); // a surrogate pair is one
    // The prefix is cut between whole characters: two of them take three code units here, and the
    // accent stays on its letter.
    EXPECT_EQ(NameText::graphemePrefix(u"e\u0301te\u0301", 2), u"e\u0301t");
    // Asking for more characters than the text has returns all of it.
    EXPECT_EQ(NameText::graphemePrefix(u"ab", 5), u"ab");
}
