#include "library/index/ListingPermutation.h"

#include "library/index/IndexTokens.h"
#include "library/index/ParallelSort.h"
#include "library/metadata/AudioFileTypes.h"
#include "platform/LargePageAllocator.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace {

// The order of IndexOrder's listings as integers: a present value before an absent one.
struct Key {
    bool noNumeral = false;
    int numeral = 0;
    bool noBPM = false;
    qint64 bpm = 0;
    quint32 ordinal = 0;
    auto operator<=>(const Key &) const = default;
};

bool hasMIDIExtension(std::string_view name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    const std::string_view extension = name.substr(dot);
    // Only ".mid" and ".midi" can pass; anything longer or shorter is not looked at in full.
    if (extension.size() > 5 || extension.size() < 4)
        return false;
    // Plain ASCII, most names, is told without a string of its own.
    if (std::all_of(extension.begin(), extension.end(), [](char c) { return quint8(c) < 0x80; })) {
        const auto is = [extension](std::string_view lower) {
            return std::equal(extension.begin(), extension.end(), lower.begin(), lower.end(),
                              [](char c, char l) { return IndexTokens::asciiLower(c) == l; });
        };
        return is(".mid") || is(".midi");
    }
    return AudioFileTypes::isMIDIName(QString::fromUtf8(extension.data(), qsizetype(extension.size())));
}

} // namespace

std::shared_ptr<const ListingPermutation> ListingPermutation::build(const IndexData &index,
                                                                    std::shared_ptr<const NameOrdinals> names,
                                                                    NameOrderOptions options)
{
    auto table = std::make_shared<ListingPermutation>();
    table->options = options;
    const IndexData::Id count = index.fileRecordCount();
    // The key with the path id beside it, and the record id last: records of one path (a path
    // listed twice) go by record id, so the order is total and the same however the sort
    // splits its work.
    struct Item {
        Key key;
        IndexData::Id path = IndexData::none;
        IndexData::Id record = IndexData::none;
        auto operator<=>(const Item &) const = default;
    };
    BuildTable<Item> items;
    items.reserve(count);
    table->isMIDI.resize(count);
    std::vector<quint8> factsOf(count); // by record id, for nameFacts
    for (IndexData::Id record = 0; record < count; ++record) {
        const IndexData::FileRecord &file = index.fileRecord(record);
        Key key;
        if (options.sortRomanNumerals) {
            const std::optional<int> numeral = NameComparator::romanNumeralValue(index.fileName(record));
            key.noNumeral = !numeral;
            key.numeral = numeral.value_or(0);
        }
        if (options.sortByBPM) {
            key.noBPM = !file.hasBPM;
            key.bpm = file.hasBPM ? file.bpm : 0;
        }
        key.ordinal = names->ordinals[record];
        items.push_back({key, file.path, record});
        const bool midi = hasMIDIExtension(index.fileNameText(record));
        table->isMIDI[record] = midi;
        factsOf[record] = quint8(std::min<quint32>(file.nameLength, nameLengthCap) | (midi ? midiName : 0));
    }
    parallelSort(items, std::less<Item>());
    table->records.reserve(count);
    table->tieGroups.reserve(count);
    table->nameFacts.reserve(count);
    table->positions.resize(count);
    quint32 group = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0 && items[i].key != items[i - 1].key)
            ++group;
        const IndexData::Id record = items[i].record;
        table->records.push_back(record);
        table->positions[record] = quint32(i);
        table->nameFacts.push_back(factsOf[record]);
        table->tieGroups.push_back(group);
    }
    table->names = std::move(names);
    return table;
}
