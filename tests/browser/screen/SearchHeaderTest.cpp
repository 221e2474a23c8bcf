/*
 * Checks the value logic behind the search header, without building a widget. FilterChips turns a
 * SearchFilters value into an ordered list of chips and computes the filters left once a chip is
 * removed. SearchPlaceholder and indexProgressText choose the text to show, SearchStripLayout
 * divides the strip between field and chips, and FocusReport drops repeated focus changes. Apart
 * from FocusReport, which remembers its last report, and the default locale used for digit
 * grouping, the results checked here follow from the arguments. Most tests are tables, so a new
 * rule usually means a new row.
 */
#include "browser/screen/FilterChips.h"
#include "browser/screen/IndexProgressText.h"
#include "browser/screen/SearchPlaceholder.h"
#include "browser/screen/SearchStripLayout.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

using Kind = FilterChip::Kind;

// Sets the BPM bounds alone; nullopt leaves that side of the range open.
SearchFilters filtersWith(std::optional<qint64> min, std::optional<qint64> max)
{
    SearchFilters filters;
    filters.minBPM = min;
    filters.maxBPM = max;
    return filters;
}

} // namespace

TEST(FilterChips, BPMRangeLabels)
{
    // A lone maximum carries a sign but a lone minimum is the bare number, and equal bounds are
    // still written as a range. With neither bound there is no label at all, which differs from an
    // empty one.
    const struct {
        std::optional<qint64> min, max;
        std::optional<QString> label;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, 140, "≤140 BPM"},
        {90, std::nullopt, "90 BPM"},
        {90, 140, "90-140 BPM"},
        {120, 120, "120-120 BPM"},
        {1000, 12000, "1000-12000 BPM"}, // no grouping separators
    };
    for (const auto &c : cases)
        EXPECT_EQ(FilterChips::bpmRangeLabel(c.min, c.max), c.label) << c.label.value_or("none").toStdString();
}

TEST(FilterChips, KeyChipsInEverySpelling)
{
    // The key is a pitch class counted from C = 0, then true for minor (nullopt for either mode),
    // then whether to name the relative key. The relative major lies three semitones up: {3, true,
    // true} gives 3 + 3 = 6, Gb or F# by spelling. The relative minor lies three down: {10, false,
    // true} gives 7, G. Auto spells by key, so pitch 6 is F# in minor but Gb in major.
    const struct {
        KeyFilter key;
        KeySpelling spelling;
        QString text;
        std::optional<QString> relative;
    } cases[] = {
        {{6, true, false}, KeySpelling::Auto, "F#min", std::nullopt},
        {{6, false, false}, KeySpelling::Auto, "Gbmaj", std::nullopt},
        {{1, true, false}, KeySpelling::Sharp, "C#min", std::nullopt},
        {{1, true, true}, KeySpelling::Sharp, "C#min", "Emaj"},
        {{0, false, true}, KeySpelling::Auto, "Cmaj", "Amin"},
        {{3, true, true}, KeySpelling::Flat, "Ebmin", "Gbmaj"},
        {{3, true, true}, KeySpelling::Sharp, "D#min", "F#maj"},
        {{6, std::nullopt, true}, KeySpelling::Flat, "Gb", std::nullopt}, // either mode: no relative
        {{10, false, true}, KeySpelling::Sharp, "A#maj", "Gmin"},
    };
    for (const auto &c : cases) {
        SearchFilters filters;
        filters.key = c.key;
        const QList<FilterChip> chips = FilterChips::chips(filters, {}, c.spelling);
        ASSERT_EQ(chips.size(), 1);
        EXPECT_EQ(chips.first().kind, Kind::Key);
        EXPECT_EQ(chips.first().text, c.text);
        EXPECT_EQ(chips.first().relativeText, c.relative) << c.text.toStdString();
    }
    // The same step without a chip: 1 + 3 = 4 is E major, and without a mode there is no relative
    // to name.
    EXPECT_EQ(FilterChips::relativeKeyLabel(1, true, KeySpelling::Sharp), "Emaj");
    EXPECT_EQ(FilterChips::relativeKeyLabel(1, std::nullopt, KeySpelling::Sharp), std::nullopt);
}

