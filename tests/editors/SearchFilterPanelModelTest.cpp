/*
 * Checks the logic behind a search filter panel without any widgets. The model does not own the
 * filters: it reads and writes them through two functions, and each test plays the owner by
 * changing them directly between calls. The BPM field texts are state of the model itself, so
 * after an outside change filtersChanged() or loadBPMTexts() has to bring them in line. Key, tag,
 * mode and shuffle answers follow from the filters, apart from the search term, which the model is
 * told separately.
 */
#include "editors/BPMText.h"
#include "editors/SearchFilterPanelModel.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Field = SearchFilterPanelModel::BPMField;
using Section = SearchFilterPanelModel::Section;

// Stands in for the owner of the filters. Both functions capture this, so a Panel must stay where
// it was built: the model of a copy would still use the first object's filters. The counter shows
// whether the model wrote at all.
struct Panel {
    SearchFilters filters;
    int writes = 0;
    SearchFilterPanelModel model{{[this] { return filters; },
                                  [this](const SearchFilters &f) {
                                      filters = f;
                                      ++writes;
                                  }}};
};

// minor is true for minor, false for major and empty for either mode.
KeyFilter key(int pitch, std::optional<bool> minor, bool relative)
{
    return KeyFilter{pitch, minor, relative};
}

} // namespace

