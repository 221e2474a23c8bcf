#include "library/index/NameOrdinals.h"

#include "library/index/IdHashTable.h"
#include "library/index/LargePageAllocator.h"
#include "library/index/ParallelSort.h"
#include "library/index/PoolSlices.h"
#include "settings/NameCollation.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <string>
#include <string_view>

namespace {

size_t hashOf(std::string_view text)
{
    return std::hash<std::string_view>()(text);
}

} // namespace

std::shared_ptr<const NameOrdinals> NameOrdinals::build(const IndexData &index)
{
    auto table = std::make_shared<NameOrdinals>();
    table->index = &index;
    const IndexData::Id count = index.fileRecordCount();
    table->ordinals.resize(count);

    // One key per distinct name; records refer to their name by its place in `texts`. Names are
    // told apart by their UTF-8 text. Records are split into parts by their name's hash (equal
    // names fall in one part), and each part's names are told apart on a thread of its own.
    constexpr int partBits = 6;
    constexpr size_t parts = size_t(1) << partBits;
    const auto partOf = [](size_t hash) { return hash >> (sizeof(size_t) * 8 - partBits); };
    BuildTable<size_t> hashes(count);
    forEachPoolSlice(count, 16384, [&](size_t begin, size_t end, size_t) {
        for (size_t record = begin; record < end; ++record)
            hashes[record] = hashOf(index.fileNameText(IndexData::Id(record)));
    });
    std::vector<std::vector<IndexData::Id>> recordsOf(parts);
    for (std::vector<IndexData::Id> &records : recordsOf)
        records.reserve(count / parts + count / parts / 4);
    for (IndexData::Id record = 0; record < count; ++record)
        recordsOf[partOf(hashes[record])].push_back(record);
    BuildTable<quint32> nameOf(count); // its place in its part's texts
    std::vector<std::vector<std::string_view>> textsOf(parts);
    forEachPoolSlice(parts, 1, [&](size_t part, size_t, size_t) {
        std::vector<std::string_view> &texts = textsOf[part];
        const std::vector<IndexData::Id> &records = recordsOf[part];
        IdHashTable distinct;
        distinct.reserve(records.size(), [&](quint32 name) { return hashOf(texts[name]); });
        for (const IndexData::Id record : records) {
            const std::string_view text = index.fileNameText(record);
            const size_t hash = hashes[record];
            quint32 name = distinct.find(hash, [&](quint32 known) { return texts[known] == text; });
            if (name == IdHashTable::none) {
                name = quint32(texts.size());
                texts.push_back(text);
                distinct.insert(name, hash, [&](quint32 known) { return hashOf(texts[known]); });
            }
            nameOf[record] = name;
        }
    });
    std::vector<quint32> firstOf(parts);
    BuildTable<std::string_view> texts;
    for (size_t part = 0; part < parts; ++part) {
        firstOf[part] = quint32(texts.size());
        texts.insert(texts.end(), textsOf[part].begin(), textsOf[part].end());
    }
    textsOf = {};
    recordsOf = {};

    // The keys are most of the work: built in slices on the global pool (each thread has its
    // own collator), each slice's keys one after the other in one string of its own.
    constexpr size_t keySlice = 4096;
    struct Keyed {
        std::string_view key;
        quint32 name = 0;
    };
    BuildTable<Keyed> byKey(texts.size());
    std::vector<std::string> keyTexts(poolSliceCount(texts.size(), keySlice));
    forEachPoolSlice(texts.size(), keySlice, [&](size_t begin, size_t end, size_t slice) {
        std::string &keys = keyTexts[slice];
        keys.reserve((end - begin) * 48);
        std::vector<size_t> lengths(end - begin);
        std::u16string wide; // a plain ASCII name, widened without a string of its own
        for (size_t i = begin; i < end; ++i) {
            const std::string_view text = texts[i];
            if (std::all_of(text.begin(), text.end(), [](char c) { return quint8(c) < 0x80; })) {
                wide.assign(text.begin(), text.end());
                lengths[i - begin] = NameCollation::appendSortKey(QStringView(wide), keys);
            } else {
                lengths[i - begin] = NameCollation::appendSortKey(QString::fromUtf8(text.data(), qsizetype(text.size())), keys);
            }
        }
        // Views into the slice's string only once it has stopped growing.
        size_t at = 0;
        for (size_t i = begin; i < end; ++i) {
            byKey[i] = {std::string_view(keys).substr(at, lengths[i - begin]), quint32(i)};
            at += lengths[i - begin];
        }
    });

    // Sorted with each key's bytes beside its name, compared as unsigned bytes as QByteArray
    // compares. Names with equal keys share a rank, so their order among themselves does not
    // matter.
    parallelSort(byKey, [](const Keyed &a, const Keyed &b) { return a.key < b.key; });
    BuildTable<quint32> rank(byKey.size());
    quint32 next = 0;
    for (size_t i = 0; i < byKey.size(); ++i) {
        if (i > 0 && byKey[i].key != byKey[i - 1].key)
            ++next;
        rank[byKey[i].name] = next;
    }
    for (IndexData::Id record = 0; record < count; ++record)
        table->ordinals[record] = rank[firstOf[partOf(hashes[record])] + nameOf[record]];
    return table;
}