TEST(FilterChips, ChipsKeepTheirOrderAndOnlyExistingTagsShow)
{
    const QUuid kept = QUuid::createUuid();
    const QUuid first = QUuid::createUuid();
    const QUuid deleted = QUuid::createUuid();
    const QList<SampleTag> tags{{first, "Dark & <b>Wet</b>"}, {kept, "Punchy"}};

    SearchFilters filters;
    // The fields are filled in an order unlike the expected one, so the sequence checked below has
    // to come from chips().
    filters.shuffleSeed = 7;
    filters.tags = {kept, deleted, first};
    filters.maxBPM = 100;
    filters.key = KeyFilter{9, true, false};
    filters.mode = SearchFilters::Mode::Folder;

    const QList<FilterChip> chips = FilterChips::chips(filters, tags, KeySpelling::Auto);
    QList<Kind> kinds;
    for (const FilterChip &chip : chips)
        kinds << chip.kind;
    // Three tag ids give two tag chips, as the deleted one has no entry in the tag list, and a
    // maximum alone is enough for the BPM chip.
    EXPECT_EQ(kinds, (QList<Kind>{Kind::FolderMode, Kind::Key, Kind::BPM, Kind::Tag, Kind::Tag, Kind::Shuffle}));
    EXPECT_EQ(chips.at(3).text, "Dark & <b>Wet</b>"); // the tag list's order, names as they stand
    EXPECT_EQ(chips.at(4).tagId, kept);
    EXPECT_TRUE(FilterChips::chips({}, tags, KeySpelling::Auto).isEmpty());

    EXPECT_EQ(FilterChips::tagsWithoutDeleted(filters.tags, tags), (QSet<QUuid>{kept, first}));
    EXPECT_EQ(FilterChips::tagsWithoutDeleted({kept}, tags), std::nullopt); // nothing to write
}

TEST(FilterChips, RemovingAChipClearsOnlyItsFilter)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    SearchFilters filters = filtersWith(90, 140);
    filters.mode = SearchFilters::Mode::Folder;
    filters.key = KeyFilter{0, false, true};
    filters.tags = {a, b};
    filters.shuffleSeed = 3;

    const struct {
        FilterChip chip;
        std::function<void(SearchFilters &)> expected;
    } cases[] = {
        {{Kind::FolderMode, {}, {}, {}}, [](SearchFilters &f) { f.mode = SearchFilters::Mode::Files; }},
        {{Kind::Key, "Cmaj", {}, {}}, [](SearchFilters &f) { f.key.reset(); }},
        {{Kind::BPM, "90-140 BPM", {}, {}}, [](SearchFilters &f) { f.minBPM.reset(); f.maxBPM.reset(); }},
        {{Kind::Tag, "A", {}, a}, [b](SearchFilters &f) { f.tags = {b}; }},
        {{Kind::Shuffle, {}, {}, {}}, [](SearchFilters &f) { f.shuffleSeed.reset(); }},
    };
    // Each case starts again from the full set of filters, so a removal that also touched another
    // field would fail the comparison.
    for (const auto &c : cases) {
        SearchFilters expected = filters;
        c.expected(expected);
        EXPECT_EQ(FilterChips::withoutChip(filters, c.chip), expected) << int(c.chip.kind);
    }
    // The BPM chip writes twice: the minimum goes first, then the maximum.
    const QList<SearchFilters> steps = FilterChips::bpmRemoval(filters);
    ASSERT_EQ(steps.size(), 2);
    EXPECT_EQ(steps.at(0).minBPM, std::nullopt);
    EXPECT_EQ(steps.at(0).maxBPM, 140);
    // Index 2 is the BPM row of the table above; keep it there or change this index when
    // reordering the cases.
    EXPECT_EQ(steps.at(1), FilterChips::withoutChip(filters, cases[2].chip));
}

