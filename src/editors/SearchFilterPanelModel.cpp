/*
 * Turns each control's action into a change of the bound filters and derives what the controls
 * show from them. An edit takes a copy of the filters, changes it and passes it to write, which
 * stores it and runs filtersChanged; that drops outdated field texts and emits changed. The query
 * methods read the binding anew on each call, so they need no update step.
 */
#include "editors/SearchFilterPanelModel.h"

#include "editors/BPMText.h"

#include <QRandomGenerator>

// Calls get at once, so the binding must already work here. It reads binding_ because the
// parameter has been moved from.
SearchFilterPanelModel::SearchFilterPanelModel(SearchFiltersBinding filters, bool hasSearchTerm, QObject *parent)
    : QObject(parent)
    , binding_(std::move(filters))
    , hasSearchTerm_(hasSearchTerm)
    , lastSeen_(binding_.get())
{
}

void SearchFilterPanelModel::setHasSearchTerm(bool value)
{
    if (hasSearchTerm_ == value)
        return;
    hasSearchTerm_ = value;
    emit changed();
}

// An owner whose set calls filtersChanged itself does no harm: the second call finds no difference
// and just emits changed again.
void SearchFilterPanelModel::write(const SearchFilters &filters)
{
    binding_.set(filters);
    filtersChanged();
}

// Emits changed even when the filters are equal, since a field text may have changed alone and a
// clicked tab needs its checked state restored.
void SearchFilterPanelModel::filtersChanged()
{
    const SearchFilters current = filters();
    if (current != lastSeen_) {
        lastSeen_ = current;
        syncBPMTexts();
    }
    emit changed();
}

quint64 SearchFilterPanelModel::freshSeed() const
{
    return seedSource_ ? seedSource_() : QRandomGenerator::system()->generate64();
}

void SearchFilterPanelModel::setSearchMode(SearchFilters::Mode mode)
{
    SearchFilters f = filters();
    f.mode = mode;
    write(f);
}

// Only the pitch changes when a key is already set: a minor key 0 with its relative becomes a
// minor key 7, and the relative moves from 3 to 10.
void SearchFilterPanelModel::selectKey(int pitchClass)
{
    SearchFilters f = filters();
    if (f.key && f.key->pitchClass == pitchClass) {
        f.key.reset();
    } else if (f.key) {
        f.key->pitchClass = pitchClass;
    } else {
        f.key = KeyFilter{pitchClass, std::nullopt, false};
    }
    write(f);
}

void SearchFilterPanelModel::setKeyMode(bool minor)
{
    SearchFilters f = filters();
    if (!f.key)
        return;
    // An empty mode equals neither true nor false, so the first press on either button sets it.
    // Removing the mode also drops the relative flag, which has no meaning without one.
    if (f.key->isMinor == minor) {
        f.key->isMinor.reset();
        f.key->includeRelative = false;
    } else {
        f.key->isMinor = minor;
    }
    write(f);
}

void SearchFilterPanelModel::toggleIncludeRelative()
{
    SearchFilters f = filters();
    // Tests whether a mode is set at all, not whether it is minor.
    if (!f.key || !f.key->isMinor)
        return;
    f.key->includeRelative = !f.key->includeRelative;
    write(f);
}

void SearchFilterPanelModel::clearKey()
{
    SearchFilters f = filters();
    f.key.reset();
    write(f);
}

// Empties the texts itself, because syncBPMTexts runs only when the filters differ, and before
// write, whose signal makes the panel read them.
void SearchFilterPanelModel::clearBPM()
{
    SearchFilters f = filters();
    f.minBPM.reset();
    f.maxBPM.reset();
    minBPMText_.clear();
    maxBPMText_.clear();
    write(f);
}

void SearchFilterPanelModel::clearTags()
{
    SearchFilters f = filters();
    f.tags.clear();
    write(f);
}

void SearchFilterPanelModel::toggleTag(const QUuid &id)
{
    SearchFilters f = filters();
    // remove reports whether the tag was there, so a tag that was absent is added.
    if (!f.tags.remove(id))
        f.tags.insert(id);
    write(f);
}

void SearchFilterPanelModel::toggleShuffle()
{
    SearchFilters f = filters();
    if (f.shuffleSeed)
        f.shuffleSeed.reset();
    else
        f.shuffleSeed = freshSeed();
    write(f);
}

void SearchFilterPanelModel::reshuffle()
{
    SearchFilters f = filters();
    f.shuffleSeed = freshSeed();
    write(f);
}

