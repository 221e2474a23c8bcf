#pragma once

#include "library/index/IndexData.h"

#include <memory>
#include <vector>

// The place of every file record's name in the name order of listings (NameCollation), worked
// out once per index with one collation key per distinct name. Sorting a big result then
// compares small integers instead of building a collation key per file per sort.
//
// A record's name never changes and records are only ever added, so a table stays right for
// the records it covers; one that misses records is built again.
struct NameOrdinals {
    const IndexData *index = nullptr; // the index it was built for
    std::vector<quint32> ordinals; // by file record id; names the collation holds equal share one

    static std::shared_ptr<const NameOrdinals> build(const IndexData &index);

    // True when the table is this index's and covers all its records.
    bool covers(const IndexData &other) const { return index == &other && ordinals.size() == other.fileRecordCount(); }
};
