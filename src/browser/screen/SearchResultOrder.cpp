#include "browser/screen/SearchResultOrder.h"

#include "library/annotations/MetadataResolution.h"
#include "library/metadata/AudioFileTypes.h"
#include "settings/NameCollation.h"

#include <algorithm>
#include <compare>
#include <limits>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace SearchResultOrder {
namespace {

// What orders two files before their names, as numbers that compare as the order does: files
// named exactly as the query first, audio before MIDI files (when separated), the roman
// numeral (when on; none last), then the BPM (none last).
struct Lead {
    int exact = 1; // 0: named exactly as the query
    int midi = 0;
    int numeral = 0;
    auto operator<=>(const Lead &) const = default;
};

struct Tempo {
    bool absent = true;
    qint64 value = 0;
    auto operator<=>(const Tempo &) const = default;
};

Tempo tempoOf(std::optional<qint64> bpm)
{
    return bpm ? Tempo{false, *bpm} : Tempo{};
}

struct Moved {
    quint32 place = 0;
    QString name;
    Lead lead;
    Tempo tempo; // by the effective BPM
    std::optional<qint64> detected;
};

} // namespace

// The BPM each row's folder gives, worked out by folder: a file's own override or cleared value
// is looked up only in the few folders that hold one, and a file without a detected BPM takes
// its folder's inherited override, resolved once per folder. The folders are looked up by the
// text of the index's folder table, without making a path; the table and the user's BPMs are
// held, so that what is learnt stays true while both are the ones a search brings.
class FolderTempos {
public:
    using Table = SharedTable<QString>::View;

    FolderTempos(const Table &table, const MetadataInheritance &snapshot)
        : table_(table)
        , bpmOverrides_(snapshot.bpmOverrides)
        , clearedBPM_(snapshot.clearedBPM)
        , folders_(table.size())
    {
        levels_.reserve(size_t(bpmOverrides_.size() + clearedBPM_.size()) * 2 + 64);
        for (auto own = bpmOverrides_.cbegin(); own != bpmOverrides_.cend(); ++own) {
            Level &level = levels_[own.key()];
            level.override = own.value();
            holdsOwn(own.key());
        }
        for (const QString &cleared : std::as_const(clearedBPM_))
            holdsOwn(cleared);
    }

    // Whether what is learnt holds for rows of this table under this snapshot's BPMs: the same
    // storage (grown or not) and equal BPMs (held ones compare at once).
    bool fits(const Table &table, const MetadataInheritance &snapshot) const
    {
        return table.data() == table_.data() && bpmOverrides_ == snapshot.bpmOverrides
            && clearedBPM_ == snapshot.clearedBPM;
    }
    // A fitting table that has grown since: its new folders are not known yet.
    void grow(const Table &table)
    {
        if (table.size() <= table_.size())
            return;
        table_ = table;
        folders_.resize(table.size());
    }

    struct Folder {
        bool resolved = false;
        bool holdsOwn = false;
        bool inherits = false;
        qint64 inherited = 0;
    };
    const Folder &folder(qsizetype at)
    {
        Folder &known = folders_[size_t(at)];
        if (!known.resolved)
            resolve(known, table_[size_t(at)]);
        return known;
    }

private:
    // A folder or a folder above one: its own override, whether a path in it has its own BPM
    // or cleared value, and once resolved the nearest override at or above it.
    struct Level {
        std::optional<qint64> override;
        bool holdsOwn = false;
        bool resolved = false;
        std::optional<qint64> inherited;
    };
    struct ViewHash {
        size_t operator()(QStringView text) const { return qHash(text); }
    };

    // A row's folder is its path up to the last "/" (the empty text before a leading one); a
    // path without one has no folder and is always looked up.
    void holdsOwn(const QString &path)
    {
        const qsizetype slash = path.lastIndexOf(u'/');
        if (slash >= 0)
            levels_[QStringView(path).first(slash)].holdsOwn = true;
    }