TEST(FilterChips, TheFilterIconLightsForNarrowingFiltersAndFolderModeNotForAShuffle)
{
    SearchFilters folder;
    folder.mode = SearchFilters::Mode::Folder;
    SearchFilters seed;
    seed.shuffleSeed = 1;
    SearchFilters tag;
    tag.tags = {QUuid::createUuid()};
    SearchFilters key;
    // A default KeyFilter still counts as active: what matters is that a key is set, not which
    // one.
    key.key = KeyFilter{};
    EXPECT_FALSE(FilterChips::isFilterActive({}));
    EXPECT_FALSE(FilterChips::isFilterActive(seed));
    for (const SearchFilters &filters : {folder, tag, key, filtersWith(90, std::nullopt), filtersWith(std::nullopt, 1)})
        EXPECT_TRUE(FilterChips::isFilterActive(filters));
}

TEST(SearchPlaceholder, TheFirstMatchingRuleWins)
{
    using P = SearchPlaceholder::Kind;
    SearchFilters folder;
    folder.mode = SearchFilters::Mode::Folder;
    SearchFilters folderTag = folder;
    folderTag.tags = {QUuid::createUuid()};
    SearchFilters folderBPM = folder;
    folderBPM.minBPM = 90;
    SearchFilters tag;
    tag.tags = {QUuid::createUuid()};
    SearchFilters seed;
    seed.shuffleSeed = 4;
    SearchFilters key;
    key.key = KeyFilter{2, std::nullopt, false};

    // The prompts are tested before the pending flag, so a pending search still shows them. Folder
    // mode prompts when the text is blank and a tag is the only filter; a BPM bound lifts that. In
    // files mode a tag, a key or any non-blank text lifts the prompt, a seed does not. After that,
    // pending decides between Searching and NoResults. Spaces and tabs are blank, a line break is
    // not.
    const struct {
        const char *what;
        QString text;
        SearchFilters filters;
        bool pending;
        P expected;
    } cases[] = {
        {"folder mode, blank", "", folder, true, P::FolderPrompt},
        {"folder mode, only a tag", " \t", folderTag, true, P::FolderPrompt},
        {"folder mode with a BPM", "", folderBPM, true, P::Searching},
        {"folder mode with text", "kick", folder, false, P::NoResults},
        {"files, blank", "", {}, true, P::TypePrompt},
        {"spaces only", "   ", {}, false, P::TypePrompt},
        {"only a seed", "", seed, true, P::TypePrompt},
        {"files, only a tag, pending", "", tag, true, P::Searching},
        {"files, only a tag, done", "", tag, false, P::NoResults},
        {"a key", "", key, false, P::NoResults},
        {"a line break is not blank", "\n", {}, true, P::Searching},
        {"text, done", "kick", {}, false, P::NoResults},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SearchPlaceholder::choose(c.text, c.filters, c.pending), c.expected) << c.what;
    EXPECT_EQ(SearchPlaceholder::text(P::FolderPrompt), "Type or add a filter to search folders");
    EXPECT_EQ(SearchPlaceholder::text(P::TypePrompt), "Type to search");
    EXPECT_EQ(SearchPlaceholder::text(P::Searching), "Searching...");
    EXPECT_EQ(SearchPlaceholder::text(P::NoResults), "No results found");
}

