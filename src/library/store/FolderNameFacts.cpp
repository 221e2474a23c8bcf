/*
 * Works out facts from folder names in one pass over the index, then tests folders by id against a
 * search's BPM, key and tag filters. The table from build is immutable and shared; a FolderFilter
 * reads it beside one metadata snapshot and fills its own memos as passes is called. Parent ids
 * link the two: they let an inherited value be found by climbing ids instead of cutting up paths.
 * When a user's value sits where that climb cannot see it, the filter resolves by path instead.
 */
#include "library/store/FolderNameFacts.h"

#include "library/annotations/MetadataResolution.h"
#include "library/annotations/ResultFiltering.h"
#include "library/index/IndexTokens.h"
#include "library/index/PoolSlices.h"
#include "settings/NameComparator.h"

#include <algorithm>
#include <numeric>

std::shared_ptr<const FolderNameFacts> FolderNameFacts::build(const IndexData &index,
                                                              std::shared_ptr<const NameOrdinals> names)
{
    auto facts = std::make_shared<FolderNameFacts>();
    const IndexData::Id count = index.folderCount();
    facts->folderCount = count;
    facts->displayNames.resize(count);
    facts->bpms.resize(count);
    facts->keys.assign(count, noKey);
    facts->parents.assign(count, IndexData::none);
    std::vector<std::optional<QString>> keys(count);
    // The folder listing order is the file-browser order alone.
    const NameComparator byName(NameOrderOptions{false, false});
    std::vector<NameComparator::Key> sortKeys(count);

    // Reading tempos and keys out of names and the collation keys are most of the work: done in
    // slices on the global pool.
    forEachPoolSlice(count, 1024, [&](size_t begin, size_t end, size_t) {
        // Each slice writes only the elements of its own folder ids in vectors sized beforehand,
        // so the slices need no lock. Growing one of these vectors here would break that.
        for (size_t folder = begin; folder < end; ++folder) {
            const QString &path = index.folderPath(IndexData::Id(folder));
            QString name = IndexTokens::displayName(path);
            facts->bpms[folder] = ResultFiltering::folderNameBPM(name);
            keys[folder] = ResultFiltering::folderNameKey(name);
            sortKeys[folder] = byName.key(name, std::nullopt);
            facts->displayNames[folder] = std::move(name);
            // The climb skips ancestors that are no folders of the index: for /a/b/c with only /a
            // known, /a/b is tried first and /a becomes the parent. The size test ends it before
            // "/".
            for (std::optional<QString> level = metadataParentOf(path); level && level->size() >= 2;
                 level = metadataParentOf(*level)) {
                const IndexData::Id parent = index.findFolder(*level);
                if (parent != IndexData::none) {
                    facts->parents[folder] = parent;
                    break;
                }
            }
        }
    });

    // Slots are handed out on one thread after the slices, since the hash and keyStrings are
    // shared. Folders whose names give the same key string share a slot.
    QHash<QString, qint16> keySlots;
    for (IndexData::Id folder = 0; folder < count; ++folder) {
        if (!keys[folder])
            continue;
        auto slot = keySlots.constFind(*keys[folder]);
        if (slot == keySlots.cend()) {
            slot = keySlots.insert(*keys[folder], qint16(facts->keyStrings.size()));
            facts->keyStrings.push_back(*keys[folder]);
        }
        facts->keys[folder] = *slot;
    }

    std::vector<IndexData::Id> byKey(count);
    std::iota(byKey.begin(), byKey.end(), IndexData::Id(0));
    std::sort(byKey.begin(), byKey.end(), [&](IndexData::Id a, IndexData::Id b) { return byName(sortKeys[a], sortKeys[b]); });
    facts->ordinals.resize(count);
    quint32 next = 0;
    // The place rises only when a name sorts strictly after the one before it: sorted names a, b,
    // b, c get 0, 1, 1, 2. The order std::sort leaves equal names in therefore does not matter.
    for (size_t i = 0; i < byKey.size(); ++i) {
        if (i > 0 && byName(sortKeys[byKey[i - 1]], sortKeys[byKey[i]]))
            ++next;
        facts->ordinals[byKey[i]] = next;
    }
    // Kept because covers compares this pointer to tell whether the table belongs to the current
    // name order.
    facts->names = std::move(names);
    return facts;
}

FolderFilter::FolderFilter(const IndexData &index, const FolderNameFacts &facts, const SearchFilters &filters,
                           MetadataInheritance &snapshot)
    : index_(index)
    , facts_(facts)
    , filters_(filters)
    , snapshot_(snapshot)
{
    // A table is filled only when its filter is set. The vectors of the other stay empty, so
    // passes must test the same conditions before it indexes them.
    if (filters.minBPM || filters.maxBPM)
        fill(bpm_, snapshot.bpmOverrides, snapshot.clearedBPM);
    if (filters.key)
        fill(key_, snapshot.keyOverrides, snapshot.clearedKey);
    keyVerdicts_.assign(facts.keyStrings.size(), -1);
}