    // As ancestorBPMOverride walks up from a folder: the folder and each one above it down to
    // two characters, stopping at the first one known or holding an override. The folders above
    // are remembered for the next walk; the folder itself is its row folder's.
    void resolve(Folder &folder, QStringView path)
    {
        folder.resolved = true;
        const auto own = levels_.find(path);
        Level *level = own != levels_.end() ? &own->second : nullptr;
        folder.holdsOwn = level && level->holdsOwn;
        if (bpmOverrides_.isEmpty())
            return;
        visited_.clear();
        std::optional<qint64> found;
        for (QStringView text = path; text.size() >= 2;) {
            if (level) {
                if (level->resolved) {
                    found = level->inherited;
                    break;
                }
                visited_.push_back(level);
                if (level->override) {
                    found = level->override;
                    break;
                }
            }
            const qsizetype slash = text.lastIndexOf(u'/');
            if (slash <= 0)
                break;
            text = text.first(slash);
            level = &levels_[text];
        }
        for (Level *visited : visited_) {
            visited->inherited = found;
            visited->resolved = true;
        }
        folder.inherits = found.has_value();
        folder.inherited = found.value_or(0);
    }

    Table table_;
    QHash<QString, qint64> bpmOverrides_;
    QSet<QString> clearedBPM_;
    std::vector<Folder> folders_;
    // By views of the held paths: the BPMs' and the table's folders.
    std::unordered_map<QStringView, Level, ViewHash> levels_;
    std::vector<Level *> visited_;
};

FolderTempoMemo::FolderTempoMemo() = default;
FolderTempoMemo::~FolderTempoMemo() = default;

std::unique_ptr<FolderTempos> FolderTempoMemo::take()
{
    std::lock_guard lock(mutex_);
    return std::move(kept_);
}

void FolderTempoMemo::give(std::unique_ptr<FolderTempos> tempos)
{
    std::lock_guard lock(mutex_);
    kept_ = std::move(tempos);
}

namespace {

// Whether row i shows another BPM than the detected one, and then which (in `effective`).
bool moves(const SearchResultRows &rows, qsizetype i, FolderTempos &tempos, MetadataInheritance &snapshot,
           std::optional<qint64> &effective)
{
    const qsizetype folder = rows.folderAt(i);
    if (folder >= 0) {
        const FolderTempos::Folder &known = tempos.folder(folder);
        if (!known.holdsOwn) {
            // A detected BPM stands; a missing one is the folder's inherited override.
            if (!known.inherits || rows.bpmAt(i).has_value())
                return false;
            effective = known.inherited;
            return true;
        }
    }
    const std::optional<qint64> detected = rows.bpmAt(i);
    effective = inheritedBPMOverride(snapshot, rows.pathAt(i), detected);
    return effective != detected;
}

// The first place in [begin, end) where `after` holds, where it holds from some place on:
// looked for near the start first, since the places asked for are mostly close together.
template <typename After>
qsizetype firstAfter(qsizetype begin, qsizetype end, After after)
{
    qsizetype step = 1;
    qsizetype probe = begin;
    while (probe < end && !after(probe)) {
        begin = probe + 1;
        probe = begin + step;
        step *= 2;
    }
    end = std::min(probe, end);
    while (begin < end) {
        const qsizetype middle = begin + (end - begin) / 2;
        if (after(middle))
            end = middle;
        else
            begin = middle + 1;
    }
    return begin;
}

} // namespace

