#include "library/index/NameOrdinals.h"

#include "library/index/IdHashTable.h"
#include "settings/NameCollation.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <functional>
#include <numeric>
#include <string_view>

std::shared_ptr<const NameOrdinals> NameOrdinals::build(const IndexData &index)
{
    auto table = std::make_shared<NameOrdinals>();
    table->index = &index;
    const IndexData::Id count = index.fileRecordCount();
    table->ordinals.resize(count);

    // One key per distinct name; records refer to their name by its place in `names`. Names are
    // told apart by their UTF-8 text, and made strings once each.
    std::vector<QString> names;
    std::vector<quint32> nameOf(count);
    {
        std::vector<std::string_view> texts;
        const auto hashOf = [](std::string_view text) { return std::hash<std::string_view>()(text); };
        IdHashTable distinct;
        distinct.reserve(count, [&](quint32 name) { return hashOf(texts[name]); });
        for (IndexData::Id record = 0; record < count; ++record) {
            const std::string_view text = index.fileNameText(record);
            const size_t hash = hashOf(text);
            quint32 name = distinct.find(hash, [&](quint32 known) { return texts[known] == text; });
            if (name == IdHashTable::none) {
                name = quint32(texts.size());
                texts.push_back(text);
                distinct.insert(name, hash, [&](quint32 known) { return hashOf(texts[known]); });
            }
            nameOf[record] = name;
        }
        names.reserve(texts.size());
        for (const std::string_view text : texts)
            names.push_back(QString::fromUtf8(text.data(), qsizetype(text.size())));
    }
    // The keys are most of the work: built in slices on the global pool (each thread has its
    // own collator).
    std::vector<QByteArray> keys(names.size());
    constexpr size_t slice = 4096;
    std::vector<size_t> starts;
    for (size_t start = 0; start < names.size(); start += slice)
        starts.push_back(start);
    QtConcurrent::blockingMap(starts, [&](size_t start) {
        for (size_t i = start; i < std::min(names.size(), start + slice); ++i)
            keys[i] = NameCollation::sortKey(names[i]);
    });

    std::vector<quint32> byKey(keys.size());
    std::iota(byKey.begin(), byKey.end(), quint32(0));
    std::sort(byKey.begin(), byKey.end(), [&](quint32 a, quint32 b) { return keys[a] < keys[b]; });
    std::vector<quint32> rank(keys.size());
    quint32 next = 0;
    for (size_t i = 0; i < byKey.size(); ++i) {
        if (i > 0 && keys[byKey[i]] != keys[byKey[i - 1]])
            ++next;
        rank[byKey[i]] = next;
    }
    for (IndexData::Id record = 0; record < count; ++record)
        table->ordinals[record] = rank[nameOf[record]];
    return table;
}
