#include "library/index/ListingPermutation.h"

#include "library/metadata/AudioFileTypes.h"

#include <algorithm>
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
    // Only ".mid" and ".midi" can pass; anything longer is not looked at in full.
    if (extension.size() > 5)
        return false;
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
    std::vector<std::pair<Key, IndexData::Id>> keys; // with the path id beside the key
    keys.reserve(count);
    table->isMIDI.resize(count);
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
        keys.emplace_back(key, record);
        table->isMIDI[record] = hasMIDIExtension(index.fileNameText(record));
    }
    std::sort(keys.begin(), keys.end(), [&](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first < b.first;
        return index.fileRecord(a.second).path < index.fileRecord(b.second).path;
    });
    table->records.reserve(count);
    table->tieGroups.reserve(count);
    table->positions.resize(count);
    quint32 group = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i > 0 && keys[i].first != keys[i - 1].first)
            ++group;
        table->records.push_back(keys[i].second);
        table->positions[keys[i].second] = quint32(i);
        table->tieGroups.push_back(group);
    }
    table->names = std::move(names);
    return table;
}