TEST(IndexProgressText, CountingThenIndexingTexts)
{
    const QLocale before;
    // The default locale is shared by the whole process, and the expected "1,234" needs US
    // grouping.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The last flag marks the counting phase, which shows the folder count ungrouped. In the
    // indexing phase a total of 0 falls back to the general text, even with 40 folders counted.
    const struct {
        IndexProgress progress;
        QString text;
    } cases[] = {
        {{0, 0, 0, 0, true}, "Building search index…"},
        {{0, 0, 0, 1234, true}, "Scanning 1234 folders…"},
        {{0.2, 1234, 5678, 9, false}, "Building index… 1,234 of 5,678"},
        {{0, 0, 0, 40, false}, "Building search index…"},
    };
    // Keep this a non-fatal check: an ASSERT would return from the test before the locale is
    // restored below.
    for (const auto &c : cases)
        EXPECT_EQ(indexProgressText(c.progress), c.text);
    QLocale::setDefault(before);
}

TEST(SearchStripLayout, TheFieldFillsWhatTheChipsLeaveAndGrowsWithItsText)
{
    const double fieldHeight = 16;
    // The slot takes what the chips and a gap of 4 leave, 300 - 100 - 4 = 196, but not less than
    // 58 or than the text needs, here 260 for a text of 250. The document then grows past the
    // strip: 58 + 4 + 100 = 162 in a width of 120. The chips start at slot plus gap, 58 + 4 = 62.
    const struct {
        const char *what;
        double width, text, chips;
        double slot, gap, document, chipsX;
    } cases[] = {
        {"no chips: the field spans the strip", 300, 0, 0, 300, 0, 300, 300},
        {"chips below 1 point count as none", 300, 0, 0.5, 300, 0, 300, 300},
        {"chips sit at the trailing edge", 300, 40, 100, 196, 4, 300, 200},
        {"too little room: the slot keeps 58", 120, 0, 100, 58, 4, 162, 62},
        {"long text pushes the chips out", 300, 250, 100, 260, 4, 364, 264},
    };
    for (const auto &c : cases) {
        const std::optional<SearchStripLayout> layout =
            SearchStripLayout::compute({c.width, 28}, c.text, {c.chips, 18}, fieldHeight);
        ASSERT_TRUE(layout) << c.what;
        EXPECT_DOUBLE_EQ(layout->slot, c.slot) << c.what;
        EXPECT_DOUBLE_EQ(layout->gap, c.gap) << c.what;
        EXPECT_DOUBLE_EQ(layout->document.width(), c.document) << c.what;
        EXPECT_DOUBLE_EQ(layout->field.left(), 6) << c.what;
        EXPECT_DOUBLE_EQ(layout->field.width(), c.slot - 6) << c.what;
        // Both parts are centred in the height of 28: (28 - 16) / 2 = 6 for the field and (28 -
        // 18) / 2 = 5 for the chips.
        EXPECT_DOUBLE_EQ(layout->field.top(), 6) << c.what;
        if (c.chips >= 1) {
            EXPECT_DOUBLE_EQ(layout->chips.left(), c.chipsX) << c.what;
            EXPECT_DOUBLE_EQ(layout->chips.top(), 5) << c.what;
        }
    }
    // A strip without width or height yields no layout, so callers must test the result before
    // using it.
    EXPECT_FALSE(SearchStripLayout::compute({0, 28}, 0, {}, fieldHeight));
    EXPECT_FALSE(SearchStripLayout::compute({100, 0}, 0, {}, fieldHeight));
    // The rectangle reaches 24 to either side of the caret: 100 - 24 = 76, and 48 wide.
    EXPECT_EQ(SearchStripLayout::caretRect(100), QRectF(76, 0, 48, 1));
}

TEST(FocusReport, EachChangeIsReportedOnce)
{
    // Starts out as unfocused, and update() returns true only when the value differs from the last
    // one reported.
    FocusReport report;
    EXPECT_FALSE(report.update(false)); // never focused: nothing to report
    EXPECT_TRUE(report.update(true));
    EXPECT_FALSE(report.update(true)); // a second trigger of the same change
    EXPECT_FALSE(report.update(true));
    EXPECT_TRUE(report.update(false));
    EXPECT_FALSE(report.update(false));
    EXPECT_FALSE(report.lastReported());
}
