/*
 * Gives each file record of an index a number that orders it by its name's collation key, so two
 * records compare as integers. Equal names are first merged, one key is built per distinct name on
 * several threads, the keys are sorted once, and the resulting ranks are copied back to the
 * records. The table stores the address of the index and not a copy, so the index must outlive any
 * use of that pointer.
 */
#include "NameOrdinals.h"

#include "NameCollation.h"

#include <QHash>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <numeric>

std::shared_ptr<const NameOrdinals> NameOrdinals::build(const IndexData &index)
{
    auto table = std::make_shared<NameOrdinals>();
    table->index = &index;
    const IndexData::Id count = index.fileRecordCount();
    table->ordinals.resize(count);

    // One key per distinct name; records refer to their name by its place in `names`.
    QHash<QString, quint32> distinct;
    std::vector<QString> names;
    std::vector<quint32> nameOf(count);
    distinct.reserve(qsizetype(count));
    for (IndexData::Id record = 0; record < count; ++record) {
        const QString name = index.fileName(record);
        auto found = distinct.constFind(name);
        if (found == distinct.constEnd()) {
            found = distinct.insert(name, quint32(names.size()));
            names.push_back(name);
        }
        nameOf[record] = found.value();
    }
    // The keys are most of the work: built in slices on the global pool (each thread has its
    // own collator).
    std::vector<QByteArray> keys(names.size());
    constexpr size_t slice = 4096;
    std::vector<size_t> starts;
    for (size_t start = 0; start < names.size(); start += slice)
        starts.push_back(start);
    // Each slice writes its own range of the presized vector, so the threads need no lock, and the
    // call returns only when the keys are complete. For 10000 names the slices start at 0, 4096
    // and 8192, the last ending at 10000.
    QtConcurrent::blockingMap(starts, [&](size_t start) {
        for (size_t i = start; i < std::min(names.size(), start + slice); ++i)
            keys[i] = NameCollation::sortKey(names[i]);
    });

    std::vector<quint32> byKey(keys.size());
    std::iota(byKey.begin(), byKey.end(), quint32(0));
    std::sort(byKey.begin(), byKey.end(), [&](quint32 a, quint32 b) { return keys[a] < keys[b]; });
    std::vector<quint32> rank(keys.size());
    // Equal keys share a rank and ranks have no gaps: sorted keys A, A, B get 0, 0, 1. The order
    // the unstable sort leaves among equal keys therefore doesn't matter.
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
