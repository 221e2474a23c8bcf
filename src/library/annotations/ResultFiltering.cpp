/*
 * Tests files and folders against the tag, BPM and key filters, thins out nested folder results
 * and draws the numbers for a shuffle. Both filter passes take an item through tags, then BPM,
 * then key, and drop it at the first test it fails. BPM and key are resolved through the shared
 * metadata snapshot, starting from a file's own values or, for a folder, from what its name
 * states.
 */
#include "library/annotations/ResultFiltering.h"

#include "settings/BPMInName.h"
#include "library/annotations/MetadataResolution.h"
#include "library/metadata/MusicalKey.h"

namespace ResultFiltering {
namespace {

__extension__ using UInt128 = unsigned __int128;

bool hasAllTags(const SearchFilters &filters, MetadataInheritance &snapshot, const QString &path)
{
    if (filters.tags.isEmpty())
        return true;
    // Resolved only when a tag is asked for. Each requested tag must be in the set, so one missing
    // tag fails the item.
    const QSet<QUuid> resolved = resolvedTagIDs(snapshot, path);
    for (const QUuid &tag : filters.tags) {
        if (!resolved.contains(tag))
            return false;
    }
    return true;
}

bool hasBPMBound(const SearchFilters &filters)
{
    return filters.minBPM || filters.maxBPM;
}

// The text before the last "/", unless nothing would be left of it ("/" itself).
QString deletingLastComponent(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return {};
    if (slash == 0)
        return QStringLiteral("/");
    return path.first(slash);
}

} // namespace

bool narrows(const SearchFilters &filters)
{
    return filters.minBPM || filters.maxBPM || filters.key || !filters.tags.isEmpty();
}

bool passesBPMBounds(const SearchFilters &filters, std::optional<qint64> bpm)
{
    if (!hasBPMBound(filters))
        return true;
    if (!bpm)
        return false;
    // A minimum of 120 alone passes 120 and fails 121; with a maximum of 130, both 120 and 130
    // pass.
    if (filters.minBPM && !filters.maxBPM)
        return *bpm == *filters.minBPM;
    if (filters.minBPM && *bpm < *filters.minBPM)
        return false;
    // The maximum is set by now: no bound at all and a minimum alone have both returned above.
    return *bpm <= *filters.maxBPM;
}

bool passesKey(const KeyFilter &filter, const std::optional<QString> &keyString)
{
    if (!keyString)
        return false;
    const std::optional<MusicalKey> key = MusicalKey::parse(*keyString);
    return key && filter.matches(*key);
}

QList<FileInfo> fileMatchesFilters(const QList<FileInfo> &files, const SearchFilters &filters,
                                   MetadataInheritance &snapshot)
{
    // A library spells its keys a few dozen ways: each is parsed and matched once.
    QHash<QString, bool> keyVerdicts;
    // The verdicts depend on this call's key filter, so they last no longer than the call. The
    // filter is dereferenced untested, so this may run only when filters.key is set.
    const auto keyPasses = [&](const std::optional<QString> &keyString) {
        if (!keyString)
            return false;
        auto verdict = keyVerdicts.constFind(*keyString);
        if (verdict == keyVerdicts.cend())
            verdict = keyVerdicts.insert(*keyString, passesKey(*filters.key, keyString));
        return *verdict;
    };
    QList<FileInfo> kept;
    for (const FileInfo &file : files) {
        if (!hasAllTags(filters, snapshot, file.path))
            continue;
        if (hasBPMBound(filters) && !passesBPMBounds(filters, inheritedBPMOverride(snapshot, file.path, file.bpm)))
            continue;
        if (filters.key && !keyPasses(inheritedKeyOverride(snapshot, file.path, file.key)))
            continue;
        kept.append(file);
    }
    return kept;
}

std::optional<qint64> folderNameBPM(const QString &name)
{
    return BPMInName::bpmFromName(name);
}

std::optional<QString> folderNameKey(const QString &name)
{
    if (const std::optional<MusicalKey> key = MusicalKey::detect(name, true))
        return key->keyString();
    return std::nullopt;
}

bool folderMatchesFilters(const FolderEntry &folder, const SearchFilters &filters, MetadataInheritance &snapshot)
{
    if (!hasAllTags(filters, snapshot, folder.path))
        return false;
    if (hasBPMBound(filters)
        && !passesBPMBounds(filters, inheritedBPMOverride(snapshot, folder.path, folderNameBPM(folder.name))))
        return false;
    if (filters.key && !passesKey(*filters.key, inheritedKeyOverride(snapshot, folder.path, folderNameKey(folder.name))))
        return false;
    return true;
}

QList<FolderEntry> filterFolderResults(const QList<FolderEntry> &folders, const SearchFilters &filters,
                                       MetadataInheritance &snapshot)
{
    QList<FolderEntry> kept;
    for (const FolderEntry &folder : folders) {
        if (folderMatchesFilters(folder, filters, snapshot))
            kept.append(folder);
    }
    return kept;
}

QList<FolderEntry> topMostFolders(const QList<FolderEntry> &folders)
{
    QSet<QString> all;
    all.reserve(folders.size());
    for (const FolderEntry &folder : folders)
        all.insert(folder.path);
    QList<FolderEntry> kept;
    // The set is complete before this walk, so a parent counts wherever it stands in the input.
    // With "/a" and "/a/b/c", the climb from "/a/b/c" misses "/a/b", finds "/a" and drops the
    // nested folder.
    for (const FolderEntry &folder : folders) {
        bool nested = false;
        QString level = folder.path;
        for (;;) {
            const QString parent = deletingLastComponent(level);
            // The climb ends at "/" or an empty parent, both shorter than two characters, so a
            // result for "/" hides none of the others.
            if (parent.size() < 2 || parent == level)
                break;
            if (all.contains(parent)) {
                nested = true;
                break;
            }
            level = parent;
        }
        if (!nested)
            kept.append(folder);
    }
    return kept;
}

void sortFiles(QList<FileInfo> &files, const ListingOptions &options)
{
    IndexOrder::sortFileListing(files, options);
}

bool isPathInside(const QSet<QString> &folders, const QString &path)
{
    for (const QString &folder : folders) {
        // A path must be longer than the folder, which also keeps the index below in range. The
        // separator test stops "/a/bc" from counting as inside "/a/b".
        if (path.size() <= folder.size() || !path.startsWith(folder))
            continue;
        if (folder.endsWith(u'/') || path.at(folder.size()) == u'/')
            return true;
    }
    return false;
}

quint64 SplitMix64::next()
{
    // Only this counter is kept; the mixing works on a copy. Changing a constant or a shift would
    // give existing seeds another order.
    state_ += 0x9E3779B97F4A7C15ULL;
    quint64 z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

quint64 SplitMix64::below(quint64 bound)
{
    auto product = static_cast<UInt128>(next()) * bound;
    auto low = static_cast<quint64>(product);
    if (low < bound) {
        // Wraps around to 2^64 modulo the bound. Low halves under it are redrawn, as they would
        // favour some results: for a bound of 3 the threshold is 1, so only a low half of 0 is
        // drawn again.
        const quint64 threshold = (0 - bound) % bound;
        while (low < threshold) {
            product = static_cast<UInt128>(next()) * bound;
            low = static_cast<quint64>(product);
        }
    }
    return static_cast<quint64>(product >> 64);
}

} // namespace ResultFiltering
