#include "browser/screen/SearchResultOrder.h"

#include "library/annotations/MetadataResolution.h"
#include "library/metadata/AudioFileTypes.h"
#include "settings/NameComparator.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace SearchResultOrder {
namespace {

struct Placed {
    quint32 place = 0;
    QString name;
    std::optional<qint64> bpm; // effective
    bool exact = false;
    bool midi = false;
};

} // namespace

SearchResultRows byEffectiveBPM(const SearchResultRows &rows, const QString &query, const ListingOptions &options,
                                MetadataInheritance &snapshot)
{
    // Without the BPM in the order, or without any of the user's BPMs, the index's order stands.
    if (!options.names.sortByBPM || rows.holdsFolders() || rows.size() < 2
        || (snapshot.bpmOverrides.isEmpty() && snapshot.clearedBPM.isEmpty()))
        return rows;

    std::vector<quint32> kept;
    std::vector<Placed> moved;
    kept.reserve(size_t(rows.size()));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const std::optional<qint64> detected = rows.bpmAt(i);
        const std::optional<qint64> effective = inheritedBPMOverride(snapshot, rows.pathAt(i), detected);
        if (effective == detected)
            kept.push_back(quint32(i));
        else
            moved.push_back({quint32(i), {}, effective});
    }
    if (moved.empty())
        return rows;

    const QString lowered = query.toLower();
    const auto placed = [&](quint32 place, std::optional<qint64> bpm) {
        Placed row{place, rows.at(place).name, bpm};
        row.exact = !lowered.isEmpty() && row.name.toLower() == lowered;
        row.midi = options.separateMIDIFiles && AudioFileTypes::isMIDIName(row.name);
        return row;
    };
    const NameComparator names(options.names);
    const auto before = [&](const Placed &a, const Placed &b) {
        if (a.exact != b.exact)
            return a.exact;
        if (a.midi != b.midi)
            return b.midi;
        return names.compare(a.name, a.bpm, b.name, b.bpm);
    };
    for (Placed &row : moved)
        row = placed(row.place, row.bpm);
    std::stable_sort(moved.begin(), moved.end(), before);

    // Each moved file goes after the kept files that do not come after it; the kept files are
    // made only where the search looks at them.
    std::vector<quint32> order;
    order.reserve(size_t(rows.size()));
    auto from = kept.cbegin();
    for (const Placed &row : moved) {
        const auto at = std::upper_bound(from, kept.cend(), row, [&](const Placed &value, quint32 place) {
            return before(value, placed(place, rows.bpmAt(place)));
        });
        order.insert(order.end(), from, at);
        order.push_back(row.place);
        from = at;
    }
    order.insert(order.end(), from, kept.cend());
    return rows.picked(std::move(order));
}

} // namespace SearchResultOrder
