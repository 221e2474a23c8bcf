/*
 * Translates the search filters into header chips and a chip's removal back into filters. The
 * label functions supply the texts that chips puts together, and withoutChip reads the chip's
 * kind, plus the tag id for a tag, to know what to clear. Each removal works on a copy, so the
 * caller has to store the returned filters for it to take effect.
 */
#include "browser/screen/FilterChips.h"

#include "library/annotations/ResultFiltering.h"
#include "library/metadata/MusicalKey.h"

namespace FilterChips {

std::optional<QString> bpmRangeLabel(std::optional<qint64> minBPM, std::optional<qint64> maxBPM)
{
    // Both bounds are tested first, so the single-bound cases below can rely on the other being
    // absent. Equal bounds still read as a range: 90 and 90 give "90-90 BPM".
    if (minBPM && maxBPM)
        return QStringLiteral("%1-%2 BPM").arg(*minBPM).arg(*maxBPM);
    if (minBPM)
        return QStringLiteral("%1 BPM").arg(*minBPM);
    if (maxBPM)
        return QStringLiteral("≤%1 BPM").arg(*maxBPM);
    return std::nullopt;
}

std::optional<QString> relativeKeyLabel(int pitchClass, std::optional<bool> isMinor, KeySpelling spelling)
{
    if (!isMinor)
        return std::nullopt;
    // The relative major lies three semitones up: A minor is 9, and (9 + 3) % 12 = 0 gives C.
    if (*isMinor)
        return MusicalKey::noteName((pitchClass + 3) % 12, false, spelling) + QStringLiteral("maj");
    // Nine semitones up is the same note as three down but never goes negative: G major is 7, and
    // (7 + 9) % 12 = 4 gives E.
    return MusicalKey::noteName((pitchClass + 9) % 12, true, spelling) + QStringLiteral("min");
}

QString keyLabel(const KeyFilter &key, KeySpelling spelling)
{
    QString label = MusicalKey::noteName(key.pitchClass, key.isMinor, spelling);
    if (key.isMinor)
        label += *key.isMinor ? QStringLiteral("min") : QStringLiteral("maj");
    return label;
}

QList<FilterChip> chips(const SearchFilters &filters, const QList<SampleTag> &tags, KeySpelling spelling)
{
    QList<FilterChip> result;
    if (filters.mode == SearchFilters::Mode::Folder)
        result.append({FilterChip::Kind::FolderMode, {}, {}, {}});
    if (filters.key) {
        FilterChip chip{FilterChip::Kind::Key, keyLabel(*filters.key, spelling), {}, {}};
        // The relative text stays empty for an open mode even when the relative key is included.
        if (filters.key->includeRelative)
            chip.relativeText = relativeKeyLabel(filters.key->pitchClass, filters.key->isMinor, spelling);
        result.append(chip);
    }
    if (const std::optional<QString> bpm = bpmRangeLabel(filters.minBPM, filters.maxBPM))
        result.append({FilterChip::Kind::BPM, *bpm, {}, {}});
    // Walks the list rather than the filter's set, because a QSet has no stable order to draw
    // chips in.
    for (const SampleTag &tag : tags) {
        if (filters.tags.contains(tag.id))
            result.append({FilterChip::Kind::Tag, tag.name, {}, tag.id});
    }
    if (filters.shuffleSeed)
        result.append({FilterChip::Kind::Shuffle, {}, {}, {}});
    return result;
}

bool isFilterActive(const SearchFilters &filters)
{
    return filters.mode == SearchFilters::Mode::Folder || ResultFiltering::narrows(filters);
}

SearchFilters withoutChip(const SearchFilters &filters, const FilterChip &chip)
{
    SearchFilters changed = filters;
    switch (chip.kind) {
    case FilterChip::Kind::FolderMode:
        changed.mode = SearchFilters::Mode::Files;
        break;
    case FilterChip::Kind::Key:
        changed.key.reset();
        break;
    case FilterChip::Kind::BPM:
        changed.minBPM.reset();
        changed.maxBPM.reset();
        break;
    case FilterChip::Kind::Tag:
        changed.tags.remove(chip.tagId);
        break;
    case FilterChip::Kind::Shuffle:
        changed.shuffleSeed.reset();
        break;
    }
    return changed;
}

QList<SearchFilters> bpmRemoval(const SearchFilters &filters)
{
    SearchFilters first = filters;
    first.minBPM.reset();
    // Built on the first step, not on the original: 90-140 becomes ≤140, then no bounds. With no
    // maximum set, both steps are equal.
    SearchFilters second = first;
    second.maxBPM.reset();
    return {first, second};
}

std::optional<QSet<QUuid>> tagsWithoutDeleted(const QSet<QUuid> &filterTags, const QList<SampleTag> &tags)
{
    QSet<QUuid> kept;
    for (const SampleTag &tag : tags) {
        if (filterTags.contains(tag.id))
            kept.insert(tag.id);
    }
    // An empty set differs from none: it means that every filtered tag is gone. An empty tag list
    // therefore drops all ids of a non-empty filter.
    if (kept == filterTags)
        return std::nullopt;
    return kept;
}

} // namespace FilterChips