TEST(BPMText, KeepsThreeNumericCharacters)
{
    // The cut goes by characters, not by value: "0080" loses its last zero and becomes "008",
    // which is 8. The sign of "-5" is dropped like a letter. An empty text gives no value rather
    // than zero.
    const struct {
        QString in;
        QString out;
        std::optional<qint64> value;
    } cases[] = {
        {"1a2b3c4", "123", 123},
        {"0080", "008", 8},
        {"1,200", "120", 120},
        {"", "", std::nullopt},
        {"abc", "", std::nullopt},
        {QString::fromUtf8("١٢٣٤"), QString::fromUtf8("١٢٣"), std::nullopt}, // numerals of another script
        {"-5", "5", 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(BPMText::filtered(c.in), c.out);
        EXPECT_EQ(BPMText::value(BPMText::filtered(c.in)), c.value);
    }
}

TEST(SearchFilterPanelModel, KeySelectionModeAndRelative)
{
    Panel p;
    p.model.selectKey(0);
    // A newly chosen key starts without a mode and without its relative.
    EXPECT_EQ(p.filters.key, key(0, std::nullopt, false));
    p.model.setKeyMode(true);
    p.model.toggleIncludeRelative();
    p.model.selectKey(2); // keeps mode and relative flag
    EXPECT_EQ(p.filters.key, key(2, true, true));
    p.model.selectKey(2); // a second tap removes the key
    EXPECT_EQ(p.filters.key, std::nullopt);

    // Without a key the mode buttons and the relative toggle change nothing.
    const int writes = p.writes;
    p.model.setKeyMode(false);
    p.model.toggleIncludeRelative();
    // Comparing the counter proves that the setter was not called, which comparing the filters
    // alone could not show.
    EXPECT_EQ(p.writes, writes);
    EXPECT_EQ(p.model.keyModeRowOpacity(), 0.35);

    // A minor with its relative major: A chosen, C marked, "Major" marked relative.
    p.filters.key = key(9, true, true);
    EXPECT_EQ(p.model.selectedPitch(), 9);
    // The relative major lies three semitones above the minor: 9 + 3 = 12, which wraps round to 0.
    EXPECT_EQ(p.model.relativePitch(), 0);
    // The outline marks the chosen mode, and the highlight marks the mode of the relative key.
    EXPECT_EQ(p.model.modeButtonLook(true).outlined, true);
    EXPECT_EQ(p.model.modeButtonLook(false).highlighted, true);
    EXPECT_EQ(p.model.modeButtonLook(false).outlined, false);
    EXPECT_TRUE(p.model.isRelativeToggleOn());
    EXPECT_EQ(p.model.relativeKeyHelp(), "Include relative major");

    // Tapping the chosen mode again: either mode, no relative key; the toggle is dimmed and inert.
    p.model.setKeyMode(true);
    EXPECT_EQ(p.filters.key, key(9, std::nullopt, false));
    EXPECT_EQ(p.model.relativeToggleOpacity(), 0.5);
    EXPECT_EQ(p.model.relativeKeyHelp(), "Include the relative key");
    p.model.toggleIncludeRelative();
    EXPECT_EQ(p.filters.key, key(9, std::nullopt, false));

    // C major with its relative minor marks A.
    p.filters.key = key(0, false, true);
    // From major the way is three semitones down: 0 - 3 wraps round to 9.
    EXPECT_EQ(p.model.relativePitch(), 9);
    EXPECT_EQ(p.model.relativeKeyHelp(), "Include relative minor");
    // The same key without the relative flag marks no second pitch.
    p.filters.key = key(0, false, false);
    EXPECT_EQ(p.model.relativePitch(), std::nullopt);
}

TEST(SearchFilterPanelModel, BPMFieldsSetTheBoundsAndFollowTheFilters)
{
    Panel p;
    // The call returns the text the field should show and sets the bound in the same step.
    EXPECT_EQ(p.model.bpmTextChanged(Field::min, "1a2b3c4"), "123");
    EXPECT_EQ(p.filters.minBPM, 123);
    EXPECT_EQ(p.model.bpmTextChanged(Field::max, "0080"), "008");
    // Each field sets its own bound without regard to the other, so 8 stands as the maximum beside
    // a minimum of 123.
    EXPECT_EQ(p.filters.maxBPM, 8);
    EXPECT_TRUE(p.model.isSectionActive(Section::bpm));

    // An emptied field removes its bound instead of setting it to zero.
    p.model.bpmTextChanged(Field::max, "");
    EXPECT_EQ(p.filters.maxBPM, std::nullopt);

    // Removed elsewhere (a filter chip): the field empties. Set elsewhere: the field stays empty.
    p.filters.minBPM.reset();
    p.filters.maxBPM = 90;
    p.model.filtersChanged();
    EXPECT_EQ(p.model.bpmText(Field::min), "");
    EXPECT_EQ(p.model.bpmText(Field::max), "");
    // filtersChanged() empties a text whose bound is gone but does not fill one in; this call
    // copies the bounds into the fields.
    p.model.loadBPMTexts();
    EXPECT_EQ(p.model.bpmText(Field::max), "90");

    // Numerals of another script stay in the field without a bound; "Clear" still empties it.
    p.filters = {};
    // Empties the "90" left in the maximum field, so the active check below rests on the minimum
    // text alone.
    p.model.filtersChanged();
    EXPECT_EQ(p.model.bpmTextChanged(Field::min, QString::fromUtf8("١٢")), QString::fromUtf8("١٢"));
    EXPECT_EQ(p.filters.minBPM, std::nullopt);
    // The section counts as active because of the text, although both bounds are empty.
    EXPECT_TRUE(p.model.isSectionActive(Section::bpm));
    p.model.clearBPM();
    EXPECT_EQ(p.model.bpmText(Field::min), "");
    EXPECT_FALSE(p.model.isSectionActive(Section::bpm));
}

TEST(SearchFilterPanelModel, ShuffleNeedsATermOrANarrowingFilter)
{
    const QUuid tag = QUuid::createUuid();
    // Applies one change to default filters, so each case in the table differs in a single
    // setting.
    const auto with = [](const std::function<void(SearchFilters &)> &change) {
        SearchFilters filters;
        change(filters);
        return filters;
    };
    // Folder mode and a seed do not narrow the results and leave shuffle disabled. For the key its
    // presence counts, not its content: a default KeyFilter is enough.
    const struct {
        const char *what;
        bool hasTerm;
        SearchFilters filters;
        bool enabled;
    } cases[] = {
        {"nothing", false, {}, false},
        {"folder mode alone", false, with([](SearchFilters &f) { f.mode = SearchFilters::Mode::Folder; }), false},
        {"a seed alone", false, with([](SearchFilters &f) { f.shuffleSeed = 5; }), false},
        {"a search term", true, {}, true},
        {"a minimum", false, with([](SearchFilters &f) { f.minBPM = 120; }), true},
        {"a maximum", false, with([](SearchFilters &f) { f.maxBPM = 120; }), true},
        {"a key", false, with([](SearchFilters &f) { f.key = KeyFilter{}; }), true},
        {"a tag", false, with([&](SearchFilters &f) { f.tags = {tag}; }), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new panel per case keeps the search term of one case from reaching the next.
        Panel p;
        p.filters = c.filters;
        p.model.setHasSearchTerm(c.hasTerm);
        EXPECT_EQ(p.model.isShuffleEnabled(), c.enabled);
        EXPECT_EQ(p.model.shuffleOpacity(), c.enabled ? 1.0 : 0.7);
        if (!c.enabled) {
            EXPECT_EQ(p.model.shuffleHelp(), "Type a search or set a filter to shuffle");
        }
    }

    Panel p;
    quint64 next = 0;
    // A counter makes the seeds predictable: 0, then 1. It is captured by reference, so no seed
    // may be drawn once next is out of scope.
    p.model.setSeedSource([&next] { return next++; });
    // Shuffle needs a narrowing filter before it can be switched on.
    p.filters.key = KeyFilter{};
    p.model.toggleShuffle();
    EXPECT_EQ(p.filters.shuffleSeed, 0u); // zero is a valid seed
    EXPECT_EQ(p.model.shuffleHelp(), "Disable shuffle (right-click to re-shuffle)");
    // Draws the next seed while shuffle stays on.
    p.model.reshuffle();
    EXPECT_EQ(p.filters.shuffleSeed, 1u);
    p.model.toggleShuffle();
    // The seed's presence is the on state, so switching off removes it. A test for a non-zero seed
    // would take the 0 above for off.
    EXPECT_EQ(p.filters.shuffleSeed, std::nullopt);
    EXPECT_EQ(p.model.shuffleHelp(), "Shuffle results");
}

TEST(SearchFilterPanelModel, ModesTagsAndClears)
{
    Panel p;
    const QUuid a = QUuid::createUuid();
    p.model.setSearchMode(SearchFilters::Mode::Folder);
    EXPECT_EQ(p.filters.mode, SearchFilters::Mode::Folder);
    p.model.toggleTag(a);
    EXPECT_EQ(p.model.tagState(a), TagButtonState::on);
    EXPECT_TRUE(p.model.isSectionActive(Section::tags));
    p.model.toggleTag(a);
    EXPECT_EQ(p.model.tagState(a), TagButtonState::off);
    // Sets the tag again so that clearTags() has something to remove.
    p.model.toggleTag(a);
    p.model.clearTags();
    EXPECT_TRUE(p.filters.tags.isEmpty());
    p.model.selectKey(4);
    EXPECT_TRUE(p.model.isSectionActive(Section::key));
    p.model.clearKey();
    EXPECT_FALSE(p.model.isSectionActive(Section::key));
}
