#pragma once

#include "editors/KeyFace.h"
#include "editors/TagButtonState.h"
#include "library/metadata/SearchFilters.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

// The two-way binding of the filter panel to the filters its owner keeps: every edit reads the
// current value, changes it and writes it back at once.
struct SearchFiltersBinding {
    std::function<SearchFilters()> get;
    std::function<void(const SearchFilters &)> set;
};

// The window-free side of the search filter panel: the edits each control makes to the bound
// filters, the texts of the two BPM fields, and what the controls show for the current filters.
// The panel keeps nothing but the two field texts; everything else is read from the filters.
// Main thread only.
class SearchFilterPanelModel : public QObject {
    Q_OBJECT
public:
    enum class BPMField { min, max };
    enum class Section { key, bpm, tags };

    explicit SearchFilterPanelModel(SearchFiltersBinding filters, bool hasSearchTerm = false,
                                    QObject *parent = nullptr);

    SearchFilters filters() const { return binding_.get(); }
    bool hasSearchTerm() const { return hasSearchTerm_; }
    void setHasSearchTerm(bool value);
    // Draws fresh 64-bit shuffle seeds; the system's random source unless a test sets another.
    void setSeedSource(std::function<quint64()> source) { seedSource_ = std::move(source); }

    // ---- Edits ---------------------------------------------------------------------------
    void setSearchMode(SearchFilters::Mode mode);
    // A second tap on the chosen key removes the key filter; another key keeps the mode and
    // the relative flag; the first key has either mode and no relative key.
    void selectKey(int pitchClass);
    // Picks the mode; a tap on the chosen mode goes back to either mode without relative key.
    // Nothing without a key.
    void setKeyMode(bool minor);
    // Only while a key with a mode is set.
    void toggleIncludeRelative();
    void clearKey();
    // Both bounds and both field texts: a field holding digits that set no bound (another
    // script's numerals) is emptied too, so an active "Clear" always changes something.
    void clearBPM();
    void clearTags();
    void toggleTag(const QUuid &id);
    void toggleShuffle();
    void reshuffle();

    // ---- BPM fields ------------------------------------------------------------------------
    const QString &bpmText(BPMField field) const { return field == BPMField::min ? minBPMText_ : maxBPMText_; }
    // A field's text changed: it keeps its first three numeric characters and its bound
    // becomes their decimal value (nothing when empty or not ASCII digits). Returns the text
    // the field must show.
    QString bpmTextChanged(BPMField field, const QString &text);
    // When the panel is shown: the fields show the bounds.
    void loadBPMTexts();
    // The bound filters may have changed elsewhere (the owner calls this on each change of its
    // filters): when they did, a field whose bound is gone is emptied; a bound set from
    // elsewhere does not fill its field.
    void filtersChanged();

    // ---- What the controls show ------------------------------------------------------------
    bool isSectionActive(Section section) const;
    std::optional<int> selectedPitch() const;
    // The key of the other mode while the relative key is included: a minor key's relative
    // major is three semitones up, a major key's relative minor nine.
    std::optional<int> relativePitch() const;
    std::optional<bool> quality() const;
    KeyFace::Look modeButtonLook(bool minor) const;
    // The Major / relative / Minor row is dimmed while no key is set.
    double keyModeRowOpacity() const;
    bool isRelativeToggleOn() const;
    double relativeToggleOpacity() const;
    QString relativeKeyHelp() const;
    TagButtonState tagState(const QUuid &id) const;
    bool isShuffleEnabled() const;
    bool isShuffled() const;
    double shuffleOpacity() const;
    QString shuffleHelp() const;

signals:
    // The filters or a field text changed; the panel reads what it shows again.
    void changed();

private:
    void write(const SearchFilters &filters);
    void syncBPMTexts();
    quint64 freshSeed() const;

    SearchFiltersBinding binding_;
    bool hasSearchTerm_ = false;
    QString minBPMText_;
    QString maxBPMText_;
    std::function<quint64()> seedSource_;
    // The filters as last seen, to tell a change from a repeated notice.
    SearchFilters lastSeen_;
};
