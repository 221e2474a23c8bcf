#include "library/index/IndexOrder.h"

#include "library/metadata/AudioFileTypes.h"
#include "settings/UserSettings.h"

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

// Exact matches of the query (when given) before the rest, audio before MIDI (when separated).
int rankOf(const FileInfo &file, const std::optional<QString> &query, const ListingOptions &options)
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
    const bool notExact = query && !isExact(file.name);
    const bool midi = options.separateMIDIFiles && AudioFileTypes::isMIDIName(file.name);
    return 2 * int(notExact) + int(midi);
}

// The rank, then the name order.
void sortFiles(QList<FileInfo> &files, const std::optional<QString> &query, const ListingOptions &options)
{
    NameComparator(options.names)
        .sort(files, [&](const FileInfo &file) { return rankOf(file, query, options); },
              [](const FileInfo &file) { return QStringView(file.name); }, [](const FileInfo &file) { return file.bpm; });
}

// The same order as sortFiles, from the names' ordinals: the criteria of NameComparator as
// integers (a present value before an absent one), the ordinal in place of the collation key.
void sortFilesByOrdinals(QList<FileInfo> &files, const std::vector<quint32> &nameOrdinals,
                         const std::optional<QString> &query, const ListingOptions &options)
{
    struct Key {
        int rank = 0;
        bool noNumeral = false;
        int numeral = 0;
        bool noBPM = false;
        qint64 bpm = 0;
        quint32 ordinal = 0;
        auto operator<=>(const Key &) const = default;
    };
    // Keys sorted with their places beside them rather than through an index: a big result's
    // keys do not fit in the caches, and every comparison through an index would miss. The
    // place breaks ties, which keeps equal files in their order.
    std::vector<std::pair<Key, qsizetype>> keys;
    keys.reserve(size_t(files.size()));
    for (qsizetype i = 0; i < files.size(); ++i) {
        const FileInfo &file = files[i];
        Key key;
        key.rank = rankOf(file, query, options);
        if (options.names.sortRomanNumerals) {
            const std::optional<int> numeral = NameComparator::romanNumeralValue(file.name);
            key.noNumeral = !numeral;
            key.numeral = numeral.value_or(0);
        }
        if (options.names.sortByBPM) {
            key.noBPM = !file.bpm;
            key.bpm = file.bpm.value_or(0);
        }
        key.ordinal = nameOrdinals[size_t(i)];
        keys.emplace_back(key, i);
    }
    std::sort(keys.begin(), keys.end());
    QList<FileInfo> sorted;
    sorted.reserve(files.size());
    for (const auto &entry : keys)
        sorted.append(std::move(files[entry.second]));
    files = std::move(sorted);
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

void sortFileListing(QList<FileInfo> &files, const std::vector<quint32> &nameOrdinals, const ListingOptions &options)
{
    sortFilesByOrdinals(files, nameOrdinals, std::nullopt, options);
}

void sortSearchResults(QList<FileInfo> &files, const std::vector<quint32> &nameOrdinals, QStringView query,
                       const ListingOptions &options)
{
    sortFilesByOrdinals(files, nameOrdinals, query.toString(), options);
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
