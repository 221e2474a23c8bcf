#include "IndexOrder.h"

#include "AudioFileTypes.h"
#include "UserSettings.h"

#include <algorithm>
#include <numeric>
#include <vector>

ListingOptions ListingOptions::from(const UserSettings &settings)
{
    return {settings.separateMIDIFiles(), NameOrderOptions::from(settings)};
}

namespace IndexOrder {
namespace {

// Orders the list by per-item keys built once, keeping equal items in their order.
template <typename Item, typename Key, typename Less>
void sortByKeys(QList<Item> &items, const std::vector<Key> &keys, Less less)
{
    std::vector<qsizetype> order(keys.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return less(keys[size_t(a)], keys[size_t(b)]); });
    QList<Item> sorted;
    sorted.reserve(items.size());
    for (const qsizetype index : order)
        sorted.append(std::move(items[index]));
    items = std::move(sorted);
}

// Exact matches of the query (when given) before the rest, audio before MIDI (when separated),
// then the name order.
void sortFiles(QList<FileInfo> &files, const std::optional<QString> &query, const ListingOptions &options)
{
    const auto isExact = [&](const QString &name) {
        // Lower-casing keeps the length of plain ASCII: most names need no lower-cased copy.
        if (name.size() != query->size()) {
            const bool ascii = std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80; });
            if (ascii)
                return false;
        }
        return name.toLower() == *query;
    };
    const auto rankOf = [&](const FileInfo &file) {
        const bool notExact = query && !isExact(file.name);
        const bool midi = options.separateMIDIFiles && AudioFileTypes::isMIDIName(file.name);
        return 2 * int(notExact) + int(midi);
    };
    NameComparator(options.names)
        .sort(files, rankOf, [](const FileInfo &file) { return QStringView(file.name); },
              [](const FileInfo &file) { return file.bpm; });
}

} // namespace

void sortFileListing(QList<FileInfo> &files, const ListingOptions &options)
{
    sortFiles(files, std::nullopt, options);
}

void sortSearchResults(QList<FileInfo> &files, QStringView query, const ListingOptions &options)
{
    sortFiles(files, query.toString(), options);
}

void sortFolderListing(QList<FolderEntry> &folders)
{
    // The name order with roman numerals and BPM off is the file-browser order alone.
    const NameComparator byName(NameOrderOptions{false, false});
    std::vector<NameComparator::Key> keys;
    keys.reserve(size_t(folders.size()));
    for (const FolderEntry &folder : folders)
        keys.push_back(byName.key(folder.name, std::nullopt));
    sortByKeys(folders, keys, byName);
}

} // namespace IndexOrder