template <typename Value>
void FolderFilter::fill(Inherited<Value> &into, const QHash<QString, Value> &overrides, const QSet<QString> &cleared)
{
    into.cleared.assign(facts_.folderCount, false);
    into.above.resize(facts_.folderCount);
    // Stops at the first value that forces resolving by path. The own table may then be
    // incomplete, so byPath must be checked before own is relied on.
    for (auto entry = overrides.cbegin(); entry != overrides.cend() && !into.byPath; ++entry) {
        const IndexData::Id folder = index_.findFolder(entry.key());
        if (folder != IndexData::none) {
            into.own.insert(folder, entry.value());
            continue;
        }
        // A value on a path that is no folder of the index: a file's (no folder inherits it),
        // or a folder's above the roots, which the walk by folder ids would step over.
        if (index_.findFilePath(entry.key()) == IndexData::none)
            into.byPath = true;
    }
    for (const QString &path : cleared) {
        const IndexData::Id folder = index_.findFolder(path);
        if (folder != IndexData::none)
            into.cleared[folder] = true;
    }
}

// The outer optional tells whether the folder was worked out, the inner one whether a value was
// found, so "nothing above" is remembered too. The recursion fills the memo of each ancestor it
// visits, which siblings then reuse. The reference stays valid throughout because the vector is
// not resized after fill. Cleared marks are not consulted here.
template <typename Value>
std::optional<Value> FolderFilter::nearest(Inherited<Value> &from, IndexData::Id folder)
{
    std::optional<std::optional<Value>> &memo = from.above[folder];
    if (!memo) {
        if (const auto own = from.own.constFind(folder); own != from.own.cend())
            memo = std::optional<Value>(*own);
        else if (const IndexData::Id parent = facts_.parents[folder]; parent != IndexData::none)
            memo = nearest(from, parent);
        else
            memo = std::optional<Value>();
    }
    return *memo;
}

// The order decides: the user's own value, then a cleared mark, then the name's value, then the
// nearest one above. A name stating 128 under a parent set to 90 gives 128; with the folder
// cleared it gives nothing, not 90.
template <typename Value>
std::optional<Value> FolderFilter::effective(Inherited<Value> &from, IndexData::Id folder,
                                             const std::optional<Value> &detected)
{
    if (const auto own = from.own.constFind(folder); own != from.own.cend())
        return *own;
    if (from.cleared[folder])
        return std::nullopt;
    if (detected)
        return detected;
    const IndexData::Id parent = facts_.parents[folder];
    if (from.own.isEmpty() || parent == IndexData::none)
        return std::nullopt;
    return nearest(from, parent);
}

bool FolderFilter::passes(IndexData::Id folder)
{
    if (!filters_.tags.isEmpty()) {
        const QSet<QUuid> tags = resolvedTagIDs(snapshot_, index_.folderPath(folder));
        // A folder must carry every tag asked for, not just one.
        if (!std::all_of(filters_.tags.cbegin(), filters_.tags.cend(), [&](const QUuid &tag) { return tags.contains(tag); }))
            return false;
    }
    if (filters_.minBPM || filters_.maxBPM) {
        const std::optional<qint64> bpm = bpm_.byPath
            ? inheritedBPMOverride(snapshot_, index_.folderPath(folder), facts_.bpms[folder])
            : effective(bpm_, folder, facts_.bpms[folder]);
        if (!ResultFiltering::passesBPMBounds(filters_, bpm))
            return false;
    }
    return !filters_.key || keyPasses(folder);
}

bool FolderFilter::keyPasses(IndexData::Id folder)
{
    const qint16 detected = facts_.keys[folder];
    const auto detectedKey = [&]() -> std::optional<QString> {
        return detected == FolderNameFacts::noKey ? std::nullopt : std::optional<QString>(facts_.keyStrings[size_t(detected)]);
    };
    std::optional<QString> key;
    if (key_.byPath) {
        // The snapshot lookup replaces the table entirely here.
        key = inheritedKeyOverride(snapshot_, index_.folderPath(folder), detectedKey());
    } else if (detected != FolderNameFacts::noKey && !key_.own.contains(folder) && !key_.cleared[folder]) {
        // The key the name states, parsed and matched once per spelling.
        qint8 &verdict = keyVerdicts_[size_t(detected)];
        if (verdict < 0)
            verdict = qint8(ResultFiltering::passesKey(*filters_.key, facts_.keyStrings[size_t(detected)]));
        return verdict != 0;
    } else {
        key = effective(key_, folder, detectedKey());
    }
    // A folder without a key fails once a key filter is set.
    if (!key)
        return false;
    auto verdict = stringVerdicts_.constFind(*key);
    if (verdict == stringVerdicts_.cend())
        verdict = stringVerdicts_.insert(*key, ResultFiltering::passesKey(*filters_.key, key));
    return *verdict;
}