SearchResultRows byEffectiveBPM(const SearchResultRows &rows, const QString &query, const ListingOptions &options,
                                MetadataInheritance &snapshot, FolderTempoMemo *memo)
{
    // Without the BPM in the order, or without any of the user's BPMs, the index's order stands.
    if (!options.names.sortByBPM || rows.holdsFolders() || rows.size() < 2
        || (snapshot.bpmOverrides.isEmpty() && snapshot.clearedBPM.isEmpty()))
        return rows;

    const QString lowered = query.toLower();
    const auto leadOf = [&](const QString &name) {
        Lead lead;
        // Lower-casing never shortens a text, so a longer name is never the query.
        lead.exact = !lowered.isEmpty() && name.size() <= lowered.size() && name.toLower() == lowered ? 0 : 1;
        lead.midi = options.separateMIDIFiles && AudioFileTypes::isMIDIName(name) ? 1 : 0;
        if (options.names.sortRomanNumerals)
            lead.numeral = NameComparator::romanNumeralValue(name).value_or(std::numeric_limits<int>::max());
        return lead;
    };

    // The rows whose BPM is as detected keep their places; the others move.
    std::vector<quint32> kept;
    std::vector<Moved> moved;
    kept.reserve(size_t(rows.size()));
    {
        const FolderTempos::Table table = rows.folderTable();
        std::unique_ptr<FolderTempos> tempos = memo ? memo->take() : nullptr;
        if (tempos && tempos->fits(table, snapshot))
            tempos->grow(table);
        else
            tempos = std::make_unique<FolderTempos>(table, snapshot);
        const qsizetype count = rows.size();
        std::optional<qint64> bpm;
        for (qsizetype i = 0; i < count; ++i) {
            if (!moves(rows, i, *tempos, snapshot, bpm)) {
                kept.push_back(quint32(i));
            } else {
                const QString name = rows.nameAt(i);
                moved.push_back({quint32(i), name, leadOf(name), tempoOf(bpm), rows.bpmAt(i)});
            }
        }
        if (memo)
            memo->give(std::move(tempos));
    }
    if (moved.empty())
        return rows;

    // The moved files in their order: by what comes before the name, then by name. The index
    // gave the files alike in all but their names (and detected BPM) in name order, so a run
    // that came with one detected BPM is in order already.
    std::stable_sort(moved.begin(), moved.end(),
                     [](const Moved &a, const Moved &b) { return std::tie(a.lead, a.tempo) < std::tie(b.lead, b.tempo); });
    const auto byName = [](const Moved &a, const Moved &b) { return NameCollation::compare(a.name, b.name) < 0; };
    for (auto run = moved.begin(); run != moved.end();) {
        const auto alike = [&](const Moved &row) { return row.lead == run->lead && row.tempo == run->tempo; };
        const auto end = std::find_if_not(run, moved.end(), alike);
        const bool oneDetected =
            std::all_of(run, end, [&](const Moved &row) { return row.detected == run->detected; });
        if (!oneDetected)
            std::stable_sort(run, end, byName);
        run = end;
    }

    // Each moved file goes after the kept files that do not come after it. The kept files are in
    // the same order by their detected BPMs: the stretch that shares the moved file's lead and
    // BPM is found by those alone, and only there are names compared.
    const qsizetype keptCount = qsizetype(kept.size());
    const auto keptLead = [&](qsizetype j) { return leadOf(rows.nameAt(kept[size_t(j)])); };
    const auto keptTempo = [&](qsizetype j) { return tempoOf(rows.bpmAt(kept[size_t(j)])); };
    const auto partition = [](qsizetype begin, qsizetype end, auto before) {
        while (begin < end) {
            const qsizetype middle = begin + (end - begin) / 2;
            if (before(middle))
                begin = middle + 1;
            else
                end = middle;
        }
        return begin;
    };
    qsizetype nameAt = -1;
    QString keptName;
    const auto nameOfKept = [&](qsizetype j) -> const QString & {
        if (j != nameAt) {
            keptName = rows.nameAt(kept[size_t(j)]);
            nameAt = j;
        }
        return keptName;
    };

    std::vector<quint32> order;
    order.reserve(size_t(rows.size()));
    qsizetype from = 0;
    std::optional<Lead> lead;
    qsizetype leadBegin = 0;
    qsizetype leadEnd = 0;
    std::optional<Tempo> tempo;
    qsizetype tempoBegin = 0;
    qsizetype tempoEnd = 0;
    for (const Moved &row : moved) {
        if (row.lead != lead) {
            lead = row.lead;
            leadBegin = partition(0, keptCount, [&](qsizetype j) { return keptLead(j) < row.lead; });
            leadEnd = partition(leadBegin, keptCount, [&](qsizetype j) { return keptLead(j) <= row.lead; });
            tempo.reset();
        }
        if (row.tempo != tempo) {
            tempo = row.tempo;
            tempoBegin = partition(leadBegin, leadEnd, [&](qsizetype j) { return keptTempo(j) < row.tempo; });
            tempoEnd = partition(tempoBegin, leadEnd, [&](qsizetype j) { return keptTempo(j) <= row.tempo; });
        }
        qsizetype at = from;
        if (from < tempoEnd) {
            at = firstAfter(std::max(from, tempoBegin), tempoEnd, [&](qsizetype j) {
                return NameCollation::compare(row.name, nameOfKept(j)) < 0;
            });
        }
        order.insert(order.end(), kept.begin() + from, kept.begin() + at);
        order.push_back(row.place);
        from = at;
    }
    order.insert(order.end(), kept.begin() + from, kept.end());
    return rows.picked(std::move(order));
}

} // namespace SearchResultOrder
