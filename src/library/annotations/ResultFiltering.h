#pragma once

#include "library/index/FileInfo.h"
#include "library/index/IndexOrder.h"
#include "library/annotations/MetadataInheritance.h"
#include "library/metadata/SearchFilters.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

// The rules that turn the index's answers into result rows: which files and folders pass the
// search filters, the order of files, the collapse of nested folder results and the seeded
// shuffle. Pure functions; the filters run on the search's worker thread with the metadata
// snapshot the search took when it started, whose memos they fill.
namespace ResultFiltering {

// The filters narrow when a BPM bound, a key or a tag is set; only then is anything tested.
bool narrows(const SearchFilters &filters);

// A minimum alone asks for exactly that BPM; with a maximum it is the lower bound. With any
// bound set, an item without a BPM fails.
bool passesBPMBounds(const SearchFilters &filters, std::optional<qint64> bpm);
// The key string must parse and match; a missing or unreadable key fails.
bool passesKey(const KeyFilter &filter, const std::optional<QString> &keyString);

// The files that pass the tags, the BPM bounds and the key, in their order. BPM and key are the
// effective ones: own override, else nothing when cleared, else detected, else the nearest
// folder's override.
QList<FileInfo> fileMatchesFilters(const QList<FileInfo> &files, const SearchFilters &filters,
                                   MetadataInheritance &snapshot);

// The BPM and key a folder's name states: a labelled BPM ("120 BPM") else the number words;
// a key phrase or word, bare roots allowed.
std::optional<qint64> folderNameBPM(const QString &name);
std::optional<QString> folderNameKey(const QString &name);

// A folder passes the same three tests with the values its own name gives as the detected ones.
bool folderMatchesFilters(const FolderEntry &folder, const SearchFilters &filters, MetadataInheritance &snapshot);
QList<FolderEntry> filterFolderResults(const QList<FolderEntry> &folders, const SearchFilters &filters,
                                       MetadataInheritance &snapshot);

// Only the folders none of whose ancestors is itself among them, in their order: nested matches
// collapse to the top-most one.
QList<FolderEntry> topMostFolders(const QList<FolderEntry> &folders);

// The order of file listings (the index's own): audio before MIDI when separated, then the
// name order. Stable.
void sortFiles(QList<FileInfo> &files, const ListingOptions &options);

// True when the path lies strictly inside one of the folders.
bool isPathInside(const QSet<QString> &folders, const QString &path);

// The SplitMix64 generator with Lemire's unbiased bounded draw.
class SplitMix64 {
public:
    explicit SplitMix64(quint64 seed)
        : state_(seed)
    {
    }
    quint64 next();
    // Uniform in 0 ... bound - 1; bound must not be 0.
    quint64 below(quint64 bound);

private:
    quint64 state_;
};

// A Fisher-Yates shuffle driven by SplitMix64: the same rows in the same order with the same
// seed always come out in the same order.
template <typename List>
void shuffleResults(List &rows, quint64 seed)
{
    const auto count = quint64(rows.size());
    if (count < 2)
        return;
    SplitMix64 generator(seed);
    for (quint64 i = 0; i + 1 < count; ++i) {
        const quint64 r = generator.below(count - i);
        if (r != 0)
            std::swap(rows[qsizetype(i)], rows[qsizetype(i + r)]);
    }
}

} // namespace ResultFiltering
