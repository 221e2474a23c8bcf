#include "library/index/NameOrdinals.h"

#include "library/index/IdHashTable.h"
#include "library/index/ParallelSort.h"
#include "library/index/PoolSlices.h"
#include "platform/LargePageAllocator.h"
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
    // The parts' threads take no memory of their own for what they find: freed, it would stay
    // resident in their heaps. Each part's distinct texts go to its stretch of one table, as long
    // as the part's records, and each slice's keys below to its stretch of another.
    BuildTable<quint32> nameOf(count); // its place in its part's texts
    std::vector<size_t> partStart(parts + 1, 0);
    for (size_t part = 0; part < parts; ++part)
        partStart[part + 1] = partStart[part] + recordsOf[part].size();
    BuildTable<std::string_view> partTexts(count);
    std::vector<quint32> distinctIn(parts, 0);
    forEachPoolSlice(parts, 1, [&](size_t part, size_t, size_t) {
        std::string_view *const texts = partTexts.data() + partStart[part];
        quint32 known = 0;
        const std::vector<IndexData::Id> &records = recordsOf[part];
        IdHashTable distinct;
        distinct.reserve(records.size(), [&](quint32 name) { return hashOf(texts[name]); });
        for (const IndexData::Id record : records) {
            const std::string_view text = index.fileNameText(record);
            const size_t hash = hashes[record];
            quint32 name = distinct.find(hash, [&](quint32 found) { return texts[found] == text; });
            if (name == IdHashTable::none) {
                name = known++;
                texts[name] = text;
                distinct.insert(name, hash, [&](quint32 found) { return hashOf(texts[found]); });
            }
            nameOf[record] = name;
        }
        distinctIn[part] = known;
    });
    std::vector<quint32> firstOf(parts);
    BuildTable<std::string_view> texts;
    texts.reserve(std::accumulate(distinctIn.begin(), distinctIn.end(), size_t(0)));
    for (size_t part = 0; part < parts; ++part) {
        firstOf[part] = quint32(texts.size());
        const auto first = partTexts.begin() + std::ptrdiff_t(partStart[part]);
        texts.insert(texts.end(), first, first + distinctIn[part]);
    }
    partTexts = {};
    recordsOf = {};

    // The keys are most of the work: built in slices on the pool (each thread has its own
    // collator), each slice's keys one after the other in its stretch of the key table, which
    // holds keys of a usual length; the keys of a slice that run past its stretch go to a
    // string of the slice's own.
    constexpr size_t keySlice = 4096;
    constexpr size_t keyRoom = 48; // bytes per name
    struct Keyed {
        std::string_view key;
        quint32 name = 0;
    };
    BuildTable<Keyed> byKey(texts.size());
    struct KeyTable { // room left as it is, unlike a vector's
        explicit KeyTable(size_t bytes)
            : bytes(std::max<size_t>(1, bytes))
            , data(LargePageAllocator<char>().allocate(this->bytes))
        {
        }
        ~KeyTable() { LargePageAllocator<char>().deallocate(data, bytes); }
        KeyTable(const KeyTable &) = delete;
        KeyTable &operator=(const KeyTable &) = delete;
        size_t bytes;
        char *data;
    } keyTable(texts.size() * keyRoom);
    std::vector<std::string> spilledKeys(poolSliceCount(texts.size(), keySlice));
    forEachPoolSlice(texts.size(), keySlice, [&](size_t begin, size_t end, size_t slice) {
        char *at = keyTable.data + begin * keyRoom;
        char *const stop = keyTable.data + end * keyRoom;
        std::string &spilled = spilledKeys[slice];
        std::vector<std::pair<size_t, size_t>> spilledAt; // name, key's offset in `spilled`
        std::u16string wide; // a plain ASCII name, widened without a string of its own
        QString decoded;
        for (size_t i = begin; i < end; ++i) {
            const std::string_view text = texts[i];
            QStringView name;
            if (std::all_of(text.begin(), text.end(), [](char c) { return quint8(c) < 0x80; })) {
                wide.assign(text.begin(), text.end());
                name = QStringView(wide);
            } else {
                decoded = QString::fromUtf8(text.data(), qsizetype(text.size()));
                name = decoded;
            }
            if (spilledAt.empty()) {
                const size_t length = NameCollation::writeSortKey(name, at, size_t(stop - at));
                if (length < size_t(stop - at)) {
                    byKey[i] = {std::string_view(at, length), quint32(i)};
                    at += length;
                    continue;
                }
            }
            spilledAt.emplace_back(i, spilled.size());
            NameCollation::appendSortKey(name, spilled);
            byKey[i].name = quint32(i);
        }
        // Views into the slice's string only once it has stopped growing.
        for (size_t k = 0; k < spilledAt.size(); ++k) {
            const auto [i, offset] = spilledAt[k];
            const size_t next = k + 1 < spilledAt.size() ? spilledAt[k + 1].second : spilled.size();
            byKey[i].key = std::string_view(spilled).substr(offset, next - offset);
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
