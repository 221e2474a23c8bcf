#pragma once

#include "library/annotations/SampleTag.h"
#include "library/metadata/SearchFilters.h"
#include "settings/KeySpelling.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// The active search filters as the header's chips: what each chip says, in the order the
// header draws them (folder mode, key, BPM, tags, shuffle), and the filters without one chip.
// Pure functions of their arguments; any thread.
struct FilterChip {
    enum class Kind {
        FolderMode,
        Key,
        BPM,
        Tag,
        Shuffle,
    };

    Kind kind = Kind::FolderMode;
    // The key's name, the BPM range or the tag's name; empty for the icon-only chips.
    QString text;
    // The relative key after the link icon of a key chip that lets it pass.
    std::optional<QString> relativeText;
    QUuid tagId;

    bool operator==(const FilterChip &) const = default;
};

namespace FilterChips {

// "≤140 BPM", "90 BPM" (a lone minimum is an exact BPM), "90-140 BPM"; none without bounds.
std::optional<QString> bpmRangeLabel(std::optional<qint64> minBPM, std::optional<qint64> maxBPM);
// The relative key of the other mode ("Emaj" for C# minor, "Amin" for C major); none when the
// mode is open.
std::optional<QString> relativeKeyLabel(int pitchClass, std::optional<bool> isMinor, KeySpelling spelling);
// The key's note name followed by "min", "maj" or nothing for an open mode.
QString keyLabel(const KeyFilter &key, KeySpelling spelling);

// The chips of the filters; a tag chip only for a tag of the list, in the list's order.
QList<FilterChip> chips(const SearchFilters &filters, const QList<SampleTag> &tags, KeySpelling spelling);

// A filter narrows the search or folder mode is on; a shuffle seed alone does not count. The
// filter button is accent-coloured then.
bool isFilterActive(const SearchFilters &filters);

// The filters after the chip's remove button. The BPM chip clears both bounds; see bpmRemoval.
SearchFilters withoutChip(const SearchFilters &filters, const FilterChip &chip);
// The BPM chip's removal as the two writes it makes: the minimum cleared, then the maximum.
QList<SearchFilters> bpmRemoval(const SearchFilters &filters);

// The tag filter without ids of tags that no longer exist; none when nothing was dropped.
std::optional<QSet<QUuid>> tagsWithoutDeleted(const QSet<QUuid> &filterTags, const QList<SampleTag> &tags);

} // namespace FilterChips