// Stores the text before write: the changed signal sent from there makes the panel compare its
// field with this text, and an old one would overwrite the typing.
QString SearchFilterPanelModel::bpmTextChanged(BPMField field, const QString &text)
{
    const QString cleaned = BPMText::filtered(text);
    (field == BPMField::min ? minBPMText_ : maxBPMText_) = cleaned;
    SearchFilters f = filters();
    (field == BPMField::min ? f.minBPM : f.maxBPM) = BPMText::value(cleaned);
    write(f);
    return cleaned;
}

void SearchFilterPanelModel::loadBPMTexts()
{
    const SearchFilters f = filters();
    minBPMText_ = f.minBPM ? QString::number(*f.minBPM) : QString();
    maxBPMText_ = f.maxBPM ? QString::number(*f.maxBPM) : QString();
    emit changed();
}

// Only empties texts and never rewrites them from a bound: "012" sets the bound 12, and filling it
// back would change the field during typing.
void SearchFilterPanelModel::syncBPMTexts()
{
    const SearchFilters f = filters();
    if (!f.minBPM)
        minBPMText_.clear();
    if (!f.maxBPM)
        maxBPMText_.clear();
}

bool SearchFilterPanelModel::isSectionActive(Section section) const
{
    const SearchFilters f = filters();
    switch (section) {
    case Section::key:
        return f.key.has_value();
    case Section::bpm:
        return !minBPMText_.isEmpty() || !maxBPMText_.isEmpty();
    case Section::tags:
        return !f.tags.isEmpty();
    }
    return false;
}

std::optional<int> SearchFilterPanelModel::selectedPitch() const
{
    const SearchFilters f = filters();
    return f.key ? std::optional<int>(f.key->pitchClass) : std::nullopt;
}

std::optional<int> SearchFilterPanelModel::relativePitch() const
{
    const SearchFilters f = filters();
    if (!f.key || !f.key->includeRelative || !f.key->isMinor)
        return std::nullopt;
    // Modulo 12 wraps into the octave: minor 9 gives 12 % 12 = 0, and major 0 gives 9 back.
    return (f.key->pitchClass + (*f.key->isMinor ? 3 : 9)) % 12;
}

std::optional<bool> SearchFilterPanelModel::quality() const
{
    const SearchFilters f = filters();
    return f.key ? f.key->isMinor : std::nullopt;
}

// With a minor key and its relative included, Minor gets {true, true} and Major {true, false};
// without the relative, Major gets {false, false}.
KeyFace::Look SearchFilterPanelModel::modeButtonLook(bool minor) const
{
    const SearchFilters f = filters();
    const bool chosen = f.key && f.key->isMinor && *f.key->isMinor == minor;
    const bool relative = !chosen && f.key && f.key->includeRelative && f.key->isMinor;
    return {chosen || relative, chosen};
}

double SearchFilterPanelModel::keyModeRowOpacity() const
{
    return filters().key ? 1.0 : 0.35;
}

bool SearchFilterPanelModel::isRelativeToggleOn() const
{
    const SearchFilters f = filters();
    return f.key && f.key->includeRelative;
}

// Without a key this stays 1.0, as the row's own 0.35 already dims the toggle.
double SearchFilterPanelModel::relativeToggleOpacity() const
{
    const SearchFilters f = filters();
    return f.key && !f.key->isMinor ? 0.5 : 1.0;
}

QString SearchFilterPanelModel::relativeKeyHelp() const
{
    const SearchFilters f = filters();
    if (f.key && f.key->isMinor)
        return *f.key->isMinor ? QStringLiteral("Include relative major") : QStringLiteral("Include relative minor");
    return QStringLiteral("Include the relative key");
}

TagButtonState SearchFilterPanelModel::tagState(const QUuid &id) const
{
    return filters().tags.contains(id) ? TagButtonState::on : TagButtonState::off;
}

// Neither the search mode nor an existing shuffle seed counts as something to shuffle.
bool SearchFilterPanelModel::isShuffleEnabled() const
{
    const SearchFilters f = filters();
    return hasSearchTerm_ || f.minBPM || f.maxBPM || f.key || !f.tags.isEmpty();
}

bool SearchFilterPanelModel::isShuffled() const
{
    return filters().shuffleSeed.has_value();
}

double SearchFilterPanelModel::shuffleOpacity() const
{
    return isShuffleEnabled() ? 1.0 : 0.7;
}

QString SearchFilterPanelModel::shuffleHelp() const
{
    if (!isShuffleEnabled())
        return QStringLiteral("Type a search or set a filter to shuffle");
    return isShuffled() ? QStringLiteral("Disable shuffle (right-click to re-shuffle)") : QStringLiteral("Shuffle results");
}
